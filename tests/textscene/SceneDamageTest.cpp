// Cut and damaged text scenes, read in memory: every one imports (the import
// never refuses a text it was given), says only notes and the values import's
// lines on the trace channel, and a cut never loses what the lines before the
// cut gave.
#include <gtest/gtest.h>

#include <string>

#include "core/Messages.h"
#include "textscene/TextScene.h"

namespace {

const std::string kGoodScene =
    "[file info]\n"
    "fileversion = \"0.21\"\n"
    "[joints]\n"
    "j = \"$Jrock1\", (0, 0, 1), 2, 3, 0.25, 0.75\n"
    "[materials]\n"
    "m = \"stone\", \"stone_tex\", \"\", \"\"\n"
    "[geometry]\n"
    "m = \"rock\", (1, 1, 1), (0, 0, 0)\n"
    "v = 0, 0, 0, 1\n"
    "v = 1, 0, 0\n"
    "v = 0, 1, 0\n"
    "t = 0, 0\n"
    "n = 0, 0, 1\n"
    "f = 1, 2, 3, 1, 1, 1, 1, 1, 1, \"stone\"\n"
    "[objects]\n"
    "o = \"rock1\", \"rock\", (0, 0, 0), (0, 90, 0), 1\n"
    "o = \"crate\", box, (2, 0, 0), (0, 0, 0), (1, 2, 3)\n"
    "[values]\n"
    "group rock = {\n"
    "  int mass = 10\n"
    "  string name = \"heavy\"\n"
    "}\n";

struct Imported {
  bool ok = false;
  bool sawError = false;
  size_t meshes = 0, instances = 0, faces = 0, valueGroups = 0;
  std::string trace, output;
};

Imported Import(const std::string& text) {
  Imported got;
  std::unique_ptr<Level> level;
  MessageRecorder said;
  got.ok = ParseTextScene(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "scene.txt", level, said,
                          &got.sawError)
               .ok() &&
           level != nullptr;
  got.trace = said.Text(MessageChannel::kTrace);
  got.output = said.Text(MessageChannel::kOutput);
  if (!level) return got;
  got.meshes = level->meshes.size();
  got.instances = level->instances.size();
  for (const auto& mesh : level->meshes) {
    got.faces += mesh->faces.size();
    if (mesh->values) ++got.valueGroups;
  }
  return got;
}

// Every line said is a note or a line of the values import.
void ExpectOnlyKnownLines(const std::string& trace, const std::string& what) {
  size_t start = 0;
  while (start < trace.size()) {
    size_t end = trace.find('\n', start);
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(start, end - start);
    const bool known = line.rfind("NOTE: ", 0) == 0 || line.rfind("  Value: ", 0) == 0 ||
                       line.rfind("      ", 0) == 0 || line.empty();
    EXPECT_TRUE(known) << what << ": " << line;
    start = end + 1;
  }
}

TEST(SceneDamage, TheWholeSceneImports) {
  const Imported got = Import(kGoodScene);
  ASSERT_TRUE(got.ok);
  EXPECT_FALSE(got.sawError);
  EXPECT_EQ(got.meshes, 3u);  // the joint's box, the rock, the crate's box
  EXPECT_EQ(got.instances, 3u);
  EXPECT_EQ(got.faces, 12u + 1u + 12u);
  EXPECT_EQ(got.valueGroups, 2u);  // the joint's and the rock's
  EXPECT_EQ(got.trace, "  Value: rock\n");
  EXPECT_EQ(got.output, "");
}

TEST(SceneDamage, ASceneCutAnywhereImportsWhatItsWholeLinesGive) {
  Imported before;
  for (size_t cut = 0; cut <= kGoodScene.size(); ++cut) {
    const std::string what = "cut at " + std::to_string(cut);
    const Imported got = Import(kGoodScene.substr(0, cut));
    ASSERT_TRUE(got.ok) << what;
    EXPECT_EQ(got.output, "") << what;
    ExpectOnlyKnownLines(got.trace, what);
    // More of the text never gives less.
    EXPECT_GE(got.meshes, before.meshes) << what;
    EXPECT_GE(got.instances, before.instances) << what;
    EXPECT_GE(got.faces, before.faces) << what;
    // Cut inside the values text, the values are refused; cut before it or
    // after the whole group, they are not.
    const size_t values = kGoodScene.find("group rock");
    if (cut <= values || cut >= kGoodScene.size() - 1) {
      EXPECT_FALSE(got.sawError) << what;
    }
    before = got;
  }
}

TEST(SceneDamage, DamagedBytesImportWithoutHarm) {
  const char kDamage[] = {'\0', '\xff', '[', ']', '"', ',', '\n', '\r', '/', '(', 'x'};
  for (size_t at = 0; at < kGoodScene.size(); ++at) {
    for (char bad : kDamage) {
      std::string text = kGoodScene;
      text[at] = bad;
      const std::string what = "byte " + std::to_string(at) + " made " + std::to_string(int(uint8_t(bad)));
      const Imported got = Import(text);
      ASSERT_TRUE(got.ok) << what;
      EXPECT_EQ(got.output, "") << what;
      ExpectOnlyKnownLines(got.trace, what);
      EXPECT_EQ(got.sawError, got.trace.find("ERROR:") != std::string::npos) << what;
    }
  }
}

TEST(SceneDamage, NoBytesGiveAnEmptyLevel) {
  std::unique_ptr<Level> level;
  MessageRecorder said;
  bool sawError = true;
  ASSERT_TRUE(ParseTextScene(nullptr, 0, "none.txt", level, said, &sawError));
  ASSERT_TRUE(level);
  EXPECT_TRUE(level->meshes.empty());
  EXPECT_FALSE(sawError);
  EXPECT_EQ(said.All(), "");
}

}  // namespace
