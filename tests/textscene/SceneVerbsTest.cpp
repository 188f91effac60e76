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

// The tests run the command as a user would and judge it by exit code, standard error and the
// files left behind. Code 0 stands for success, 1 for work that failed or was refused, and 2 for
// wrong arguments.
class SceneVerbs : public FileTest {};

// The three steps feed each other: import writes the level, copy must reproduce it byte for byte,
// and the export reads the copy. An error in reading or writing the level therefore shows in the
// final texts, even if the import was right.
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
  // Rows follow the order in which the scene made its instances, the joint first. Angles appear in
  // radians: 90 degrees as 1.5708 and the crate's 45 as 0.785398. The crate has S = 1 because its
  // sizes 1, 2, 3 are in its mesh, while the ball keeps its 0.5 here.
  EXPECT_EQ(ReadTextExport(file("hut.region.txt")),
            "X,Y,Z,RX,RY,RZ,S,Name,MeshName\n"
            "1  0 0  0  0,1,2,0,0,0,0.013407,\"$JHut0\",\"$JHut0\"\n"
            "2  2 1  0  10,0,5,0,1.5708,0,1,\"Hut-00\",\"Hut\"\n"
            "2  2 1  0  20,0,5,0,-1.5708,0,1.5,\"Hut-01\",\"Hut\"\n"
            "2  0 0  1  3,0,3,0,0,0.785398,1,\"Crate\",\"Crate\"\n"
            "2  0 0  1  -3,1,0,0,0,0,0.5,\"Ball\",\"Ball\"\n"
            "2  0 0  1  0,4,0,0,0,0,0.25,\"Gem\",\"Gem\"\n");
  // A00 = 1 and A01 = 2 come from the second and third vertex of Hut, the two that end in joint
  // number 0. Hut is placed twice but its group appears once, and Ball and Gem, which have no
  // values, do not appear.
  EXPECT_EQ(ReadTextExport(file("hut.values.txt")),
            "\ngroup $JHut0 = {\n    int ext_GeometryType = 1\n    int Anim00 = 3\n    int Anim01 = 4\n"
            "    float Ratio = 0.250000\n    float RotationRatio = 0.750000\n    int A00 = 1\n    int A01 = 2\n}\n"
            "\ngroup Hut = {\n    string Class = \"CInstance\"\n    int Mass = 40\n    float Height = 2.500000\n"
            "    bool Solid = true\n}\n"
            "\ngroup Crate = {\n    string Class = \"CInstance\"\n}\n");

  // The level as read back holds what the import built.
  Level level;
  // Reading a level prints progress on standard output. It is captured and thrown away to keep it
  // out of the test log.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ReadLevel(file("hut.grf"), level, SilentMessages()));
  testing::internal::GetCapturedStdout();
  const Mesh* hut = level.findMesh("Hut");
  ASSERT_TRUE(hut);
  EXPECT_EQ(hut->faces.size(), 2u);
  // The first face names "Thatch" and the second gives the number 2, the second material line, so
  // the mesh ends up with both textures in that order.
  ASSERT_EQ(hut->materials.size(), 2u);
  EXPECT_EQ(hut->materials[0].texture, "thatch.bmp");
  EXPECT_EQ(hut->materials[1].texture, "planks.bmp");
}

