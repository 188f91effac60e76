// Selecting the mini level's objects, stripping a level, extracting instances,
// and the value and level edits they are made of.
#include <gtest/gtest.h>

#include "ObjectTestLevels.h"
#include "TestSupport.h"
#include "core/Status.h"
#include "level/LevelFile.h"
#include "objects/Objects.h"

using namespace objecttest;
using testsupport::FileTest;

namespace {

// Names come back in stored order with duplicates kept, so comparing the list also checks order
// and repeats. A mesh without a value group gives an empty list instead of a null access.
std::vector<std::string> ValueNames(const Mesh& mesh) {
  std::vector<std::string> names;
  if (mesh.values)
    for (const auto& value : mesh.values->children) names.push_back(value->name);
  return names;
}

// The two Anim00 entries sit on either side of Keep, so a removal that stops at the first match,
// or skips an entry after erasing, would leave a wrong list. The result says whether anything was
// removed: true for the first call, false once no entry of the name is left, and false for a null
// group.
TEST(RemoveValues, RemovesEveryValueOfTheName) {
  Mesh mesh("M");
  AddString(mesh, "Anim00", "a");
  AddInt(mesh, "Keep", 1);
  AddString(mesh, "Anim00", "b");
  EXPECT_TRUE(RemoveValues(mesh.values.get(), "Anim00"));
  EXPECT_EQ(ValueNames(mesh), std::vector<std::string>{"Keep"});
  EXPECT_FALSE(RemoveValues(mesh.values.get(), "Anim00"));
  EXPECT_FALSE(RemoveValues(nullptr, "Anim00"));
}

// Two entries share the name A00, an integer and then a string. Only the first is changed: it
// keeps its place, becomes a string and takes the new text, while the second keeps "second". A01
// does not exist yet, so it is appended, which makes three entries.
TEST(SetStringValue, RetypesTheFirstOrAppends) {
  Mesh mesh("M");
  AddInt(mesh, "A00", 5);
  AddString(mesh, "A00", "second");
  SetStringValue(Group(mesh), "A00", "$Kesa_Gun1-00");
  SetStringValue(Group(mesh), "A01", "new");
  // Fatal on purpose: the checks below index up to children[2], which must exist.
  ASSERT_EQ(mesh.values->children.size(), 3u);
  EXPECT_EQ(mesh.values->children[0]->kind, ValueKind::String);
  EXPECT_EQ(mesh.values->children[0]->text, "$Kesa_Gun1-00");
  EXPECT_EQ(mesh.values->children[1]->text, "second");
  EXPECT_EQ(mesh.values->children[2]->name, "A01");
  EXPECT_EQ(mesh.values->children[2]->text, "new");
}

// Both instances share the mesh Tree. The first move brings the mesh along, so the second must
// find it already in dest and not list it twice. Rock is there to show that unrelated objects stay
// in the source.
TEST(AddObjectToLevel, MovesInstanceAndMeshOnce) {
  Level source, dest;
  Mesh& tree = AddMesh(source, "Tree");
  Instance& first = AddInstance(source, "Tree-00", &tree);
  Instance& second = AddInstance(source, "Tree-01", &tree);
  AddObject(source, "Rock");
  AddObjectToLevel(dest, source, &first);
  AddObjectToLevel(dest, source, &second);
  AddObjectToLevel(dest, dest, &second);  // already held: nothing changes
  EXPECT_EQ(InstanceNames(dest), (std::vector<std::string>{"Tree-00", "Tree-01"}));
  EXPECT_EQ(MeshNames(dest), std::vector<std::string>{"Tree"});
  EXPECT_EQ(InstanceNames(source), std::vector<std::string>{"Rock-00"});
  EXPECT_EQ(MeshNames(source), std::vector<std::string>{"Rock"});
}

// B has two instances, and both must go with the mesh. The null slot belongs to no mesh, so
// removal has to step over it without dereferencing it and leave it between A-00 and C-00.
TEST(RemoveMeshFromLevel, TakesItsInstancesAndKeepsTheOrder) {
  Level level;
  AddObject(level, "A");
  Instance& b = AddObject(level, "B");
  AddInstance(level, "B-01", b.mesh);
  level.instances.push_back(nullptr);  // an empty slot stays
  AddObject(level, "C");
  RemoveMeshFromLevel(level, b.mesh);
  EXPECT_EQ(InstanceNames(level), (std::vector<std::string>{"A-00", "<empty>", "C-00"}));
  EXPECT_EQ(MeshNames(level), (std::vector<std::string>{"A", "C"}));
}

// Tree and Bird match no start rule and are named by nobody, so they are dropped; Bird shows that
// having an Anim00 value is not enough. Helper has no class either and gets in only because
// Player's Target value names its instance, Helper-00. It still comes before Player in the result,
// since the order is that of the source and not the order in which objects are found.
TEST(SelectMiniLevel, KeepsStartObjectsWithDependantsInSourceOrder) {
  Level src;
  AddObject(src, "Tree");
  Instance& sky = AddObject(src, "Sky", "CSky");
  // Adds Anim00 to Anim04. With Anim05 absent, Anim06 lies beyond the gap and has to survive the
  // removal.
  for (int i = 0; i < 5; ++i) AddString(*sky.mesh, "Anim0" + std::to_string(i), "anim");
  AddString(*sky.mesh, "Anim06", "kept: the run of names stops at Anim05");
  Instance& helper = AddObject(src, "Helper");
  Instance& player = AddObject(src, "Player", "Player");
  AddString(*player.mesh, "Target", "Helper-00");
  Mesh& trigger = AddMesh(src, "Trig_Start", "CStartTrigger");
  // Raw data is set by hand to follow the format change: after selection the mesh is wedged, its
  // raw geometry is gone and its raw mapping {4, 5} is unchanged.
  trigger.format = MeshFormatIndexed;
  trigger.rawGeometry = {1, 2, 3};
  trigger.rawMapping = {4, 5};
  AddInstance(src, "Trig_Start-00", &trigger);
  Mesh& placement = AddMesh(src, "Placement", "TerrainPlacement");
  AddInstance(src, "Placement-00", &placement);
  AddInstance(src, "Placement-01", &placement);
  // This is the mesh name, and no class is given, so the object is kept by name alone. AddObject
  // adds its own "-00" for the instance, hence the doubled ending in the expected list.
  AddObject(src, "TrnObjA_JungleBase-00");
  Instance& animated = AddObject(src, "Bird");
  AddString(*animated.mesh, "Anim00", "fly");
  (void)helper;

  Level dest;
  SelectMiniLevel(dest, src);
  // The source ends up empty, so the objects that were not selected are gone from it as well; a
  // caller cannot go on using src as the full level.
  EXPECT_TRUE(src.instances.empty());
  EXPECT_TRUE(src.meshes.empty());
  EXPECT_EQ(InstanceNames(dest), (std::vector<std::string>{"Sky-00", "Helper-00", "Player-00", "Trig_Start-00",
                                                           "Placement-00", "Placement-01",
                                                           "TrnObjA_JungleBase-00-00"}));
  EXPECT_EQ(MeshNames(dest), (std::vector<std::string>{"Sky", "Helper", "Player", "Trig_Start", "Placement",
                                                       "TrnObjA_JungleBase-00"}));
  Mesh* movedSky = dest.findMesh("Sky");
  EXPECT_EQ(ValueNames(*movedSky), (std::vector<std::string>{"Class", "Anim06"}));
  Mesh* movedTrigger = dest.findMesh("Trig_Start");
  EXPECT_EQ(movedTrigger->format, MeshFormatWedged);
  EXPECT_TRUE(movedTrigger->rawGeometry.empty());
  EXPECT_EQ(movedTrigger->rawMapping, (std::vector<uint32_t>{4, 5}));
}

// Two levels with equal content are built separately, so their objects lie at different addresses.
// A selection whose order depended on pointers could give different lists. The Next values link
// the objects across the level: Sky29, a CSky, names Sky3 (29 * 7 = 203, and 203 % 50 = 3), which
// has class Other and so depends on that link.
TEST(SelectMiniLevel, SameResultEveryRun) {
  auto build = [](Level& src) {
    for (int i = 0; i < 50; ++i) {
      Instance& sky = AddObject(src, "Sky" + std::to_string(i), i % 3 ? "CSky" : "Other");
      AddString(*sky.mesh, "Next", "Sky" + std::to_string((i * 7) % 50) + "-00");
    }
  };
  Level a, b, da, db;
  build(a);
  build(b);
  SelectMiniLevel(da, a);
  SelectMiniLevel(db, b);
  EXPECT_EQ(InstanceNames(da), InstanceNames(db));
  EXPECT_EQ(MeshNames(da), MeshNames(db));
}

// The rows are grouped so that neighbours show which rule wins. Kesa_Body stays although its class
// CMagnet removes Magnet, while TeleportRaptorDest goes although its class CTree keeps Tree, so a
// name can override the class both ways. Among the guns, $Kesa_Gun1-05 stays and $Kesa_Other goes.
// A CTerrainObj stays only with Height 1, not with 2 or with no Height.
TEST(StripLevel, NameRulesAndClasses) {
  Level level;
  struct Case {
    const char* mesh;
    const char* cls;
    bool kept;
    int height = 0;     // Height value when not 0
    // Three states are needed because an absent Curved value and a false one are separate inputs:
    // -1 adds no value, 0 adds false and 1 adds true.
    int curved = -1;    // Curved value when 0 or 1
  } cases[] = {
      {"$JRaptor1", "", false},
      {"Raptor02", "", false},
      {"$RapHead", "", false},
      {"$JRapTail", "", false},
      {"$J$RapJaw", "", false},
      {"VocalBird", "", false},
      {"Kesa_Body", "CMagnet", true},
      {"$JKesaArm", "CGun", true},
      {"$KesaHead", "CParticles", true},
      {"$Kesa_Gun1-05", "CGun", true},
      {"$Kesa_Other", "CGun", false},
      {"Ground1", "CTerrainObj", true, 1},
      {"Ground2", "CTerrainObj", false, 2},
      {"Ground3", "CTerrainObj", false},
      {"Magnet", "CMagnet", false},
      {"Flash", "CMuzzleFlash", false},
      {"Spot", "CLocationTrigger", false},
      {"Bump", "CCollisionTrigger", false},
      {"Smoke", "CParticles", false},
      {"Lake", "CEntityWater", false},
      {"Gate", "Teleport", false},
      {"Start", "CStartTrigger", false},
      {"Tree", "CTree", true},
      {"Plain", "", true},
      {"Bent", "CTree", false, 0, 1},
      {"Straight", "CTree", true, 0, 0},
      {"BentNoClass", "", false, 0, 1},
      {"TeleportRaptorDest", "CTree", false},
  };
  for (const Case& c : cases) {
    Instance& instance = AddObject(level, c.mesh, c.cls);
    if (c.height) AddInt(*instance.mesh, "Height", c.height);
    if (c.curved >= 0) AddBool(*instance.mesh, "Curved", c.curved == 1);
  }
  // Added as a mesh without an instance, so it is expected among the mesh names but not among the
  // instance names.
  AddMesh(level, "NoGroup");  // no values at all: kept
  StripLevel(level);
  // Built in table order, so the comparison also checks that stripping keeps the order of what
  // remains.
  std::vector<std::string> expected;
  for (const Case& c : cases)
    if (c.kept) expected.push_back(c.mesh);
  expected.push_back("NoGroup");
  EXPECT_EQ(MeshNames(level), expected);
  std::vector<std::string> expectedInstances;
  for (const Case& c : cases)
    if (c.kept) expectedInstances.push_back(std::string(c.mesh) + "-00");
  EXPECT_EQ(InstanceNames(level), expectedInstances);
}

// The removal follows names from mesh to mesh: Cannon names Ball, and Ball names Smoke. Neither
// Ball nor Smoke has a class or a name that would remove it, so only the chain from the gun
// explains their going. Tree is named by nobody and stays.
TEST(StripLevel, GunsTakeTheMeshesTheyName) {
  Level level;
  Instance& gun = AddObject(level, "Cannon", "CGun");
  AddString(*gun.mesh, "Projectile", "Ball");
  Mesh& ball = AddMesh(level, "Ball");
  AddString(ball, "Trail", "Smoke");
  AddMesh(level, "Smoke");
  AddMesh(level, "Tree");
  StripLevel(level);
  EXPECT_EQ(MeshNames(level), std::vector<std::string>{"Tree"});
}

// The player starts with Anim00 to Anim11 and one old slot, A03. Stripping removes Anim00 to
// Anim10, leaves Anim11, and sets A00 to A12 to the gun's instance name.
TEST(StripLevel, PlayerCarriesTheGunInEverySlot) {
  Level level;
  Instance& player = AddObject(level, "Kesa", "Player");
  for (int i = 0; i <= 11; ++i) AddString(*player.mesh, (i < 10 ? "Anim0" : "Anim") + std::to_string(i), "a");
  AddString(*player.mesh, "A03", "OldGun-00");
  StripLevel(level);
  ASSERT_EQ(MeshNames(level), std::vector<std::string>{"Kesa"});
  const Value& group = *level.meshes[0]->values;
  int slots = 0;
  for (const auto& value : group.children)
    if (value->name.size() == 3 && value->name[0] == 'A') {
      EXPECT_EQ(value->kind, ValueKind::String);
      EXPECT_EQ(value->text, "$Kesa_Gun1-00");
      ++slots;
    }
  // A03 must be overwritten and not added again; a duplicate would make this 14.
  EXPECT_EQ(slots, 13);
  EXPECT_EQ(group.find("Anim10"), nullptr);
  EXPECT_NE(group.find("Anim11"), nullptr);
  EXPECT_EQ(group.children.size(), 1u + 13u + 1u);  // Class, A00..A12, Anim11
}

// Each test starts from a fresh src.grf in which Twin-00 names two instances, one on Tree and one
// on Rock. Tree also has a second instance, so a mesh can be wanted for one instance and not the
// other.
class ExtractTest : public FileTest {
 protected:
  void SetUp() override {
    Level level;
    Mesh& tree = AddMesh(level, "Tree");
    AddInstance(level, "Tree-00", &tree);
    AddInstance(level, "Twin-00", &tree);
    Mesh& rock = AddMesh(level, "Rock");
    AddInstance(level, "Twin-00", &rock);
    AddObject(level, "Bush");
    ASSERT_TRUE(Succeeded(WriteLevel(level, file("src.grf"), SilentMessages())));
  }
};

TEST_F(ExtractTest, NamedInstancesWithTheirMeshes) {
  std::vector<std::string> missing;
  // Each request for a name uses up one instance. The first two Twin-00 requests take the two
  // twins, the third finds none left and is listed as missing after Nope. Tree's mesh comes along
  // for its twin, but Tree-00 was not asked for and stays out.
  ASSERT_TRUE(ExtractInstances(file("src.grf"), {"Bush-00", "Twin-00", "Nope", "Twin-00", "Twin-00"},
                               file("out.grf"), SilentMessages(), &missing));
  EXPECT_EQ(missing, (std::vector<std::string>{"Nope", "Twin-00"}));
  Level out;
  ASSERT_TRUE(ReadLevel(file("out.grf"), out, SilentMessages()));
  EXPECT_EQ(InstanceNames(out), (std::vector<std::string>{"Bush-00", "Twin-00", "Twin-00"}));
  EXPECT_EQ(MeshNames(out), (std::vector<std::string>{"Bush", "Tree", "Rock"}));
  // The names are equal, so only the meshes tell the twins apart: they are handed out in source
  // order, Tree's before Rock's.
  EXPECT_EQ(out.instances[1]->mesh->name, "Tree");
  EXPECT_EQ(out.instances[2]->mesh->name, "Rock");
}

// A name that is not found does not fail the run as long as another one matched: the exit code is
// 0, and the skipped name appears on standard error.
TEST_F(ExtractTest, VmtoolSaysWhichNamesWereSkipped) {
  auto result = testsupport::RunVmtool({"level", "extract", file("src.grf"), file("out.grf"), "Tree-00", "Ghost-00"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("Ghost-00"), std::string::npos) << result.err;
  Level out;
  ASSERT_TRUE(ReadLevel(file("out.grf"), out, SilentMessages()));
  EXPECT_EQ(InstanceNames(out), std::vector<std::string>{"Tree-00"});
}

// A run in which no name found an instance writes nothing and exits 1; a
// name given more often than the level holds instances of it is said to be
// that, not missing. Every skipped name is named on standard error.
TEST_F(ExtractTest, NamesNotMatchedAreSaidForWhatTheyAre) {
  struct Case {
    std::vector<std::string> names;
    int exitCode;
    // Pieces of text that standard error must and must not contain. The second list catches a
    // surplus request being reported as a name that does not exist.
    std::vector<std::string> said, notSaid;
    std::vector<std::string> extracted;  // empty: the old output stays
  } cases[] = {
      {{"Nope"}, 1, {"no instance named 'Nope'", "nothing was written"}, {}, {}},
      {{"Nope", "Ghost-00"}, 1, {"'Nope'", "'Ghost-00'", "nothing was written"}, {}, {}},
      {{"Tree-00", "Tree-00"},
       0,
       {"'Tree-00' was given 2 times, but only 1 instance has that name; 1 skipped"},
       {"no instance named"},
       {"Tree-00"}},
      {{"Twin-00", "Twin-00", "Twin-00", "Nope"},
       0,
       {"'Twin-00' was given 3 times, but only 2 instances have that name; 1 skipped", "no instance named 'Nope'"},
       {"no instance named 'Twin-00'"},
       {"Twin-00", "Twin-00"}},
  };
  const auto source = testsupport::ReadBytes(file("src.grf"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[0] + " x" + std::to_string(c.names.size()));
    // Rewritten for each case, so output left by an earlier case cannot pass for this one's
    // result.
    testsupport::WriteText(file("out.grf"), "previous");
    std::vector<std::string> args{"level", "extract", file("src.grf"), file("out.grf")};
    args.insert(args.end(), c.names.begin(), c.names.end());
    auto result = testsupport::RunVmtool(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    for (const std::string& text : c.said) EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    for (const std::string& text : c.notSaid) EXPECT_EQ(result.err.find(text), std::string::npos) << result.err;
    EXPECT_EQ(testsupport::ReadBytes(file("src.grf")), source);
    if (c.extracted.empty()) {
      EXPECT_EQ(testsupport::ReadText(file("out.grf")), "previous");
    } else {
      Level out;
      ASSERT_TRUE(ReadLevel(file("out.grf"), out, SilentMessages()));
      EXPECT_EQ(InstanceNames(out), c.extracted);
    }
  }
  // The library refuses the same way.
  std::vector<std::string> missing;
  // The list of missing names is filled in even when the call fails, and the message names the
  // source file.
  const Status refused = ExtractInstances(file("src.grf"), {"Nope"}, file("out.grf"), SilentMessages(), &missing);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find("src.grf"), std::string::npos) << refused.message();
  EXPECT_EQ(missing, std::vector<std::string>{"Nope"});
}

// Covers a malformed source, a missing source, and the same path given as source and output. In
// the last case src.grf is a readable level, so the refusal can only come from the equal paths.
TEST_F(ExtractTest, FailuresKeepTheOldOutput) {
  testsupport::WriteText(file("old.grf"), "previous");
  testsupport::WriteText(file("bad.grf"), "not a level at all");
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"level", "extract", file("bad.grf"), file("old.grf"), "Tree-00"}},
      {{"level", "strip", file("bad.grf"), file("old.grf")}},
      {{"level", "extract", file("missing.grf"), file("old.grf"), "Tree-00"}},
      {{"level", "strip", file("old.grf"), file("old.grf")}},
      {{"level", "extract", file("src.grf"), file("src.grf"), "Tree-00"}},
  };
  // The last case names src.grf as its output, so the source bytes need checking as well as
  // old.grf.
  const auto source = testsupport::ReadBytes(file("src.grf"));
  for (const Case& c : cases) {
    auto result = testsupport::RunVmtool(c.args);
    EXPECT_EQ(result.exitCode, 1) << c.args[1] << " " << c.args[2];
    EXPECT_FALSE(result.err.empty());
    EXPECT_EQ(testsupport::ReadText(file("old.grf")), "previous");
    EXPECT_EQ(testsupport::ReadBytes(file("src.grf")), source);
  }
}

// Runs the strip command from file to file: Raptor01 is removed by its name, and Kesa_Body must
// survive both the strip and the write and read back.
TEST_F(ExtractTest, StripWritesTheRest) {
  Level level;
  AddObject(level, "Raptor01");
  AddObject(level, "Kesa_Body");
  ASSERT_TRUE(WriteLevel(level, file("full.grf"), SilentMessages()));
  auto result = testsupport::RunVmtool({"level", "strip", file("full.grf"), file("stripped.grf")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  Level out;
  ASSERT_TRUE(ReadLevel(file("stripped.grf"), out, SilentMessages()));
  EXPECT_EQ(MeshNames(out), std::vector<std::string>{"Kesa_Body"});
}

}  // namespace
