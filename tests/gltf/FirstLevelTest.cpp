// The README's "Your first level" runs as it stands, command by command:
// a Blender scene made by the project's script, `model import` with its
// textures, a terrain, a text scene with the sky, the player and the
// terrain's placement merged in, a verification without an ERROR line, the
// mini level and the glTF export. Each line of output the README shows under
// a command is in that command's output, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Blender.h"
#include "TestSupport.h"
#include "Validate.h"

namespace {

using testsupport::ReadText;

struct Step {
  std::string command;
  std::vector<std::string> shown;  // output lines the README shows ("..." left out)
};

// The commands of a README section's code blocks ("$ " lines) with the
// output shown under each.
std::vector<Step> Steps(const std::string& readme, const std::string& heading) {
  std::vector<Step> steps;
  size_t start = readme.find("\n" + heading + "\n");
  if (start == std::string::npos) return steps;
  const size_t end = readme.find("\n## ", start + 1);
  std::istringstream lines(readme.substr(start, end == std::string::npos ? std::string::npos : end - start));
  bool inBlock = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("```", 0) == 0) {
      inBlock = !inBlock;
      continue;
    }
    if (!inBlock) continue;
    if (line.rfind("$ ", 0) == 0) steps.push_back({line.substr(2), {}});
    else if (!steps.empty() && line != "...") steps.back().shown.push_back(line);
  }
  return steps;
}

class FirstLevel : public testsupport::FileTest {};

TEST_F(FirstLevel, TheReadmeWalkthroughRunsAsItStands) {
  REQUIRE_PEER(gltftest::kBlender);
  const std::vector<Step> steps = Steps(ReadText(std::string(VM_SOURCE_DIR) + "/README.md"), "## Your first level");
  ASSERT_GE(steps.size(), 10u);
  // The checkout as the README's folder: its demo/ and the programs by
  // their plain names.
  std::filesystem::create_directory_symlink(std::string(VM_SOURCE_DIR) + "/demo", file("demo"));
  std::filesystem::create_directory(file("bin"));
  std::filesystem::create_symlink(testsupport::VmtoolPath(), file("bin/vmtool"));
  std::filesystem::create_symlink(gltftest::kBlender, file("bin/blender"));
  std::string folder = dir.path();
  bool verified = false;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    if (step.command.rfind("cd ", 0) == 0) {
      folder += "/" + step.command.substr(3);
      continue;
    }
    auto run = testsupport::Run({"/bin/sh", "-c", "PATH='" + dir.path() + "/bin':\"$PATH\"; " + step.command}, "",
                                folder);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string output = run.out + run.err;
    size_t at = 0;
    for (const std::string& line : step.shown) {
      const size_t found = output.find(line + "\n", at);
      EXPECT_NE(found, std::string::npos) << "not in the output, in order: " << line << "\n" << output;
      if (found != std::string::npos) at = found + line.size();
    }
    if (step.command.find("level verify") != std::string::npos) {
      verified = true;
      EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
      EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    }
  }
  EXPECT_TRUE(verified);
  // What the last steps made.
  EXPECT_TRUE(std::filesystem::exists(file("first/mini/firstmini.grf")));
  gltftest::ExpectValid({file("first/first.glb")});
}

}  // namespace
