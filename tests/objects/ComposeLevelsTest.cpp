// Composing levels: merging one level into another, and applying a value file
// to a level's meshes (the library operations and `level merge` /
// `level values`).
#include <gtest/gtest.h>

#include "../level/LevelTestFiles.h"
#include "ObjectTestLevels.h"
#include "TestSupport.h"
#include "core/Status.h"
#include "level/LevelFile.h"
#include "objects/Objects.h"

using namespace objecttest;
using testsupport::FileTest;

namespace {

// ---- levels described in a few words ------------------------------------

// A level's contents: meshes by name, instances as (name, position of their
// mesh in `meshes`, or -1 for an empty slot).
struct LevelSpec {
  // Names may repeat; that is why instances give a position and not a name.
  std::vector<std::string> meshes;
  std::vector<std::pair<std::string, int>> instances;
};

// Builds the level; every mesh gets a value group holding "Tag" = `origin` +
// its position ("b0", "p1"), every instance X = 1 (base) or 2 (part).
void Build(Level& level, const LevelSpec& spec, const std::string& origin) {
  // Pointers gathered by position, since a name may occur twice. Each mesh is its own heap object,
  // so adding more meshes to the level leaves them valid.
  std::vector<Mesh*> meshes;
  for (size_t i = 0; i < spec.meshes.size(); ++i) {
    Mesh& mesh = AddMesh(level, spec.meshes[i]);
    AddString(mesh, "Tag", origin + std::to_string(i));
    meshes.push_back(&mesh);
  }
  for (const auto& [name, mesh] : spec.instances) {
    // A negative position gives an empty slot, a null pointer in the level; the name beside it is
    // dropped.
    if (mesh < 0) {
      level.instances.push_back(nullptr);
      continue;
    }
    // 1 and 2 are exact as floats, so InstancesOf can tell the origin with ==. The position must
    // be below the number of meshes in the spec.
    AddInstance(level, name, meshes[size_t(mesh)]).X = origin == "b" ? 1.0f : 2.0f;
  }
}

// The tag tells meshes of equal name apart after a merge, since it moves with the mesh's values. A
// missing mesh, group or tag gives "?", so a comparison fails with readable text and not a crash.
std::string Tag(const Mesh* mesh) {
  if (!mesh || !mesh->values) return "?";
  const Value* tag = mesh->values->find("Tag");
  return tag ? tag->text : "?";
}

// "Name/b0" per mesh.
std::vector<std::string> MeshesOf(const Level& level) {
  std::vector<std::string> out;
  for (const auto& mesh : level.meshes) out.push_back(mesh->name + "/" + Tag(mesh.get()));
  return out;
}

// "name/b>p0" per instance: its origin (by X), then its mesh's tag.
std::vector<std::string> InstancesOf(const Level& level) {
  // The two letters are independent: "a1/b>p0" is an instance of the base that now uses the part's
  // mesh 0. X can be read as the origin just for levels made by Build.
  std::vector<std::string> out;
  for (const auto& instance : level.instances) {
    if (!instance) {
      out.push_back("<empty>");
      continue;
    }
    out.push_back(instance->name + "/" + (instance->X == 1.0f ? "b" : "p") + ">" + Tag(instance->mesh));
  }
  return out;
}

std::vector<std::string> NotesOf(const std::vector<LevelEditNote>& notes) {
  // Indexed by the note's kind, so the words must stand in the order of that enum's values, and a
  // new kind needs a word here.
  static const char* kinds[] = {"mesh", "instance", "no mesh", "unplaced", "outside", "again"};
  std::vector<std::string> out;
  for (const LevelEditNote& note : notes) out.push_back(std::string(kinds[note.kind]) + " " + note.name);
  return out;
}

using Names = std::vector<std::string>;

// ---- merge ------------------------------------------------------------------

struct MergeCase {
  const char* what;
  LevelSpec base, part;
  // The expected lists, in level order and in the forms that MeshesOf, InstancesOf and NotesOf
  // give.
  Names meshes, instances, notes;
};

// Covers the rule of merging: items are matched by name, a match takes the place of the base's
// item and leaves a note, and whatever has no match is added at the end in the part's order.
TEST(MergeLevels, TableOfCases) {
  // In the case of names held twice, mesh p0 takes the place of b0, b1 stays and p1 is added, so
  // the meshes read p0, b1, p1. The part's first x uses its mesh 1, so it replaces the base's
  // first x as "x/p>p1"; its second x follows at the end as "x/p>p0". The pair of A gives one note
  // and the pair of x another.
  const MergeCase cases[] = {
      {"no name in common: the part's items follow the base's",
       {{"A"}, {{"a", 0}}},
       {{"B"}, {{"b", 0}}},
       {"A/b0", "B/p0"},
       {"a/b>b0", "b/p>p0"},
       {}},
      {"a replaced mesh keeps its place; the base's instances of it use the part's",
       {{"A", "C"}, {{"a1", 0}, {"c", 1}, {"a2", 0}}},
       {{"A"}, {{"p", 0}}},
       {"A/p0", "C/b1"},
       {"a1/b>p0", "c/b>b1", "a2/b>p0", "p/p>p0"},
       {"mesh A"}},
      {"a replaced instance keeps its place and takes the part's mesh",
       {{"A"}, {{"x", 0}, {"y", 0}}},
       {{"B"}, {{"x", 0}}},
       {"A/b0", "B/p0"},
       {"x/p>p0", "y/b>b0"},
       {"instance x"}},
      {"new items in the part's order, replacements in the base's places",
       {{"A", "B"}, {{"i1", 0}, {"i2", 1}}},
       {{"C", "B", "D"}, {{"n1", 2}, {"i2", 1}, {"n2", 0}}},
       {"A/b0", "B/p1", "C/p0", "D/p2"},
       {"i1/b>b0", "i2/p>p1", "n1/p>p2", "n2/p>p0"},
       {"mesh B", "instance i2"}},
      {"names held twice: the first of the part replaces the first of the base, the rest are added",
       {{"A", "A"}, {{"x", 0}, {"x", 1}}},
       {{"A", "A"}, {{"x", 1}, {"x", 0}}},
       {"A/p0", "A/b1", "A/p1"},
       {"x/p>p1", "x/b>b1", "x/p>p0"},
       {"mesh A", "instance x"}},
      {"an empty base gives the part", {{}, {}}, {{"A"}, {{"a", 0}}}, {"A/p0"}, {"a/p>p0"}, {}},
      {"an empty part gives the base", {{"A"}, {{"a", 0}}}, {{}, {}}, {"A/b0"}, {"a/b>b0"}, {}},
      {"two empty levels give an empty level", {{}, {}}, {{}, {}}, {}, {}, {}},
      {"the base's empty slots stay, the part's go",
       {{"A"}, {{"a", 0}, {"", -1}}},
       {{"B"}, {{"", -1}, {"b", 0}}},
       {"A/b0", "B/p0"},
       {"a/b>b0", "<empty>", "b/p>p0"},
       {}},
      {"a mesh no instance uses is replaced and added like any other",
       {{"A", "U"}, {{"a", 0}}},
       {{"U", "V"}, {}},
       {"A/b0", "U/p0", "V/p1"},
       {"a/b>b0"},
       {"mesh U"}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Level base, part;
    Build(base, c.base, "b");
    Build(part, c.part, "p");
    std::vector<LevelEditNote> notes;
    // Changes both levels: the base takes in the part's items, and the part is left empty.
    MergeLevels(base, part, notes);
    EXPECT_EQ(MeshesOf(base), c.meshes);
    EXPECT_EQ(InstancesOf(base), c.instances);
    EXPECT_EQ(NotesOf(notes), c.notes);
    EXPECT_TRUE(part.meshes.empty());
    EXPECT_TRUE(part.instances.empty());
    // Every instance uses a mesh of the merged level.
    for (const auto& instance : base.instances) {
      if (!instance) continue;
      // Compares addresses, not names: a base instance still pointing at a replaced mesh would
      // hold a pointer the merged level doesn't own, even if the names agreed.
      bool held = false;
      for (const auto& mesh : base.meshes) held = held || mesh.get() == instance->mesh;
      EXPECT_TRUE(held) << instance->name;
    }
  }
}

class ComposeVerbTest : public FileTest {
 protected:
  // Base: Rock (b0) and Tree (b1), two instances each. Part: Hut (p0) and Rock (p1), with Tree-00
  // placing a Rock. So one mesh name and one instance name collide. old.grf stands for an output
  // file that already exists.
  void SetUp() override {
    Level base, part;
    Build(base, {{"Rock", "Tree"}, {{"Rock-00", 0}, {"Tree-00", 1}, {"Rock-01", 0}, {"Tree-01", 1}}}, "b");
    Build(part, {{"Hut", "Rock"}, {{"Hut-00", 0}, {"Tree-00", 1}}}, "p");
    ASSERT_TRUE(Succeeded(WriteLevel(base, file("base.grf"), SilentMessages())));
    ASSERT_TRUE(Succeeded(WriteLevel(part, file("part.grf"), SilentMessages())));
    testsupport::WriteText(file("old.grf"), "previous");
  }
};

TEST_F(ComposeVerbTest, MergeWritesTheMergedLevelAndNotesEachReplacement) {
  // Kept to show at the end that the command leaves both inputs unchanged.
  const auto base = testsupport::ReadBytes(file("base.grf"));
  const auto part = testsupport::ReadBytes(file("part.grf"));
  auto result = testsupport::RunVmtool({"level", "merge", file("base.grf"), file("part.grf"), file("out.grf")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Notes go to the error stream even though the run succeeds, the mesh note before the instance
  // note.
  EXPECT_EQ(result.err, "vmtool: NOTE: mesh 'Rock' of " + file("part.grf") + " replaces the one of " +
                            file("base.grf") + "\nvmtool: NOTE: instance 'Tree-00' of " + file("part.grf") +
                            " replaces the one of " + file("base.grf") + "\n");
  Level out;
  ASSERT_TRUE(Succeeded(ReadLevel(file("out.grf"), out, SilentMessages())));
  // The values travel with the meshes through the file: each instance record
  // gives its mesh the part's group.
  EXPECT_EQ(MeshesOf(out), (Names{"Rock/p1", "Tree/b1", "Hut/p0"}));
  // Tree-00 shows p1, a Rock: the part's instance comes with its own mesh, while Tree-01 keeps the
  // base's Tree.
  EXPECT_EQ(InstancesOf(out),
            (Names{"Rock-00/b>p1", "Tree-00/p>p1", "Rock-01/b>p1", "Tree-01/b>b1", "Hut-00/p>p0"}));
  // The same bytes as the operation in memory, written by the level writer.
  Level inBase, inPart;
  ASSERT_TRUE(ReadLevel(file("base.grf"), inBase, SilentMessages()));
  ASSERT_TRUE(ReadLevel(file("part.grf"), inPart, SilentMessages()));
  std::vector<LevelEditNote> notes;
  MergeLevels(inBase, inPart, notes);
  ASSERT_TRUE(WriteLevel(inBase, file("expected.grf"), SilentMessages()));
  EXPECT_EQ(testsupport::ReadBytes(file("out.grf")), testsupport::ReadBytes(file("expected.grf")));
  EXPECT_EQ(testsupport::ReadBytes(file("base.grf")), base);
  EXPECT_EQ(testsupport::ReadBytes(file("part.grf")), part);
}

TEST_F(ComposeVerbTest, MergingWithAnEmptyLevelCopiesTheOther) {
  Level empty;
  ASSERT_TRUE(WriteLevel(empty, file("empty.grf"), SilentMessages()));
  // The expected file is made by `level copy`, so that both sides of the comparison have been read
  // and written again by the tool.
  ASSERT_EQ(testsupport::RunVmtool({"level", "copy", file("base.grf"), file("copy.grf")}).exitCode, 0);
  struct Case {
    std::string base, part, expected;
  } cases[] = {
      {"empty.grf", "base.grf", "copy.grf"},
      {"base.grf", "empty.grf", "copy.grf"},
      {"empty.grf", "empty.grf", "empty.grf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base + " + " + c.part);
    auto result = testsupport::RunVmtool({"level", "merge", file(c.base), file(c.part), file("out.grf")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(testsupport::ReadBytes(file("out.grf")), testsupport::ReadBytes(file(c.expected)));
  }
}

TEST_F(ComposeVerbTest, FailuresWriteNothing) {
  // bad.txt leaves out the number after the equals sign in its second line. none.grf and none.txt,
  // named below, are not created, so that they stand for missing files.
  testsupport::WriteText(file("bad.grf"), "not a level at all");
  testsupport::WriteText(file("good.txt"), "group Rock = {\n    int Height = 3\n}\n");
  testsupport::WriteText(file("bad.txt"), "group Rock = {\n    int Height = \n}\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> words;  // in the message
  } cases[] = {
      {{"merge", file("bad.grf"), file("part.grf"), file("old.grf")}, {"cannot read level", file("bad.grf")}},
      {{"merge", file("base.grf"), file("bad.grf"), file("old.grf")}, {"cannot read level", file("bad.grf")}},
      {{"merge", file("base.grf"), file("none.grf"), file("old.grf")}, {"cannot read level", file("none.grf")}},
      {{"merge", file("base.grf"), file("part.grf"), file("base.grf")}, {"is the same file as", "nothing was written"}},
      {{"merge", file("base.grf"), file("part.grf"), file("part.grf")}, {"is the same file as", "nothing was written"}},
      {{"values", file("bad.grf"), file("good.txt"), file("old.grf")}, {"cannot read level", file("bad.grf")}},
      {{"values", file("base.grf"), file("bad.txt"), file("old.grf")},
       {"cannot apply value file", file("bad.txt") + ": not a valid value file: reading stopped in line"}},
      {{"values", file("base.grf"), file("none.txt"), file("old.grf")}, {"cannot apply value file", file("none.txt")}},
      {{"values", file("base.grf"), file("good.txt"), file("base.grf")}, {"is the same file as", "nothing was written"}},
      {{"values", file("base.grf"), file("good.txt"), file("good.txt")}, {"is the same file as", "nothing was written"}},
  };
  // old.grf is the output in the cases that fail for another reason than a shared path, so its
  // bytes show whether a failed run touched an existing file.
  const std::vector<std::string> inputs = {"base.grf", "part.grf", "bad.grf", "good.txt", "bad.txt", "old.grf"};
  std::vector<std::vector<uint8_t>> before;
  for (const std::string& name : inputs) before.push_back(testsupport::ReadBytes(file(name)));
  for (const Case& c : cases) {
    std::vector<std::string> args = {"level"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2] + " " + c.args[3]);
    auto result = testsupport::RunVmtool(args);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    for (const std::string& word : c.words) EXPECT_NE(result.err.find(word), std::string::npos) << result.err;
    // All these files are compared after each run, so damage is reported under the case that did
    // it.
    for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(testsupport::ReadBytes(file(inputs[i])), before[i]) << inputs[i];
  }
}

// ---- values -----------------------------------------------------------------

// Each mesh as "Name{Tag=..,H=..}" with its values in order ("Name-" without a
// group).
std::vector<std::string> GroupsOf(const Level& level) {
  // An empty group gives "B{}" and no group "B-", so the tests can tell them apart. Each value
  // ends with a comma, the last one too.
  std::vector<std::string> out;
  for (const auto& mesh : level.meshes) {
    std::string text = mesh->name;
    if (!mesh->values) {
      out.push_back(text + "-");
      continue;
    }
    text += "{";
    for (const auto& value : mesh->values->children) {
      text += value->name + "=";
      // Values that aren't strings are read as integers, so the levels given here must hold just
      // strings and integers.
      text += value->kind == ValueKind::String ? value->text : std::to_string(value->intValue());
      text += ",";
    }
    out.push_back(text + "}");
  }
  return out;
}

struct ValuesCase {
  const char* what;
  const char* text;
  Names groups, notes;
};

TEST_F(FileTest, ApplyValueFileTableOfCases) {
  // Meshes A (twice), B and U (no instance places it); C has no group.
  const ValuesCase cases[] = {
      {"a group replaces the group of every mesh of its name",
       "group A = {\n    int H = 5\n}\n",
       {"A{H=5,}", "A{H=5,}", "B{Tag=b2,}", "U{Tag=b3,}", "C-"},
       {}},
      {"CR LF line ends read as LF",
       "group A = {\r\n    int H = 5\r\n}\r\n",
       {"A{H=5,}", "A{H=5,}", "B{Tag=b2,}", "U{Tag=b3,}", "C-"},
       {}},
      {"a mesh without a group gains one", "group C = { int H = 1 }", {"A{Tag=b0,}", "A{Tag=b1,}", "B{Tag=b2,}", "U{Tag=b3,}", "C{H=1,}"}, {}},
      {"a group naming no mesh is left out",
       "group Z = { int H = 1 }",
       {"A{Tag=b0,}", "A{Tag=b1,}", "B{Tag=b2,}", "U{Tag=b3,}", "C-"},
       {"no mesh Z"}},
      {"a value outside any group is left out",
       "int H = 3\ngroup B = {\n}\n",
       {"A{Tag=b0,}", "A{Tag=b1,}", "B{}", "U{Tag=b3,}", "C-"},
       {"outside H"}},
      {"a group given twice: the later wins",
       "group B = { int H = 1 }\ngroup A = { int H = 7 }\ngroup B = { int H = 2 }",
       {"A{H=7,}", "A{H=7,}", "B{H=2,}", "U{Tag=b3,}", "C-"},
       {"again B"}},
      {"a group for a mesh no instance places is applied with a note",
       "group U = { int H = 4 }",
       {"A{Tag=b0,}", "A{Tag=b1,}", "B{Tag=b2,}", "U{H=4,}", "C-"},
       {"unplaced U"}},
      {"an empty file changes nothing", "", {"A{Tag=b0,}", "A{Tag=b1,}", "B{Tag=b2,}", "U{Tag=b3,}", "C-"}, {}},
  };
  for (const ValuesCase& c : cases) {
    SCOPED_TRACE(c.what);
    Level level;
    Build(level, {{"A", "A", "B", "U"}, {{"a", 0}, {"a2", 1}, {"b", 2}}}, "b");
    // C gets an instance so that giving it a group brings no note about an unplaced mesh, and no
    // values so that it starts without a group.
    Mesh& plain = AddMesh(level, "C");
    AddInstance(level, "c", &plain);
    testsupport::WriteText(file("values.txt"), c.text);
    std::vector<LevelEditNote> notes;
    ASSERT_TRUE(Succeeded(ApplyValueFile(level, file("values.txt"), notes)));
    EXPECT_EQ(GroupsOf(level), c.groups);
    EXPECT_EQ(NotesOf(notes), c.notes);
  }
}

TEST_F(FileTest, ApplyValueFileRefusesAFileThatDoesNotParse) {
  Level level;
  Build(level, {{"A"}, {{"a", 0}}}, "b");
  // The first line is valid by itself; the unknown kind in the second must keep it from being
  // applied too, so the level and the notes stay as they were.
  testsupport::WriteText(file("values.txt"), "group A = { int H = 1 }\ngroup A = { bogus H = 2 }\n");
  std::vector<LevelEditNote> notes;
  const Status refused = ApplyValueFile(level, file("values.txt"), notes);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find(file("values.txt") + ": not a valid value file: reading stopped in line 2"),
            std::string::npos)
      << refused.message();
  EXPECT_EQ(GroupsOf(level), Names{"A{Tag=b0,}"});
  EXPECT_TRUE(notes.empty());
}

TEST_F(ComposeVerbTest, ValuesAppliesTheFileAndNotesWhatItLeavesOut) {
  // Three outcomes in one file: Tree exists and gets the new tag, Loose is in no group, and Ghost
  // names no mesh. The run still succeeds.
  testsupport::WriteText(file("values.txt"),
                         "group Tree = {\n    string Tag = \"new\"\n}\nint Loose = 1\ngroup Ghost = {\n}\n");
  const auto base = testsupport::ReadBytes(file("base.grf"));
  auto result = testsupport::RunVmtool({"level", "values", file("base.grf"), file("values.txt"), file("out.grf")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "vmtool: NOTE: " + file("values.txt") + ": value 'Loose' is outside any group; left out\n" +
                            "vmtool: NOTE: " + file("values.txt") + ": group 'Ghost' names no mesh of " +
                            file("base.grf") + "; left out\n");
  Level out;
  ASSERT_TRUE(Succeeded(ReadLevel(file("out.grf"), out, SilentMessages())));
  EXPECT_EQ(MeshesOf(out), (Names{"Rock/b0", "Tree/new"}));
  EXPECT_EQ(testsupport::ReadBytes(file("base.grf")), base);
}

// `level export` then `level values` with the export's value file gives back
// the level byte for byte (floats that six decimals hold, as here).
TEST_F(FileTest, ExportThenValuesGivesBackTheSameLevel) {
  struct Case {
    const char* what;
    void (*make)(Level&);
    // Expected error text, with VALUES standing for the path of the value file, which is known
    // only at run time.
    std::string err;  // the export holds one group per mesh
  } cases[] = {
      {"meshes of both encodings, nested groups",
       [](Level& level) {
         leveltest::MakeSampleLevel(level);
         // An empty value has no text form; the export cannot carry it.
         RemoveValues(level.meshes[0]->values->find("Anim"), "Nothing");
       },
       ""},
      {"an empty level", [](Level&) {}, ""},
      {"meshes sharing a name and a group",
       [](Level& level) {
         // The export gives two groups named A, and on the way back the later one is applied to
         // both meshes. Build tags them b0 and b2, so the third mesh's tag is set to b0; otherwise
         // the first mesh would come back with b2 and the bytes would differ.
         Build(level, {{"A", "B", "A"}, {{"a", 0}, {"b", 1}, {"a", 2}}}, "b");
         level.meshes[2]->values->find("Tag")->text = "b0";
       },
       "vmtool: NOTE: VALUES: group 'A' is given again; the later one is applied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Level level;
    c.make(level);
    ASSERT_TRUE(Succeeded(WriteLevel(level, file("level.grf"), SilentMessages())));
    // The second path is a stem: the export puts its value file at level.values.txt beside the
    // level.
    auto exported = testsupport::RunVmtool({"level", "export", file("level.grf"), file("level")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    auto applied =
        testsupport::RunVmtool({"level", "values", file("level.grf"), file("level.values.txt"), file("out.grf")});
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    std::string err = c.err;
    // Guarded because an empty text has no VALUES: find would give npos and replace would throw.
    if (!err.empty()) err.replace(err.find("VALUES"), 6, file("level.values.txt"));
    EXPECT_EQ(applied.err, err);
    EXPECT_EQ(testsupport::ReadBytes(file("out.grf")), testsupport::ReadBytes(file("level.grf")));
  }
}

}  // namespace
