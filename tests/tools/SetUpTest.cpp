// The set-up (build.sh) installs every program the tests and benchmarks call,
// so that a newcomer's bare Debian machine runs the whole suite.
#include <regex>
#include <set>
#include <sstream>

#include "TestSupport.h"

namespace {

std::set<std::string> SetUpPackages() {
  const std::string script = testsupport::ReadText(std::string(VM_SOURCE_DIR) + "/build.sh");
  std::smatch list;
  EXPECT_TRUE(std::regex_search(script, list, std::regex(R"(packages=\(([^)]*)\))")));
  std::istringstream words(list[1].str());
  std::set<std::string> packages;
  for (std::string word; words >> word;) packages.insert(word);
  return packages;
}

TEST(SetUp, InstallsThePackageOfEveryPeerTheTestsCall) {
  // Each peer the tests or benchmarks run, with the Debian package holding it.
  const std::pair<const char*, const char*> peers[] = {
      {"convert (ImageMagick)", "imagemagick"},
      {"sox", "sox"},
      {"ffmpeg, ffprobe", "ffmpeg"},
      {"mscompress, msexpand", "mscompress"},
      {"/usr/bin/python3", "python3"},
      {"python3 PIL", "python3-pil"},
      {"python3 numpy", "python3-numpy"},
      {"/usr/bin/time (bench/tex.sh)", "time"},
      {"bc (bench/tex.sh)", "bc"},
  };
  const std::set<std::string> packages = SetUpPackages();
  for (const auto& peer : peers) EXPECT_EQ(packages.count(peer.second), 1u) << peer.first << " needs " << peer.second;
}

}  // namespace