// A level's values export (no joints), fed back through a scene's values
// section, exports the same bytes.
TEST_F(SceneVerbs, ValuesExportImportsBackUnchanged) {
  // The first level is built by hand, so the values can be chosen: a negative int, a false bool, a
  // group within a group, and the floats 12.125 and 0.001. Both floats survive being written with
  // six decimals, which the comparison at the end depends on.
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
  // A mesh without values, to show that it adds nothing to the export and does not disturb the
  // others.
  level.meshes.emplace_back(new Mesh("Plain"));
  ASSERT_TRUE(ExportValues(level, file("first")));
  const std::string first = ReadTextExport(file("first.values.txt"));

  // The meshes must be declared, in the same order as before, since values attach to meshes by
  // name. The values section has to come last, because everything after its header is read as
  // values.
  std::string scene = "[geometry]\n";
  for (const char* name : names) scene += std::string("m = \"") + name + "\", (0,0,0), (0,0,0)\n";
  scene += "m = \"Plain\", (0,0,0), (0,0,0)\n[values]\n" + first;
  WriteText(file("scene.txt"), scene);
  MessageRecorder said;
  std::unique_ptr<Level> imported;
  ASSERT_TRUE(ImportTextScene(file("scene.txt"), imported, said, nullptr));
  std::string trace = said.Text(MessageChannel::kTrace);
  ASSERT_TRUE(imported);
  ASSERT_TRUE(ExportValues(*imported, file("second")));
  // The texts are compared, not the value trees. The trace is added to the message because a
  // refused value would be reported there.
  EXPECT_EQ(ReadTextExport(file("second.values.txt")), first) << trace;
}

// The output exists before the run, and its text must survive it: a scene that cannot be read may
// not cost the user the older level.
TEST_F(SceneVerbs, AMissingOrUnreadableSceneLeavesTheOutput) {
  WriteText(file("out.grf"), "an older level");
  struct Case {
    std::string scene;
    const char* reason;
  };
  // The second case gives the test folder itself as the scene. The reasons are the system's usual
  // texts for a missing file and for a folder read as a file.
  const Case cases[] = {{file("missing.txt"), "No such file or directory"}, {dir.path(), "Is a directory"}};
  for (const Case& c : cases) {
    auto run = RunVmtool({"scene", "import", c.scene, file("out.grf")});
    EXPECT_EQ(run.exitCode, 1) << c.scene;
    EXPECT_NE(run.err.find(c.scene), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(file("out.grf")), "an older level");
  }
}

