// The instance and mesh phases: instances against meshes, naming conventions,
// the visibility rule of indexed geometry, terrain textures, geometry sanity.
#include "VerifyScenario.h"

namespace verifytest {
namespace {

// These two add nothing to VerifyTest; they sort the tests into two named groups.
class InstanceChecks : public VerifyTest {};
class MeshChecks : public VerifyTest {};

struct StemCase {
  const char* instance;
  const char* mesh;
  bool mismatch;
};

// The part of the instance name before the dash must begin the mesh name, with the same case.
// "Tree-03" fits "Trees", but "Tree-00" does not fit the shorter "Tre". Without a dash the whole
// name counts, so "Tree03" fails against "Tree", and "-7" has an empty part that begins any name.
TEST_F(InstanceChecks, InstanceNamesMustBeginLikeTheirMesh) {
  const StemCase cases[] = {
      {"Tree-03", "Tree", false}, {"Tree-03", "Trees", false}, {"Bush-03", "Tree", true},
      {"Tree03", "Tree", true},   {"Tree-", "Tree", false},    {"Tree", "Tree", false},
      {"tree-01", "Tree", true},  {"Tree-00", "Tre", true},    {"-7", "Anything", false},
  };
  for (const auto& c : cases) {
    // Paths and level are built anew for each case, so no mesh or instance of an earlier one is
    // left to add lines.
    LevelPaths paths = WithPid();
    Level level;
    AddRequiredObjects(level);
    AddInstance(level, c.instance, &AddMesh(level, c.mesh));
    std::vector<std::string> instanceLines;
    if (c.mismatch)
      instanceLines.push_back(std::string("Instance name ") + c.instance + " does not match its mesh name " + c.mesh);
    EXPECT_EQ(VerifyThroughGrf(level, paths), Expected(paths, instanceLines, {}, {})) << c.instance << " / " << c.mesh;
  }
}

TEST_F(InstanceChecks, InstanceWithoutNameIsAnErrorAndStillChecked) {
  LevelPaths paths = WithPid();
  Level level;
  AddRequiredObjects(level);
  AddInstance(level, "", &AddMesh(level, "Crate"));
  // One line is expected and no more: the empty name begins any mesh name, and the instance still
  // marks Crate as used.
  EXPECT_EQ(VerifyThroughGrf(level, paths), Expected(paths, {"ERROR: Instance has no name"}, {}, {}));
}

TEST_F(InstanceChecks, InstanceWithoutMeshOnlySaysSoAndUsesNothing) {
  LevelPaths paths = WithPid();
  Level level;
  AddRequiredObjects(level);
  AddMesh(level, "Crate");
  AddInstance(level, "Lost-00", nullptr);
  level.instances.push_back(nullptr);  // an empty slot, as loading can leave
  // Crate is in the list but nothing refers to it, so it is reported as unused. The null slot is
  // passed over without a line of its own.
  EXPECT_EQ(VerifyInMemory(level, paths),
            Expected(paths, {"Instance Lost-00 has no mesh"}, {"Mesh Crate is not used"}, {}));
}

// Several instances may point to one mesh. That is different from the next test, where the list of
// meshes itself holds a mesh twice.
TEST_F(InstanceChecks, SharedMeshIsUsedAndFine) {
  LevelPaths paths = WithPid();
  Level level;
  AddRequiredObjects(level);
  Mesh& crate = AddMesh(level, "Crate");
  AddInstance(level, "Crate-00", &crate);
  AddInstance(level, "Crate-01", &crate);
  EXPECT_EQ(VerifyThroughGrf(level, paths), Expected(paths, {}, {}, {}));
}

TEST_F(InstanceChecks, MeshListedTwiceAndMeshOutsideTheList) {
  LevelPaths paths = WithPid();
  Level level;
  AddRequiredObjects(level);
  Mesh& twice = AddMesh(level, "Twice");
  // Two owners now hold one mesh. The last must let go of it before the level is destroyed, or the
  // mesh would be deleted twice.
  level.meshes.emplace_back(&twice);  // the same mesh again (released below)
  Mesh outside("Outside");
  // Takes over the geometry of a good mesh, so that not being in the list is the one thing
  // reported about it.
  outside.vertices = twice.vertices;
  outside.faces = twice.faces;
  AddInstance(level, "Twice-00", &twice);
  AddInstance(level, "Outside-00", &outside);
  AddInstance(level, "Twice-01", &twice);
  std::vector<std::string> lines = VerifyInMemory(level, paths);
  // Done before the comparison, with the lines already kept in a local, so the level is whole
  // again whatever the comparison gives.
  level.meshes.back().release();
  // The copies are reported for each instance and not once per mesh: Twice has two instances and
  // gives two lines, with the one for Outside between them, in the order of the instances.
  EXPECT_EQ(lines, Expected(paths,
                            {"Mesh Twice has multiple copies in meshes", "Mesh of instance Outside-00 is not in meshes",
                             "Mesh Twice has multiple copies in meshes"},
                            {}, {}));
}

TEST_F(MeshChecks, UnusedMeshAndNamesOfMeshesAndValues) {
  LevelPaths paths = WithPid();
  Level level;
  AddRequiredObjects(level);
  AddMesh(level, "Spare");
  Mesh& lamp = AddMesh(level, "Lamp");
  // The value group gets a name other than that of its mesh, which earns a note. Spare shows that
  // a mesh without an instance is reported once and gets no further lines.
  AddString(Group(lamp, "Lantern"), "Class", "CInstance");
  AddInstance(level, "Lamp-00", &lamp);
  EXPECT_EQ(VerifyThroughGrf(level, paths),
            Expected(paths, {},
                     {"Mesh Spare is not used",
                      "NOTE: By convention, mesh name \"Lamp\" should match it's value name \"Lantern\""},
                     {}));
}

TEST_F(MeshChecks, MeshWithoutNameIsNotADollarObject) {
  LevelPaths paths = WithPid();
  Level level;
  AddRequiredObjects(level);
  // An empty name has no first character to be a '$', so the visibility rule still applies and its
  // message quotes an empty name. The instance "-00" has nothing before its dash and so fits.
  Mesh& nameless = AddMesh(level, "");
  nameless.format = MeshFormatIndexed;
  AddInstance(level, "-00", &nameless);
  EXPECT_EQ(VerifyThroughGrf(level, paths),
            Expected(paths, {},
                     {"ERROR: Mesh has no name",
                      "ERROR: Type1 geometry \"\" can't be visible (make it a '$' object or set \"bool Visible = "
                      "false\")"},
                     {}));
}

// How a case sets up the mesh of the visibility rule.
enum class Extra { None, VisibleFalse, VisibleTrue, VisibleIntZero, MeshString, MeshInt, NoGroup };

struct VisibilityCase {
  const char* name;
  const char* className;  // nullptr: no "Class" value
  MeshFormat format;
  Extra extra;
  // Each texture becomes a material of the mesh and also an entry of the PID, so that no line
  // about a missing texture mixes with the visibility rule.
  std::vector<const char*> textures;
  bool error;
};

TEST_F(MeshChecks, IndexedGeometryMustBeHiddenOrExempt) {
  // Wedged geometry passes at once. Indexed geometry is an error for CInstance, CGun, an empty
  // class or none, but not for CDoor. A '$' name exempts it, as does a Bool "Visible" of false (an
  // Int 0 does not count) or a value "Mesh" of either kind tried. The occluder texture exempts it
  // without regard to case, but it must be the sole texture and have something in front of its
  // name: "xSOCCLUDET2.BMP" passes, while "SOccludet2.bmp" alone does not.
  const VisibilityCase cases[] = {
      {"Wall", "CInstance", MeshFormatIndexed, Extra::None, {}, true},
      {"Wall", "CGun", MeshFormatIndexed, Extra::None, {}, true},
      {"Wall", nullptr, MeshFormatIndexed, Extra::None, {}, true},
      {"Wall", "", MeshFormatIndexed, Extra::None, {}, true},
      {"Wall", "CInstance", MeshFormatWedged, Extra::None, {}, false},
      {"Wall", "CDoor", MeshFormatIndexed, Extra::None, {}, false},
      {"$Rock", "CInstance", MeshFormatIndexed, Extra::None, {}, false},
      {"Wall", "CInstance", MeshFormatIndexed, Extra::VisibleFalse, {}, false},
      {"Wall", "CInstance", MeshFormatIndexed, Extra::VisibleTrue, {}, true},
      {"Wall", "CInstance", MeshFormatIndexed, Extra::VisibleIntZero, {}, true},
      {"Wall", "CInstance", MeshFormatIndexed, Extra::MeshString, {}, false},
      {"Wall", "CInstance", MeshFormatIndexed, Extra::MeshInt, {}, false},
      {"Wall", nullptr, MeshFormatIndexed, Extra::NoGroup, {"a.bmp", "b.bmp"}, true},
      {"Wall", nullptr, MeshFormatIndexed, Extra::NoGroup, {"C:\\textures\\occluders\\soccludet2.bmp"}, false},
      {"Wall", "CInstance", MeshFormatIndexed, Extra::None, {"xSOCCLUDET2.BMP"}, false},
      {"Wall", "CInstance", MeshFormatIndexed, Extra::None, {"SOccludet2.bmp"}, true},
      {"Wall", "CInstance", MeshFormatIndexed, Extra::None, {"xSOccludet2.bmp", "xSOccludet2.bmp"}, true},
  };
  int number = 0;
  for (const auto& c : cases) {
    ++number;
    std::vector<PidEntry> entries;
    for (const char* texture : c.textures) entries.push_back(Entry(KeyOf(texture)));
    LevelPaths paths = WithPid(entries);
    Level level;
    AddRequiredObjects(level);
    Mesh& mesh = AddMesh(level, c.name);
    mesh.format = c.format;
    for (const char* texture : c.textures) mesh.materials.push_back(Material{texture, "", ""});
    // NoGroup leaves the mesh without values altogether, which is not the same as a group that
    // merely lacks "Class"; the rule has to cope with both.
    if (c.extra != Extra::NoGroup) {
      Value& group = Group(mesh);
      // A null class name leaves "Class" out, while an empty one adds it with no text. Both are
      // expected to be errors.
      if (c.className) AddString(group, "Class", c.className);
      if (c.extra == Extra::VisibleFalse) AddBool(group, "Visible", false);
      if (c.extra == Extra::VisibleTrue) AddBool(group, "Visible", true);
      if (c.extra == Extra::VisibleIntZero) AddInt(group, "Visible", 0);
      if (c.extra == Extra::MeshString) AddString(group, "Mesh", "Sky");
      if (c.extra == Extra::MeshInt) AddInt(group, "Mesh", 3);
    }
    // Named after its mesh, so the naming rule for instances stays silent, also for "$Rock".
    AddInstance(level, std::string(c.name) + "-00", &mesh);
    std::vector<std::string> meshLines;
    if (c.error)
      meshLines.push_back(std::string("ERROR: Type1 geometry \"") + c.name +
                          "\" can't be visible (make it a '$' object or set \"bool Visible = false\")");
    std::vector<std::string> valueLines;
    if (c.extra == Extra::MeshString || c.extra == Extra::MeshInt) {
      // "Mesh" is not a rule of these classes; as a reference it names an instance.
      if (c.extra == Extra::MeshString)
        valueLines.push_back("WARNING: Missing instance \"Sky\", used in \"Wall\", value Mesh");
    }
    // The same three lines are expected in every case, whether it has no texture, one or two.
    std::vector<std::string> pidLines = {"  Verifying PID...",
                                         "    Used 0.0MB of 0.0MB available primary texture space",
                                         "    Used 0 of 98 available palettes"};
    // Most cases are called "Wall", so a failure is identified by its number, counted from 1.
    EXPECT_EQ(VerifyThroughGrf(level, paths), Expected(paths, {}, meshLines, valueLines, pidLines))
        << "case " << number;
  }
}

TEST_F(MeshChecks, TerrainObjectsNeedEveryTexture) {
  struct Case {
    std::vector<const char*> textures;
    bool warning;
  };
  // No texture at all and one empty name among others both earn the warning, once per mesh; one or
  // two named textures do not.
  const Case cases[] = {{{}, true}, {{"ground.bmp", ""}, true}, {{"ground.bmp"}, false}, {{"a.bmp", "b.bmp"}, false}};
  for (const auto& c : cases) {
    std::vector<PidEntry> entries;
    for (const char* texture : c.textures)
      if (*texture) entries.push_back(Entry(KeyOf(texture)));
    LevelPaths paths = WithPid(entries);
    Level level;
    AddRequiredObjects(level);
    Mesh& hill = AddObject(level, "Hill", "CTerrainObj");
    AddInt(Group(hill), "Height", 3);
    for (const char* texture : c.textures) hill.materials.push_back(Material{texture, "", ""});
    // Points the first face at the last material, so index 0 or 1 stays in range. Without
    // materials the step is skipped: 0 - 1 would wrap to 0xFFFFFFFF, which counts as an invalid
    // index.
    if (!hill.materials.empty()) hill.faces[0].material = uint32_t(hill.materials.size() - 1);
    // Gives the meshes their instances, so that no line about an unused mesh is added to the
    // expected ones.
    PlaceEveryMesh(level);
    std::vector<std::string> meshLines;
    if (c.warning) meshLines.push_back("WARNING: CTerrainObj \"Hill\" is missing some textures");
    EXPECT_EQ(VerifyThroughGrf(level, paths), Expected(paths, {}, meshLines, {})) << c.textures.size();
  }
}

// Having no vertices does not cut the checks short: the triangles are counted as well, and their
// line comes second.
TEST_F(MeshChecks, EmptyMeshGetsBothCountWarnings) {
  LevelPaths paths = WithPid();
  Level level;
  AddRequiredObjects(level);
  Mesh& empty = AddMesh(level, "Empty");
  empty.vertices.clear();
  empty.faces.clear();
  PlaceEveryMesh(level);
  EXPECT_EQ(VerifyThroughGrf(level, paths),
            Expected(paths, {}, {"WARNING: 0 vertices in mesh Empty", "WARNING: 0 triangles in mesh Empty"}, {}));
}

// The limit is 5000 for vertices and for triangles alike: $Big has one more of each and is
// reported, $Limit has exactly that many and is not. The '$' in the names keeps the visibility
// rule for indexed geometry out of the result.
TEST_F(MeshChecks, LargeMeshesAreSuspicious) {
  LevelPaths paths = WithPid();
  Level level;
  AddRequiredObjects(level);
  Mesh& big = AddMesh(level, "$Big");
  big.format = MeshFormatIndexed;
  big.vertices.resize(5001);
  big.faces.resize(5001);
  // Face i joins vertices 0, 1 and i, except that face 0 uses 2 so as not to repeat vertex 0. That
  // leaves face 1, with corners 0, 1, 1, as the one degenerate triangle. The last face uses index
  // 5000, the highest valid one among 5001 vertices.
  for (uint32_t i = 0; i < 5001; ++i) big.faces[i].v[0] = 0, big.faces[i].v[1] = 1, big.faces[i].v[2] = i == 0 ? 2 : i;
  big.faces[0].material = 0;
  Mesh& limit = AddMesh(level, "$Limit");
  limit.format = MeshFormatIndexed;
  limit.vertices.resize(5000);
  // Copies of the face 0, 1, 2, which is valid, so nothing but the count is put to the test.
  limit.faces.assign(5000, big.faces[0]);
  PlaceEveryMesh(level);
  EXPECT_EQ(VerifyThroughGrf(level, paths),
            Expected(paths, {},
                     {"WARNING: 5001 vertices in mesh $Big", "WARNING: 5001 triangles in mesh $Big",
                      "ERROR: 1 degenerate triangles in mesh $Big"},
                     {}));
}

// Faces are counted, not corners. The second, third and fourth added have an invalid index, which
// makes 3, although the fourth has two bad corners. The first and the fourth repeat a corner,
// which makes 2, so a face can count under both kinds.
TEST_F(MeshChecks, BadFacesAreCountedPerKind) {
  LevelPaths paths = WithPid();
  Level level;
  AddRequiredObjects(level);
  Mesh& bad = AddMesh(level, "$Bad");
  bad.format = MeshFormatIndexed;
  Face face;
  auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
    face.v[0] = a, face.v[1] = b, face.v[2] = c;
    bad.faces.push_back(face);
  };
  add(0, 0, 1);            // degenerate only
  add(0, 1, 3);            // past the vertices
  // The largest unsigned number, which is -1 when read as signed, must count as invalid like any
  // other index past the end.
  add(0xFFFFFFFF, 1, 2);   // negative
  add(3, 3, 1);            // both at once
  PlaceEveryMesh(level);
  EXPECT_EQ(VerifyThroughGrf(level, paths),
            Expected(paths, {},
                     {"ERROR: 3 invalid vertex indices in mesh $Bad", "ERROR: 2 degenerate triangles in mesh $Bad"},
                     {}));
}

// An index has to be below the number of materials, with one exception: a mesh without materials
// may use 0. So index 1 is valid with two materials and invalid with one or none, and 0xFFFFFFFF
// is invalid with any number tried here.
TEST_F(MeshChecks, MaterialIndicesMustNameAMaterial) {
  struct Case {
    size_t materials;
    uint32_t index;
    bool invalid;
  };
  const Case cases[] = {{0, 0, false}, {0, 1, true}, {1, 0, false}, {1, 1, true},
                        {2, 1, false}, {2, 0xFFFFFFFF, true}, {0, 0xFFFFFFFF, true}};
  for (const auto& c : cases) {
    std::vector<PidEntry> entries = {Entry(KeyOf("t.bmp"))};
    LevelPaths paths = WithPid(entries);
    Level level;
    AddRequiredObjects(level);
    Mesh& box = AddMesh(level, "Box");
    // The materials share one texture, so the single PID entry above serves them all and their
    // number can vary freely.
    for (size_t i = 0; i < c.materials; ++i) box.materials.push_back(Material{"t.bmp", "", ""});
    box.faces[0].material = c.index;
    PlaceEveryMesh(level);
    std::vector<std::string> meshLines;
    if (c.invalid) meshLines.push_back("ERROR: 1 invalid material indices in mesh Box");
    EXPECT_EQ(VerifyInMemory(level, paths), Expected(paths, {}, meshLines, {})) << c.materials << " " << c.index;
  }
}

}  // namespace
}  // namespace verifytest
