// vmtool scene import and level export, and the round trips through them.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "TestSupport.h"
#include "core/FileIO.h"
#include "level/LevelFile.h"
#include "textscene/TextScene.h"

using testsupport::FileTest;
using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::ReadTextExport;
using testsupport::RunVmtool;
using testsupport::WriteBytes;
using testsupport::WriteText;

namespace {

// A scene that uses every section.
const char kScene[] =
    "// A hut with a door joint, a crate, a ball and a second hut\n"
    "[file info]\n"
    "fileversion = \"0.21\"\n"
    "[materials]\n"
    "m = \"Thatch\", \"thatch.bmp\", \"\", \"\"\n"
    "m = \"Planks\", \"planks.bmp\"\n"
    "[joints]\n"
    "j = \"$JHut0\", (0, 1, 2), 3, 4, 0.25, 0.75\n"
    "[geometry]\n"
    "m = \"Hut\", (0, 0, 0), (1, 0, 0)\n"
    "v = -1, 0, 0\n"
    "v = 1, 0, 0, 0\n"
    "v = 0, 2, 0, 0\n"
    "v = 0, 0, 1\n"
    "t = 0, 0\n"
    "t = 1, 0\n"
    "t = 0.5, 1\n"
    "n = 0, 0, 1\n"
    "f = 1, 2, 3, 1, 2, 3, 1, 1, 1, \"Thatch\"\n"
    "f = 1, 3, 4, 1, 3, 2, 1, 1, 1, 2\n"
    "[objects]\n"
    "o = \"Hut-00\", \"Hut\", (10, 0, 5), (0, 90, 0), 1\n"
    "o = \"Hut-01\", \"Hut\", (20, 0, 5), (0, -90, 0), 1.5\n"
    "o = \"Crate\", box, (3, 0, 3), (0, 0, 45), (1, 2, 3)\n"
    "o = \"Ball\", sphere, (-3, 1, 0), (0, 0, 0), 0.5\n"
    "o = \"Gem\", diamond, (0, 4, 0), (0, 0, 0), 0.25\n"
    "[values]\n"
    "group Hut = {\n"
    "    string Class = \"CInstance\"\n"
    "    int Mass = 40\n"
    "    float Height = 2.5\n"
    "    bool Solid = true\n"
    "}\n"
    "group Crate = { string Class = \"CInstance\" }\n";

class SceneVerbs : public FileTest {};

TEST_F(SceneVerbs, ImportCopyExportRoundTrip) {
  WriteText(file("hut.txt"), kScene);
  auto run = RunVmtool({"scene", "import", file("hut.txt"), file("hut.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("NOTE"), std::string::npos) << run.err;

  run = RunVmtool({"level", "copy", file("hut.grf"), file("copy.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(file("copy.grf")), ReadBytes(file("hut.grf")));

  run = RunVmtool({"level", "export", file("copy.grf"), file("hut")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadTextExport(file("hut.region.txt")),
            "X,Y,Z,RX,RY,RZ,S,Name,MeshName\n"
            "1  0 0  0  0,1,2,0,0,0,0.013407,\"$JHut0\",\"$JHut0\"\n"
            "2  2 1  0  10,0,5,0,1.5708,0,1,\"Hut-00\",\"Hut\"\n"
            "2  2 1  0  20,0,5,0,-1.5708,0,1.5,\"Hut-01\",\"Hut\"\n"
            "2  0 0  1  3,0,3,0,0,0.785398,1,\"Crate\",\"Crate\"\n"
            "2  0 0  1  -3,1,0,0,0,0,0.5,\"Ball\",\"Ball\"\n"
            "2  0 0  1  0,4,0,0,0,0,0.25,\"Gem\",\"Gem\"\n");
  EXPECT_EQ(ReadTextExport(file("hut.values.txt")),
            "\ngroup $JHut0 = {\n    int ext_GeometryType = 1\n    int Anim00 = 3\n    int Anim01 = 4\n"
            "    float Ratio = 0.250000\n    float RotationRatio = 0.750000\n    int A00 = 1\n    int A01 = 2\n}\n"
            "\ngroup Hut = {\n    string Class = \"CInstance\"\n    int Mass = 40\n    float Height = 2.500000\n"
            "    bool Solid = true\n}\n"
            "\ngroup Crate = {\n    string Class = \"CInstance\"\n}\n");

  // The level as read back holds what the import built.
  Level level;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ReadLevel(level, file("hut.grf")));
  testing::internal::GetCapturedStdout();
  const Mesh* hut = level.findMesh("Hut");
  ASSERT_TRUE(hut);
  EXPECT_EQ(hut->faces.size(), 2u);
  ASSERT_EQ(hut->materials.size(), 2u);
  EXPECT_EQ(hut->materials[0].texture, "thatch.bmp");
  EXPECT_EQ(hut->materials[1].texture, "planks.bmp");
}

// A level's values export (no joints), fed back through a scene's values
// section, exports the same bytes.
TEST_F(SceneVerbs, ValuesExportImportsBackUnchanged) {
  Level level;
  const char* names[] = {"Tower", "Gate", "Well"};
  for (const char* name : names) {
    level.meshes.emplace_back(new Mesh(name));
    level.meshes.back()->values.reset(new Value(ValueKind::Group, name));
  }
  Value& tower = *level.meshes[0]->values;
  tower.child("Class").makeString("CTower");
  tower.setInt("Floors", -3);
  tower.setFloat("Height", 12.125f);
  tower.child("Lit").makeBool(false);
  Value& inner = tower.child("Guard");
  inner.makeGroup();
  inner.setInt("Count", 2);
  level.meshes[1]->values->setFloat("Width", 1e-3f);
  level.meshes.emplace_back(new Mesh("Plain"));
  ASSERT_TRUE(ExportValues(level, file("first")));
  const std::string first = ReadTextExport(file("first.values.txt"));

  std::string scene = "[geometry]\n";
  for (const char* name : names) scene += std::string("m = \"") + name + "\", (0,0,0), (0,0,0)\n";
  scene += "m = \"Plain\", (0,0,0), (0,0,0)\n[values]\n" + first;
  WriteText(file("scene.txt"), scene);
  testing::internal::CaptureStderr();
  std::unique_ptr<Level> imported = ImportTextScene(file("scene.txt"));
  std::string trace = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(imported);
  ASSERT_TRUE(ExportValues(*imported, file("second")));
  EXPECT_EQ(ReadTextExport(file("second.values.txt")), first) << trace;
}

TEST_F(SceneVerbs, AMissingOrUnreadableSceneLeavesTheOutput) {
  WriteText(file("out.grf"), "an older level");
  struct Case {
    std::string scene;
    const char* reason;
  };
  const Case cases[] = {{file("missing.txt"), "No such file or directory"}, {dir.path(), "Is a directory"}};
  for (const Case& c : cases) {
    auto run = RunVmtool({"scene", "import", c.scene, file("out.grf")});
    EXPECT_EQ(run.exitCode, 1) << c.scene;
    EXPECT_NE(run.err.find(c.scene), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(file("out.grf")), "an older level");
  }
}

TEST_F(SceneVerbs, NotesDoNotFailTheImport) {
  WriteText(file("s.txt"), "[objects]\no = \"T\", cone, (0,0,0), (0,0,0), 1\n[lights]\n");
  auto run = RunVmtool({"scene", "import", file("s.txt"), file("out.grf")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err,
            "NOTE: Unsupported object type in line 2\nNOTE: Unsupported section 'lights' in line 3\n");
  EXPECT_TRUE(FileExists(file("out.grf")));
}

TEST_F(SceneVerbs, OutputOverInputIsRefused) {
  WriteText(file("s.txt"), kScene);
  auto run = RunVmtool({"scene", "import", file("s.txt"), file("./s.txt")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadText(file("s.txt")), kScene);

  run = RunVmtool({"scene", "import", file("s.txt"), file("l.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto grf = ReadBytes(file("l.grf"));
  ASSERT_EQ(RunVmtool({"level", "export", file("l.grf"), file("l.grf.values")}).exitCode, 0);
  // BASE.values.txt is the level itself: refused, the level unchanged.
  std::rename(file("l.grf").c_str(), file("x.values.txt").c_str());
  run = RunVmtool({"level", "export", file("x.values.txt"), file("x")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadBytes(file("x.values.txt")), grf);
}

TEST_F(SceneVerbs, ExportOfAMissingLevelFails) {
  auto run = RunVmtool({"level", "export", file("none.grf"), file("x")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find(file("none.grf")), std::string::npos) << run.err;
  EXPECT_FALSE(FileExists(file("x.values.txt")));
  EXPECT_EQ(RunVmtool({"level", "export", file("none.grf")}).exitCode, 2);
}

// BASE.values.txt and BASE.region.txt stay beside BASE: a BASE that names a
// folder would write hidden files into it.
TEST_F(SceneVerbs, ExportBaseNamingAFolderIsAUsageError) {
  WriteText(file("s.txt"), kScene);
  ASSERT_EQ(RunVmtool({"scene", "import", file("s.txt"), file("l.grf")}).exitCode, 0);
  ASSERT_TRUE(std::filesystem::create_directory(file("lv")));
  const auto before = testsupport::FolderFiles(dir.path());
  for (const char* base : {"lv/", "lv", "./", ".", "lv\\", ""}) {
    SCOPED_TRACE(base);
    auto run = RunVmtool({"level", "export", "l.grf", base}, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("BASE"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("give a file name"), std::string::npos) << run.err;
    EXPECT_EQ(testsupport::FolderFiles(dir.path()), before);
  }
}

// The two exports belong together: when the region file cannot be written,
// the values file is left as it was (or not made).
TEST_F(SceneVerbs, ExportWritesBothFilesOrNeither) {
  WriteText(file("s.txt"), kScene);
  ASSERT_EQ(RunVmtool({"scene", "import", file("s.txt"), file("l.grf")}).exitCode, 0);
  WriteText(file("old.values.txt"), "old values\n");
  ASSERT_TRUE(std::filesystem::create_directory(file("old.region.txt")));
  ASSERT_TRUE(std::filesystem::create_directory(file("new.region.txt")));
  const auto before = testsupport::FolderFiles(dir.path());
  for (const std::string base : {"old", "new"}) {
    auto run = RunVmtool({"level", "export", "l.grf", base}, dir.path());
    EXPECT_EQ(run.exitCode, 1) << base;
    EXPECT_NE(run.err.find(base + ".region.txt: cannot replace: Is a directory"), std::string::npos) << run.err;
    EXPECT_EQ(testsupport::FolderFiles(dir.path()), before) << base;
  }
  // Both are written when both can be.
  auto run = RunVmtool({"level", "export", "l.grf", "good"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(FileExists(file("good.values.txt")));
  EXPECT_TRUE(FileExists(file("good.region.txt")));
}

// Junk never crashes the import and never costs more memory than its size
// justifies: the import runs under a memory limit far below what a count
// taken from the file could ask for.
TEST_F(SceneVerbs, JunkScenesImportWithinTheirSize) {
  std::mt19937 random(10);
  std::string randomBytes(200000, '\0');
  for (char& c : randomBytes) c = char(random());
  std::string binaryish;
  const char* pieces[] = {"[geometry]\n", "[objects]\n", "[joints]\n", "[values]\n", "m = \"", "f = ",
                          "v = ", "(", ",", "\"", "\r", "\n", "//", "/", "\t", "9999999999", "-2147483648"};
  for (int i = 0; i < 40000; ++i) binaryish += pieces[random() % (sizeof pieces / sizeof *pieces)];
  std::string huge =
      "[joints]\nj = \"$JBody 2147483647\", (0,0,0)\nj = \"$JBody 99999999999999\", (0,0,0)\n"
      "[geometry]\nm = \"Body\", (0,0,0), (255, 1000, -1000)\n"
      "v = 1e39, -1e39, 1e-50, 2147483647\nv = 0,0,0,-2147483648\n"
      "f = 2147483647, -2147483648, 99999999999, 1,1,1, 1,1,1, 2147483647\n"
      "f = 2147483647, -2147483648, 99999999999, 1,1,1, 1,1,1, \"" + std::string(3000, 'q') + "\"\n"
      "[objects]\n"
      "o = \"" + std::string(5000, 'n') + "\", box, (1e30,0,0), (1e30,0,0), (1e38, 1e38, 1e38)\n";
  const std::string longLines = "[objects]\n" + std::string(3000000, 'o') + "\n[geometry]\n" +
                                std::string(1000000, '\n');
  const std::string scenes[] = {randomBytes, binaryish, huge, longLines};
  int n = 0;
  for (const std::string& scene : scenes) {
    const std::string in = file("junk" + std::to_string(n) + ".txt");
    const std::string out = file("junk" + std::to_string(n++) + ".grf");
    WriteText(in, scene);
    auto run = testsupport::RunVmtoolWithMemoryLimit({"scene", "import", in, out}, 400000000);
    EXPECT_EQ(run.exitCode, 0) << "scene " << n << ": " << run.err.substr(0, 2000);
    Level level;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ReadLevel(level, out)) << "scene " << n;
    testing::internal::GetCapturedStdout();
  }
}

// The example of the README does what the README shows.
TEST_F(SceneVerbs, ReadmeExample) {
  const std::string readme = ReadText(std::string(VM_SOURCE_DIR) + "/README.md");
  auto between = [&readme](const std::string& from, const std::string& to) {
    size_t start = readme.find(from);
    if (start == std::string::npos) return std::string();
    start += from.size();
    size_t end = readme.find(to, start);
    return end == std::string::npos ? std::string() : readme.substr(start, end - start);
  };
  const std::string scene = between("```\n// camp.txt", "```\n");
  const std::string region = between("$ cat camp.region.txt\n", "$ cat");
  const std::string values = between("$ cat camp.values.txt\n", "```\n");
  ASSERT_FALSE(scene.empty());
  ASSERT_FALSE(region.empty());
  ASSERT_FALSE(values.empty());
  WriteText(file("camp.txt"), "// camp.txt" + scene);
  auto run = RunVmtool({"scene", "import", "camp.txt", "camp.grf"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "  Value: Tent\n");
  run = RunVmtool({"level", "export", "camp.grf", "camp"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadTextExport(file("camp.region.txt")), region);
  EXPECT_EQ(ReadTextExport(file("camp.values.txt")), values);
}

}  // namespace