// The cone is dropped and the unknown section skipped, but the box remains, so there is a level to
// write and the run succeeds. Standard error is compared as a whole: the notes in line order, then
// the closing count.
TEST_F(SceneVerbs, NotesDoNotFailTheImport) {
  WriteText(file("s.txt"),
            "[objects]\no = \"T\", cone, (0,0,0), (0,0,0), 1\no = \"B\", box, (0,0,0), (0,0,0), 2\n[lights]\n");
  auto run = RunVmtool({"scene", "import", file("s.txt"), file("out.grf")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err,
            "NOTE: Unsupported object type in line 2\n"
            "NOTE: Box y and z scale not found in line 3, using uniform scale\n"
            "NOTE: Unsupported section 'lights' in line 4\n"
            "vmtool: " + file("out.grf") + ": 1 meshes, 1 instances, 0 value groups\n");
  EXPECT_TRUE(FileExists(file("out.grf")));
}

// The level a GRF holds, its progress lines swallowed.
std::unique_ptr<Level> ReadBack(const std::string& path) {
  // The level is returned even if reading failed, with the failure recorded by an expectation that
  // does not stop the test. Callers therefore assert the number of instances before they index the
  // list.
  std::unique_ptr<Level> level(new Level);
  testing::internal::CaptureStdout();
  const Status read = ReadLevel(path, *level, SilentMessages());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(read) << path;
  return level;
}

// A scene that defines nothing, or whose values were refused with an ERROR
// line, is not written: exit 1, the scene and the reason on standard error,
// an existing output byte for byte as it was and a missing one not made.
TEST_F(SceneVerbs, ANothingOrAnErrorLineWritesNothing) {
  // A proper level is made first because one of the cases hands its bytes to the import as if they
  // were a scene.
  WriteText(file("hut.txt"), kScene);
  ASSERT_EQ(RunVmtool({"scene", "import", file("hut.txt"), file("hut.grf")}).exitCode, 0);
  // The seed is fixed, and the standard prescribes the numbers this generator yields, so the same
  // 4000 bytes are tried on each run.
  std::mt19937 random(7);
  std::string randomBytes(4000, '\0');
  for (char& c : randomBytes) c = char(random());
  const std::string rock =
      "[geometry]\nm = \"Rock\", (0,0,0), (0,0,0)\nv = 0,0,0\nt = 0,0\nn = 0,0,1\nf = 1,1,1, 1,1,1, 1,1,1\n";
  struct Case {
    const char* what;
    std::string scene;
    std::vector<std::string> words;  // on standard error, in this order
  } cases[] = {
      {"an empty file", "", {"defines no mesh, object or joint", "nothing was written"}},
      {"random bytes", randomBytes, {"defines no mesh, object or joint", "nothing was written"}},
      {"a level given as the scene", testsupport::ReadText(file("hut.grf")), {"defines no mesh, object or joint"}},
      {"materials only", "[materials]\nm = \"Stone\", \"stone.bmp\"\n", {"defines no mesh, object or joint"}},
      {"a values section before the objects",
       rock + "[values]\ngroup Rock = { int Mass = 5 }\n[objects]\no = \"Rock-00\", \"Rock\", (0,0,0), (0,0,0), 1\n",
       {"ERROR: \"", "\" is not a valid value file", "[objects]",
        "NOTE: Section header in line 9 is read as values: the values section must be the last",
        "values were refused (ERROR above); nothing was written"}},
      {"one bad value line",
       rock + "[objects]\no = \"Rock-00\", \"Rock\", (0,0,0), (0,0,0), 1\n[values]\n"
              "group Rock = {\n  int Mass = heavy\n}\ngroup Other = { int A = 1 }\n",
       {"ERROR: \"", "is not a valid value file", "int Mass = heavy", "values were refused"}},
      {"a value group given twice",
       rock + "[objects]\no = \"Rock-00\", \"Rock\", (0,0,0), (0,0,0), 1\n[values]\n"
              "group Rock = { int Mass = 5 }\ngroup Rock = { int Mass = 6 }\n",
       {"ERROR: value Rock in file", "has already been imported", "values were refused"}},
  };
  // Holds a zero byte and a byte above 127, so that a rewrite which treats the old file as text
  // would be noticed.
  const std::vector<uint8_t> older = {'o', 'l', 'd', 0, 0xff};
  for (const Case& c : cases) {
    WriteText(file("scene.txt"), c.scene);
    WriteBytes(file("old.grf"), older);
    auto run = RunVmtool({"scene", "import", file("scene.txt"), file("old.grf")});
    EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << run.err;
    EXPECT_NE(run.err.find("vmtool: " + file("scene.txt") + ": "), std::string::npos) << c.what << "\n" << run.err;
    size_t at = 0;
    for (const std::string& word : c.words) {
      // Each search starts where the previous word was found, which is how the order is checked.
      // After a miss there is no position to go on from, so the loop ends and reports only the
      // first absent word.
      at = run.err.find(word, at);
      EXPECT_NE(at, std::string::npos) << c.what << ": no '" << word << "' in order in\n" << run.err;
      if (at == std::string::npos) break;
    }
    EXPECT_EQ(ReadBytes(file("old.grf")), older) << c.what;
    // The same scene again with an output that does not exist yet. The first run shows that an old
    // file is left alone, this one that no new file is made.
    run = RunVmtool({"scene", "import", file("scene.txt"), file("new.grf")});
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_FALSE(FileExists(file("new.grf"))) << c.what;
  }
}

// A UTF-8 byte-order mark before the first section header is skipped: the
// scene imports as it does without it.
TEST_F(SceneVerbs, AByteOrderMarkIsSkipped) {
  const std::string scene = "[objects]\no = \"Crate\", box, (3, 0, 3), (0, 0, 45), (1, 2, 3)\n";
  WriteText(file("plain.txt"), scene);
  WriteText(file("marked.txt"), "\xef\xbb\xbf" + scene);
  auto plain = RunVmtool({"scene", "import", file("plain.txt"), file("plain.grf")});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  auto marked = RunVmtool({"scene", "import", file("marked.txt"), file("marked.grf")});
  EXPECT_EQ(marked.exitCode, 0) << marked.err;
  // The whole of standard error is compared, so the mark may not cause a note either.
  EXPECT_EQ(marked.err, "vmtool: " + file("marked.grf") + ": 1 meshes, 1 instances, 0 value groups\n");
  EXPECT_EQ(ReadBytes(file("marked.grf")), ReadBytes(file("plain.grf")));
  std::unique_ptr<Level> level = ReadBack(file("marked.grf"));
  ASSERT_EQ(level->instances.size(), 1u);
  EXPECT_EQ(level->instances[0]->name, "Crate");
}

// An object naming a mesh the scene has not defined before its objects
// section gets a note naming the mesh and the line; the rest is imported.
TEST_F(SceneVerbs, AnObjectOfAnUndefinedMeshGetsANote) {
  WriteText(file("s.txt"),
            "[objects]\n"
            "o = \"Ghost-00\", \"Ghost\", (0, 0, 0), (0, 0, 0), 1\n"
            "o = \"Ball\", sphere, (0, 0, 0), (0, 0, 0), 1\n"
            "o = \"Ball-01\", \"Ball\", (1, 0, 0), (0, 0, 0), 1\n"
            "[geometry]\n"
            "m = \"Ghost\", (0, 0, 0), (0, 0, 0)\n");
  // An older output is put in place here because, unlike in the refused cases, this run must
  // replace it: the level read back has to be the new one.
  WriteBytes(file("out.grf"), {'o', 'l', 'd'});
  auto run = RunVmtool({"scene", "import", file("s.txt"), file("out.grf")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err,
            "NOTE: No mesh 'Ghost' defined before this objects section, object in line 2 skipped\n"
            "NOTE: No mesh 'Ball' defined before this objects section, object in line 4 skipped\n"
            "vmtool: " + file("out.grf") + ": 2 meshes, 1 instances, 0 value groups\n");
  std::unique_ptr<Level> level = ReadBack(file("out.grf"));
  ASSERT_EQ(level->instances.size(), 1u);
  EXPECT_EQ(level->instances[0]->name, "Ball");
}

// The run ends with a line counting what the written level holds, as
// `level info` counts it; values of a mesh no object places get a note, for
// a level file keeps a mesh's values only through its instances.
TEST_F(SceneVerbs, TheLastLineCountsTheLevelAndUnplacedValuesGetANote) {
  WriteText(file("hut.txt"), kScene);
  auto run = RunVmtool({"scene", "import", file("hut.txt"), file("hut.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The five meshes are the joint, Hut, Crate, Ball and Gem. The six instances are the joint, two
  // huts and the three shapes. The third value group belongs to the joint and comes from its joint
  // line, so it has no "Value:" line of its own.
  EXPECT_EQ(run.err, "  Value: Hut\n  Value: Crate\nvmtool: " + file("hut.grf") +
                         ": 5 meshes, 6 instances, 3 value groups\n");
  auto info = RunVmtool({"level", "info", file("hut.grf")});
  // Compares only from "meshes:" onward, so what the command prints before the counts may change
  // freely.
  EXPECT_EQ(info.out.substr(info.out.find("meshes:")),
            "meshes: 5\ninstances: 6\nempty instance slots: 0\nvalue groups: 3\n");

  WriteText(file("rock.txt"),
            "[geometry]\nm = \"Rock\", (0,0,0), (0,0,0)\nm = \"Moss\", (0,0,0), (0,0,0)\n"
            "[objects]\no = \"Moss-00\", \"Moss\", (0,0,0), (0,0,0), 1\n"
            "[values]\ngroup Rock = { int Mass = 5 }\ngroup Moss = { int Mass = 1 }\n");
  run = RunVmtool({"scene", "import", file("rock.txt"), file("rock.grf")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Both groups were attached, as the two "Value:" lines say, but Rock has no instance. The count
  // of one value group is that of the written file, not of what was imported.
  EXPECT_EQ(run.err,
            "  Value: Rock\n  Value: Moss\n"
            "NOTE: Values of mesh 'Rock' are not kept: no object places the mesh\n"
            "vmtool: " + file("rock.grf") + ": 2 meshes, 1 instances, 1 value groups\n");
  info = RunVmtool({"level", "info", file("rock.grf")});
  EXPECT_NE(info.out.find("meshes: 2\ninstances: 1\nempty instance slots: 0\nvalue groups: 1\n"), std::string::npos)
      << info.out;
}

// Names inside levels are Windows-1252: a UTF-8 scene is converted (a
// character Windows-1252 lacks becomes '?', with a note naming its line), a
// scene that is not UTF-8 is taken byte for byte; `level extract` finds the
// instance by the name typed in UTF-8 or in Windows-1252.
TEST_F(SceneVerbs, Utf8ScenesGiveWindows1252Names) {
  WriteText(file("baum.txt"),
            "// Bäume\n"
            "[objects]\n"
            "o = \"Baum Gr\xc3\xbcn\", sphere, (0, 0, 0), (0, 0, 0), 1\n"
            "o = \"T\xc3\xbcr\", box, (1, 0, 0), (0, 0, 0), (1, 1, 1)\n"
            "o = \"Fels \xe4\xb8\xad\", diamond, (2, 0, 0), (0, 0, 0), 1 // \xe4\xb8\xad\n"
            "[values]\n"
            "group T\xc3\xbcr = { string Label = \"S\xc3\xbc" "d \xe2\x82\xac\" }\n");
  auto run = RunVmtool({"scene", "import", file("baum.txt"), file("baum.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The messages carry names as the level holds them: the u-umlaut is the single byte fc here, not
  // its two UTF-8 bytes.
  EXPECT_EQ(run.err, "NOTE: Character not in Windows-1252 replaced by '?' in line 5\n"
                     "  Value: T\xfcr\n"
                     "vmtool: " + file("baum.grf") + ": 3 meshes, 3 instances, 1 value groups\n");
  std::unique_ptr<Level> level = ReadBack(file("baum.grf"));
  ASSERT_EQ(level->instances.size(), 3u);
  EXPECT_EQ(level->instances[0]->name, "Baum Gr\xfcn");
  EXPECT_EQ(level->instances[1]->name, "T\xfcr");
  EXPECT_EQ(level->instances[2]->name, "Fels ?");
  const Mesh* door = level->findMesh("T\xfcr");
  ASSERT_TRUE(door && door->values);
  // The euro sign shows that the conversion is to Windows-1252 and not to Latin-1, which has no
  // such character: it becomes the byte 80.
  EXPECT_EQ(door->values->child("Label").text, "S\xfc" "d \x80");

  // The same names in a Windows-1252 scene: read byte for byte, same level.
  WriteText(file("cp1252.txt"),
            "// B\xe4ume\n"
            "[objects]\n"
            "o = \"Baum Gr\xfcn\", sphere, (0, 0, 0), (0, 0, 0), 1\n"
            "o = \"T\xfcr\", box, (1, 0, 0), (0, 0, 0), (1, 1, 1)\n"
            "o = \"Fels ?\", diamond, (2, 0, 0), (0, 0, 0), 1\n"
            "[values]\n"
            "group T\xfcr = { string Label = \"S\xfc" "d \x80\" }\n");
  run = RunVmtool({"scene", "import", file("cp1252.txt"), file("cp1252.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("NOTE"), std::string::npos) << run.err;
  EXPECT_EQ(ReadBytes(file("cp1252.grf")), ReadBytes(file("baum.grf")));

  for (const std::string& typed : {std::string("Baum Gr\xc3\xbcn"), std::string("Baum Gr\xfcn")}) {
    // Removes the result of the round before, so that the check below cannot pass on a level
    // extracted by the other spelling of the name.
    std::remove(file("one.grf").c_str());
    run = RunVmtool({"level", "extract", file("baum.grf"), file("one.grf"), typed});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("no instance"), std::string::npos) << run.err;
    std::unique_ptr<Level> one = ReadBack(file("one.grf"));
    ASSERT_EQ(one->instances.size(), 1u) << typed;
    EXPECT_EQ(one->instances[0]->name, "Baum Gr\xfcn");
  }
}

// The output is the same file spelled with "./", so comparing the two paths as text would not
// reveal the clash. The scene must be unchanged afterwards.
TEST_F(SceneVerbs, OutputOverInputIsRefused) {
  WriteText(file("s.txt"), kScene);
  auto run = RunVmtool({"scene", "import", file("s.txt"), file("./s.txt")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadText(file("s.txt")), kScene);

  run = RunVmtool({"scene", "import", file("s.txt"), file("l.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto grf = ReadBytes(file("l.grf"));
  // A BASE that merely resembles the level's name is fine, since the export adds its own endings
  // to it.
  ASSERT_EQ(RunVmtool({"level", "export", file("l.grf"), file("l.grf.values")}).exitCode, 0);
  // BASE.values.txt is the level itself: refused, the level unchanged.
  std::rename(file("l.grf").c_str(), file("x.values.txt").c_str());
  // The level now bears the very name that BASE "x" leads to. Writing the values would replace the
  // input, so the command must refuse before it touches the file.
  run = RunVmtool({"level", "export", file("x.values.txt"), file("x")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(ReadBytes(file("x.values.txt")), grf);
}

// Two kinds of failure with different codes: a level that does not exist gives 1 and is named in
// the message, while leaving out BASE is a wrong call and gives 2.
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
  // Covers a trailing slash or backslash, the bare name of an existing folder, the current folder
  // in two spellings, and an empty BASE. The run starts in the test folder so that these relative
  // names mean what they say.
  for (const char* base : {"lv/", "lv", "./", ".", "lv\\", ""}) {
    SCOPED_TRACE(base);
    auto run = RunVmtool({"level", "export", "l.grf", base}, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("BASE"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("give a file name"), std::string::npos) << run.err;
    // The snapshot was taken after the level and the folder were made, so any file the refused
    // export leaves behind makes the two differ.
    EXPECT_EQ(testsupport::FolderFiles(dir.path()), before);
  }
}

// The two exports belong together: when the region file cannot be written,
// the values file is left as it was (or not made).
TEST_F(SceneVerbs, ExportWritesBothFilesOrNeither) {
  WriteText(file("s.txt"), kScene);
  ASSERT_EQ(RunVmtool({"scene", "import", file("s.txt"), file("l.grf")}).exitCode, 0);
  // "old" has a values file from before and "new" has none, which covers both halves of the rule.
  // In each case a folder bearing the region file's name makes that file impossible to write,
  // while the values file alone could be written.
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
  // Random bytes seldom form a section header, so they hardly get past the line reader. This text
  // strings together pieces of real scene syntax at random and so reaches the section parsers with
  // broken lines. Once a values header starts a line, the rest is read as values and refused.
  std::string binaryish;
  const char* pieces[] = {"[geometry]\n", "[objects]\n", "[joints]\n", "[values]\n", "m = \"", "f = ",
                          "v = ", "(", ",", "\"", "\r", "\n", "//", "/", "\t", "9999999999", "-2147483648"};
  for (int i = 0; i < 40000; ++i) binaryish += pieces[random() % (sizeof pieces / sizeof *pieces)];
  // Numbers at and beyond the limits of int and float, joint numbers that would demand enormous
  // tables, and names far longer than one 1022-character piece. It still defines joints and a
  // mesh, so it is the one scene here that must be written.
  std::string huge =
      "[joints]\nj = \"$JBody 2147483647\", (0,0,0)\nj = \"$JBody 99999999999999\", (0,0,0)\n"
      "[geometry]\nm = \"Body\", (0,0,0), (255, 1000, -1000)\n"
      "v = 1e39, -1e39, 1e-50, 2147483647\nv = 0,0,0,-2147483648\n"
      "f = 2147483647, -2147483648, 99999999999, 1,1,1, 1,1,1, 2147483647\n"
      "f = 2147483647, -2147483648, 99999999999, 1,1,1, 1,1,1, \"" + std::string(3000, 'q') + "\"\n"
      "[objects]\n"
      "o = \"" + std::string(5000, 'n') + "\", box, (1e30,0,0), (1e30,0,0), (1e38, 1e38, 1e38)\n";
  // The line of three million characters is cut into 2936 pieces, none of them a valid object, and
  // a million empty lines follow. It is the number of lines that is tested here, not their
  // content.
  const std::string longLines = "[objects]\n" + std::string(3000000, 'o') + "\n[geometry]\n" +
                                std::string(1000000, '\n');
  // A scene that defines nothing, or whose values are refused, is not
  // written (empty: imported).
  const std::pair<std::string, const char*> scenes[] = {
      {randomBytes, "defines no mesh, object or joint"},
      {binaryish, "values were refused"},
      {huge, ""},
      {longLines, "defines no mesh, object or joint"},
  };
  int n = 0;
  for (const auto& scene : scenes) {
    const std::string in = file("junk" + std::to_string(n) + ".txt");
    // The counter moves on only after both names are formed, so the files share a number counted
    // from 0, while the failure messages, which come later, count the scenes from 1.
    const std::string out = file("junk" + std::to_string(n++) + ".grf");
    WriteText(in, scene.first);
    auto run = testsupport::RunVmtoolWithMemoryLimit({"scene", "import", in, out}, 400000000);
    // An empty reason marks the scene that must import. For the others the reason has to appear,
    // and no output may exist.
    if (*scene.second) {
      EXPECT_EQ(run.exitCode, 1) << "scene " << n << ": " << run.err.substr(0, 2000);
      // Only the start of the output is shown on failure, since these scenes can produce thousands
      // of notes.
      EXPECT_NE(run.err.find(scene.second), std::string::npos) << "scene " << n << ": " << run.err.substr(0, 2000);
      EXPECT_FALSE(FileExists(out)) << "scene " << n;
      continue;
    }
    EXPECT_EQ(run.exitCode, 0) << "scene " << n << ": " << run.err.substr(0, 2000);
    // Exit code 0 alone would not show that the file is sound, so the level made from the extreme
    // numbers is read back as well.
    Level level;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ReadLevel(out, level, SilentMessages())) << "scene " << n;
    testing::internal::GetCapturedStdout();
  }
}

// The text-scene example of docs/walkthroughs.md does what the page shows.
TEST_F(SceneVerbs, WalkthroughExample) {
  const std::string page = ReadText(std::string(VM_SOURCE_DIR) + "/docs/walkthroughs.md");
  // Returns the text between two markers, without the markers, or an empty string if either is not
  // found. The three assertions below turn such a gap into a failure; otherwise a reworded page
  // would leave the test comparing against nothing.
  auto between = [&page](const std::string& from, const std::string& to) {
    size_t start = page.find(from);
    if (start == std::string::npos) return std::string();
    start += from.size();
    size_t end = page.find(to, start);
    return end == std::string::npos ? std::string() : page.substr(start, end - start);
  };
  const std::string scene = between("```\n// camp.txt", "```\n");
  // The region text ends at the next "$ cat", the command that shows the values file, so the page
  // has to list the two files in this order.
  const std::string region = between("$ cat camp.region.txt\n", "$ cat");
  const std::string values = between("$ cat camp.values.txt\n", "```\n");
  ASSERT_FALSE(scene.empty());
  ASSERT_FALSE(region.empty());
  ASSERT_FALSE(values.empty());
  // Puts back the first words of the scene, which served as the marker and were cut off with it.
  WriteText(file("camp.txt"), "// camp.txt" + scene);
  // Runs inside the test folder with bare file names, so that the closing line says "camp.grf"
  // without a path.
  auto run = RunVmtool({"scene", "import", "camp.txt", "camp.grf"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "  Value: Tent\nvmtool: camp.grf: 4 meshes, 4 instances, 2 value groups\n");
  run = RunVmtool({"level", "export", "camp.grf", "camp"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadTextExport(file("camp.region.txt")), region);
  EXPECT_EQ(ReadTextExport(file("camp.values.txt")), values);
}

}  // namespace
