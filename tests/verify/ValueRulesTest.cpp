// The value phase: the rules of each class, the references values make to
// instances, meshes and PID textures, and the classes a level needs once.
#include <functional>

#include "VerifyScenario.h"

namespace verifytest {
namespace {

// Fixture that narrows a whole run to the value phase. The tests with tables go through
// ValueLines, one level per row; tests that need several objects build their own level and compare
// all of the output.
class ValueRules : public VerifyTest {
 protected:
  // A level with the required objects (but the class under test) and the
  // object "Obj" of `className` (no "Class" value when null), placed once,
  // its group filled by `fill`; verified through the GRF with a PID of
  // `entries`. Returns the value phase's lines only, after checking the rest.
  std::vector<std::string> ValueLines(const char* className, const std::function<void(Value&)>& fill,
                                      std::vector<PidEntry> entries = {}) {
    Level level;
    // The class under test is left out of the required objects because Obj supplies it. Otherwise
    // a Player or TerrainPlacement row would end with a line about multiple classes.
    AddRequiredObjects(level, className ? className : "");
    Mesh& object = AddMesh(level, "Obj");
    if (className && std::string(className) == "CTerrainObj") {
      // A textured terrain object, so that only its values are in question.
      object.materials.push_back(Material{"ground.bmp", "", ""});
      // The vector is this call's own copy. The entry must be in it before WithPid writes the
      // file, or the PID phase would report ground.bmp as missing.
      entries.push_back(Entry(KeyOf("ground.bmp")));
    }
    LevelPaths paths = WithPid(entries);
    Value& group = Group(object);
    if (className) AddString(group, "Class", className);
    fill(group);
    PlaceEveryMesh(level);
    std::vector<std::string> lines = VerifyThroughGrf(level, paths);
    // Everything up to the value heading and from the PID heading on is the
    // same for every case.
    auto values = std::find(lines.begin(), lines.end(), "  Verifying values...");
    auto pid = std::find(lines.begin(), lines.end(), "  Verifying PID...");
    EXPECT_TRUE(values != lines.end() && pid != lines.end());
    // The checks above do not end the function. This return keeps the ranges below from running
    // past the end or backwards; the caller then gets the whole output, which helps in reading the
    // failure.
    if (values == lines.end() || pid == lines.end() || pid < values) return lines;
    std::vector<std::string> before(lines.begin(), values + 1), after(pid, lines.end());
    EXPECT_EQ(before, Join({Banner(paths), {"  Verifying instances...", "  Verifying meshes...", "  Verifying values..."}}));
    // Three summary lines and the closing line. One more would mean that the texture phase had
    // something to say about the level.
    EXPECT_EQ(after.size(), 4u);
    return std::vector<std::string>(values + 1, pid);
  }
};

// Adds values A00, A01 and so on, all naming one target. The default is a name that the required
// objects provide both as an instance and as a mesh, so these joints bring no lines of their own.
void Joints(Value& group, int count, const char* target = "Joint") {
  char name[8];
  for (int i = 0; i < count; ++i) {
    // Two digits with leading zeros, so 13 joints run from A00 to A12. Such a name takes 4 of the
    // 8 bytes with its terminator.
    std::snprintf(name, sizeof name, "A%02d", i);
    AddString(group, name, target);
  }
}

// The three values a Player needs exactly once besides its joints. Their targets exist in the
// level, so a row that uses this shows only the fault it adds itself.
void PlayerParts(Value& group) {
  AddString(group, "Body", "Torso");
  AddString(group, "Foot", "Boot");
  AddString(group, "Hand", "Glove");
}

// The entries come last so that a row can leave them out; its PID then has none, except the one
// ValueLines adds for a CTerrainObj.
struct RuleCase {
  const char* label;
  const char* className;
  std::function<void(Value&)> fill;
  std::vector<std::string> lines;
  std::vector<PidEntry> entries;
};

TEST_F(ValueRules, RulesOfEachClass) {
  const uint32_t walk = KeyOf("Map\\lvl\\walk.bmp");
  const uint32_t fireHalf = KeyOf("Map\\lvl\\fire.bmp", "", 0.5f);
  // A value of the wrong type still counts as present, so it brings a type error and no error
  // about its number. A name that does not exist gives two lines: a warning from the search for
  // instances and then an error from the class rule, which wants a mesh. The message for joints
  // shows the pattern A%02d itself, once, whether there are 12 or 14.
  const std::vector<RuleCase> cases = {
      {"placement with its file", "TerrainPlacement", [](Value& g) { AddString(g, "File", "a.wtd"); }, {}},
      {"placement without file", "TerrainPlacement", [](Value&) {},
       {"ERROR: Value 'File' must occur at exactly once in TerrainPlacement \"Obj\"."}},
      {"placement with two files", "TerrainPlacement",
       [](Value& g) { AddString(g, "File", "a.wtd"), AddString(g, "File", "b.wtd"); },
       {"ERROR: Value 'File' must occur at exactly once in TerrainPlacement \"Obj\"."}},
      {"placement file of the wrong type", "TerrainPlacement", [](Value& g) { AddInt(g, "File", 1); },
       {"ERROR: Unexpected type for value 'File' in TerrainPlacement \"Obj\""}},
      {"animal complete", "CAnimal",
       [](Value& g) {
         // Head, Body and Tail are required, while Mesh, Physics and DetailShadow may be absent:
         // the next row has none of these and gets errors for Head and Tail only.
         AddString(g, "Head", "Joint"), AddString(g, "Body", "Torso"), AddString(g, "Tail", "Boot");
         AddString(g, "Mesh", "Glove"), AddString(g, "Physics", "Joint"), AddString(g, "DetailShadow", "Torso");
       },
       {}},
      {"animal without head and tail", "CAnimal", [](Value& g) { AddString(g, "Body", "Torso"); },
       {"ERROR: Value 'Head' must occur at exactly once in CAnimal \"Obj\".",
        "ERROR: Value 'Tail' must occur at exactly once in CAnimal \"Obj\"."}},
      {"animal with two shadows and two meshes", "CAnimal",
       [](Value& g) {
         // The repeated values do not stand side by side, so they have to be counted over the
         // whole group. Too many of an optional value is a warning, unlike a required value, where
         // a wrong number is an error.
         AddString(g, "Head", "Joint"), AddString(g, "Body", "Torso"), AddString(g, "Tail", "Boot");
         AddString(g, "DetailShadow", "Torso"), AddString(g, "Mesh", "Glove"), AddString(g, "DetailShadow", "Boot");
         AddString(g, "Mesh", "Glove");
       },
       {"WARNING: Value 'DetailShadow' can occur at most once in CAnimal \"Obj\".",
        "WARNING: Value 'Mesh' can occur at most once in CAnimal \"Obj\"."}},
      {"animal head of the wrong type still counts", "CAnimal",
       [](Value& g) { AddInt(g, "Head", 4), AddString(g, "Body", "Torso"), AddString(g, "Tail", "Boot"); },
       {"ERROR: Unexpected type for value 'Head' in CAnimal \"Obj\""}},
      {"animal naming a missing mesh", "CAnimal",
       [](Value& g) { AddString(g, "Head", "Nowhere"), AddString(g, "Body", "Torso"), AddString(g, "Tail", "Boot"); },
       {"WARNING: Missing instance \"Nowhere\", used in \"Obj\", value Head",
        "ERROR: Missing mesh \"Nowhere\", used in CAnimal \"Obj\", value Head"}},
      {"player complete", "Player", [](Value& g) { Joints(g, 13), PlayerParts(g); }, {}},
      {"player with twelve joints", "Player", [](Value& g) { Joints(g, 12), PlayerParts(g); },
       {"ERROR: Value 'A%02d' must occur at exactly 13 times in Player \"Obj\"."}},
      {"player with fourteen joints", "Player", [](Value& g) { Joints(g, 14), PlayerParts(g); },
       {"ERROR: Value 'A%02d' must occur at exactly 13 times in Player \"Obj\"."}},
      {"player without parts", "Player", [](Value& g) { Joints(g, 13); },
       {"ERROR: Value 'Body' must occur at exactly once in Player \"Obj\".",
        "ERROR: Value 'Foot' must occur at exactly once in Player \"Obj\".",
        "ERROR: Value 'Hand' must occur at exactly once in Player \"Obj\"."}},
      {"player joint naming a missing mesh", "Player",
       [](Value& g) { Joints(g, 12), AddString(g, "A12", "Elbow"), PlayerParts(g); },
       {"WARNING: Missing instance \"Elbow\", used in \"Obj\", value A12",
        "ERROR: Missing mesh \"Elbow\", used in Player \"Obj\", value A12"}},
      {"player animation missing from the PID", "Player",
       [](Value& g) { Joints(g, 13), PlayerParts(g), AddString(g, "Anim00", "run.bmp"); },
       {"ERROR: PID is missing texture \"Map\\lvl\\run.bmp\", used in Player \"Obj\", value Anim00"}},
      {"player animation in the PID", "Player",
       [](Value& g) { Joints(g, 13), PlayerParts(g), AddString(g, "Anim00", "walk.bmp"); },
       {},
       {Entry(walk)}},
      {"instance animations keyed with the diffuse factor", "CInstance",
       [](Value& g) { AddFloat(g, "Diffuse", 0.5f), AddString(g, "Anim01", "fire.bmp"), AddString(g, "Anim2", "walk.bmp"); },
       {"ERROR: PID is missing texture \"Map\\lvl\\walk.bmp\", used in CInstance \"Obj\", value Anim2"},
       {Entry(walk), Entry(fireHalf)}},
      {"instance animation of the wrong type", "CInstance", [](Value& g) { AddInt(g, "Anim00", 1); },
       {"ERROR: Unexpected type for value 'Anim00' in CInstance \"Obj\""}},
      {"instance names that are no animations", "CInstance",
       [](Value& g) { AddString(g, "Anim", "x.bmp"), AddString(g, "AnimX", "y.bmp"); },
       {}},
      {"instance details", "CInstance",
       [](Value& g) { AddString(g, "Detail0", "Joint"), AddString(g, "Detail7", "Gone"); },
       {"WARNING: Missing instance \"Gone\", used in \"Obj\", value Detail7",
        "ERROR: Missing mesh \"Gone\", used in CInstance \"Obj\", value Detail7"}},
      {"terrain object with int height", "CTerrainObj", [](Value& g) { AddInt(g, "Height", 2); }, {}},
      {"terrain object with float height", "CTerrainObj", [](Value& g) { AddFloat(g, "Height", 2); },
       {"WARNING: CTerrainObj \"Obj\" must contain a \"int Height\" value or it will may not be rendered."}},
      {"terrain object without height", "CTerrainObj", [](Value&) {},
       {"WARNING: CTerrainObj \"Obj\" must contain a \"int Height\" value or it will may not be rendered."}},
      {"class without rules", "CDoor", [](Value& g) { AddString(g, "File", "x"), AddInt(g, "Head", 1); }, {}},
      {"class that is no string", nullptr, [](Value& g) { AddInt(g, "Class", 5), AddInt(g, "File", 1); }, {}},
  };
  // Each row builds its own level, PID and run, so no row depends on the one before.
  for (const auto& c : cases) {
    EXPECT_EQ(ValueLines(c.className, c.fill, c.entries), c.lines) << c.label;
  }
}

TEST_F(ValueRules, NoPidOnlyNotesTheAnimationTextures) {
  LevelPaths paths = GrfOnly("lvl");
  paths.pid = file("lvl-130.pid");
  // The file exists and its name fits the level, but its content cannot be loaded as a texture
  // directory. The run therefore goes on without a PID and leaves out the PID phase.
  testsupport::WriteText(paths.pid, "not a texture directory");
  Level level;
  AddRequiredObjects(level);
  Mesh& torch = AddObject(level, "Torch", "CInstance");
  AddString(Group(torch), "Anim00", "fire.bmp");
  AddString(Group(torch), "Anim01", "smoke.bmp");
  PlaceEveryMesh(level);
  EXPECT_EQ(VerifyThroughGrf(level, paths),
            Join({Banner(paths),
                  {"  Verifying instances...", "  Verifying meshes...", "  Verifying values...",
                   "NOTE: No PID, couldn't check if texture \"fire.bmp\" exists, used in CInstance \"Torch\", value Anim00",
                   "NOTE: No PID, couldn't check if texture \"smoke.bmp\" exists, used in CInstance \"Torch\", value "
                   "Anim01",
                   "Finished verification."}}));
}

// Like RuleCase but without PID entries, since references to instances do not depend on the PID.
struct ReferenceCase {
  const char* label;
  const char* className;
  std::function<void(Value&)> fill;
  std::vector<std::string> lines;
};

TEST_F(ValueRules, ReferencesToInstances) {
  const std::string missing = "WARNING: Missing instance ";
  // A warning quotes the whole text of the value, not the token that failed, so an expression with
  // two missing names gives the same line twice. What splits a text depends on the value:
  // TriggerActivate is cut at +, Target is not. Names must be those of instances: Sky-00 is found,
  // the mesh name Sky is not. ElementN is exempt only if the bool SoundMaterialN with the same
  // number is true.
  const std::vector<ReferenceCase> cases = {
      {"targets naming the player", "CDoor",
       [](Value& g) {
         // No instance is called Player, yet these four values may name it. The next row shows
         // that Owner may not.
         AddString(g, "Target", "Player"), AddString(g, "ObjectName", "Player");
         AddString(g, "StayNearTarget", "Player"), AddString(g, "Emitter", "Player");
       },
       {}},
      {"other names naming the player", "CDoor", [](Value& g) { AddString(g, "Owner", "Player"); },
       {missing + "\"Player\", used in \"Obj\", value Owner"}},
      {"target naming a missing instance", "CDoor", [](Value& g) { AddString(g, "Target", "Door-01"); },
       {missing + "\"Door-01\", used in \"Obj\", value Target"}},
      {"target naming an instance", "CDoor", [](Value& g) { AddString(g, "Target", "Sky-00"); }, {}},
      {"target naming a mesh only", "CDoor", [](Value& g) { AddString(g, "Target", "Sky"); },
       {missing + "\"Sky\", used in \"Obj\", value Target"}},
      {"empty text", "CDoor", [](Value& g) { AddString(g, "Target", ""); }, {}},
      {"values of other types", "CDoor", [](Value& g) { AddInt(g, "Target", 3), AddFloat(g, "Owner", 1); }, {}},
      {"fire expression", "CDoor", [](Value& g) { AddString(g, "FireExpression", "Sky-00 & Lever-01"); },
       {missing + "\"Sky-00 & Lever-01\", used in \"Obj\", value FireExpression"}},
      {"fire expression with two missing", "CDoor",
       [](Value& g) { AddString(g, "FireExpression", "!Lever-01|Lever-02@Sky-00"); },
       {missing + "\"!Lever-01|Lever-02@Sky-00\", used in \"Obj\", value FireExpression",
        missing + "\"!Lever-01|Lever-02@Sky-00\", used in \"Obj\", value FireExpression"}},
      {"trigger list", "CDoor", [](Value& g) { AddString(g, "TriggerActivate", "+Sky-00++Gone+"); },
       {missing + "\"+Sky-00++Gone+\", used in \"Obj\", value TriggerActivate"}},
      {"plus only splits lists", "CDoor", [](Value& g) { AddString(g, "Target", "Sky-00+Hero-00"); },
       {missing + "\"Sky-00+Hero-00\", used in \"Obj\", value Target"}},
      {"element of a sound material", "CDoor",
       [](Value& g) { AddBool(g, "SoundMaterial1", true), AddString(g, "Element1", "Gone+Sky-00"); }, {}},
      {"element without sound material", "CDoor",
       [](Value& g) { AddBool(g, "SoundMaterial1", false), AddString(g, "Element1", "Gone+Sky-00"); },
       {missing + "\"Gone+Sky-00\", used in \"Obj\", value Element1"}},
      {"second element, first sound material", "CDoor",
       [](Value& g) { AddBool(g, "SoundMaterial1", true), AddString(g, "Element2", "Gone"); },
       {missing + "\"Gone\", used in \"Obj\", value Element2"}},
      {"second element of a sound material", "CDoor",
       [](Value& g) { AddBool(g, "SoundMaterial2", true), AddString(g, "Element2", "Gone"); }, {}},
      {"names that never refer", "CDoor",
       [](Value& g) {
         // All ten values hold the name of a missing instance and none brings a line: it is the
         // value's own name that exempts it, whatever its text.
         for (const char* name : {"AnimX", "ClassName", "EmptyClipSample", "FileName", "LevelName2", "OverlayText",
                                  "RingSample1", "Sample", "SoundMaterial9", "TypeOf"})
           AddString(g, name, "Gone");
       },
       {}},
      {"joint of particles", "CParticles", [](Value& g) { AddString(g, "A05", "Gone"); }, {}},
      {"joint of an AI command", "AI Command", [](Value& g) { AddString(g, "A05", "Gone"); }, {}},
      {"joint without class", nullptr, [](Value& g) { AddString(g, "A05", "Gone"); }, {}},
      {"joint of action type 1", "CDoor", [](Value& g) { AddInt(g, "ActionType", 1), AddString(g, "A05", "Gone"); },
       {}},
      {"joint of action type 2", "CDoor", [](Value& g) { AddInt(g, "ActionType", 2), AddString(g, "A05", "Gone"); },
       {missing + "\"Gone\", used in \"Obj\", value A05"}},
      {"joint of another class", "CDoor", [](Value& g) { AddString(g, "A05", "Gone"); },
       {missing + "\"Gone\", used in \"Obj\", value A05"}},
      {"nested groups", "CDoor",
       [](Value& g) {
         // Each level of nesting adds its name to the path after a dot. The class is not inherited
         // from the group outside: A01 in Inner goes unchecked although Obj is a CDoor, for which
         // a joint would be checked. Target is checked at every depth.
         Value& outer = AddGroup(g, "Outer");
         Value& inner = AddGroup(outer, "Inner");
         AddString(inner, "Target", "Gone");
         AddString(inner, "A01", "Gone");  // the inner group has no class
         AddString(outer, "Target", "Lost");
         AddString(g, "Target", "Missing");
       },
       {missing + "\"Gone\", used in \"Obj.Outer.Inner\", value Target",
        missing + "\"Lost\", used in \"Obj.Outer\", value Target",
        missing + "\"Missing\", used in \"Obj\", value Target"}},
  };
  // No entries are passed, so the PID is empty.
  for (const auto& c : cases) EXPECT_EQ(ValueLines(c.className, c.fill), c.lines) << c.label;
}

TEST_F(ValueRules, PathOfANestedValueStartsAtTheTopGroup) {
  LevelPaths paths = WithPid();
  Level level;
  AddRequiredObjects(level);
  Mesh& outer = AddObject(level, "Outer", "CDoor");
  // The object's own group is the first part of the path, so the value is reported under
  // Outer.Inner.
  AddString(AddGroup(Group(outer), "Inner"), "Target", "Door-01");
  PlaceEveryMesh(level);
  // The last list given to Expected holds the lines of the value phase.
  EXPECT_EQ(VerifyThroughGrf(level, paths),
            Expected(paths, {}, {}, {"WARNING: Missing instance \"Door-01\", used in \"Outer.Inner\", value Target"}));
}

// The value phase goes over the level in stages: references of all objects first, then class
// rules, then the number of objects per class. This is why the warning for Beta comes before the
// errors for Alpha, although Alpha was added first.
TEST_F(ValueRules, EveryReferenceComesBeforeAnyClassRuleAndTheCountsLast) {
  LevelPaths paths = WithPid();
  Level level;
  AddRequiredObjects(level);
  Mesh& alpha = AddObject(level, "Alpha", "CAnimal");
  // Body is set and names an existing mesh, so of the three required values only Head and Tail are
  // reported.
  AddString(Group(alpha), "Body", "Torso");
  AddString(Group(alpha), "Owner", "Nobody");
  Mesh& beta = AddObject(level, "Beta", "CDoor");
  AddString(Group(beta), "Target", "Gone");
  // The required objects already include one CSky, so this makes two and brings the note at the
  // end.
  AddObject(level, "Sky2", "CSky");
  PlaceEveryMesh(level);
  EXPECT_EQ(VerifyThroughGrf(level, paths),
            Expected(paths, {}, {},
                     {"WARNING: Missing instance \"Nobody\", used in \"Alpha\", value Owner",
                      "WARNING: Missing instance \"Gone\", used in \"Beta\", value Target",
                      "ERROR: Value 'Head' must occur at exactly once in CAnimal \"Alpha\".",
                      "ERROR: Value 'Tail' must occur at exactly once in CAnimal \"Alpha\".",
                      "NOTE: Multiple classes CSky found"}));
}

// How many placed objects of each class the level gets, and the lines that must follow.
struct CountCase {
  int skies, placements, players;
  std::vector<std::string> lines;
};

TEST_F(ValueRules, ClassesNeededOnce) {
  // None of a class is an error for all three. More than one is a note for CSky but a warning for
  // the other two. The lines keep the order CSky, TerrainPlacement, Player whatever the numbers
  // are.
  const std::vector<CountCase> cases = {
      {1, 1, 1, {}},
      {0, 0, 0,
       {"ERROR: No class CSky found", "ERROR: No class TerrainPlacement found", "ERROR: No class Player found"}},
      {2, 1, 1, {"NOTE: Multiple classes CSky found"}},
      {1, 3, 1, {"WARNING: Multiple classes TerrainPlacement found"}},
      {1, 1, 2, {"WARNING: Multiple classes Player found"}},
      {2, 2, 2,
       {"NOTE: Multiple classes CSky found", "WARNING: Multiple classes TerrainPlacement found",
        "WARNING: Multiple classes Player found"}},
  };
  for (const auto& c : cases) {
    LevelPaths paths = WithPid();
    Level level;
    // The required objects are not used here, because they would add to the numbers under test.
    // Part stands in for what they provide: its instance has the same name as its mesh, so one
    // name satisfies both the search for instances and the one for meshes.
    AddInstance(level, "Part", &AddMesh(level, "Part"));
    for (int i = 0; i < c.skies; ++i) AddObject(level, "Sky" + std::to_string(i), "CSky");
    for (int i = 0; i < c.placements; ++i) {
      Mesh& ground = AddObject(level, "Ground" + std::to_string(i), "TerrainPlacement");
      // Without a File each placement would add a rule error to the lines about numbers.
      AddString(Group(ground), "File", "g.wtd");
    }
    for (int i = 0; i < c.players; ++i) {
      Mesh& hero = AddObject(level, "Hero" + std::to_string(i), "Player");
      // Thirteen joints and the three parts make every player complete, so only the number of
      // players can bring a line.
      Joints(Group(hero), 13, "Part");
      AddString(Group(hero), "Body", "Part");
      AddString(Group(hero), "Foot", "Part");
      AddString(Group(hero), "Hand", "Part");
    }
    // In the row with no objects Part is the only mesh, so the next step must check the size
    // before it takes index 1. In the other rows that index is the first sky, which gets a second
    // instance and must still count as one.
    PlaceEveryMesh(level);
    // Many placements of one mesh count once; an unplaced mesh not at all.
    if (level.meshes.size() > 1) AddInstance(level, level.meshes[1]->name + "-01", level.meshes[1].get());
    // Added after the placing, so it has no instance. The row 0, 0, 0 still expects the error that
    // no CSky was found, and the row 1, 1, 1 expects no note about several.
    AddObject(level, "SpareSky", "CSky");
    std::vector<std::string> meshLines = {"Mesh SpareSky is not used"};
    EXPECT_EQ(VerifyThroughGrf(level, paths), Expected(paths, {}, meshLines, c.lines))
        << c.skies << " " << c.placements << " " << c.players;
  }
}

}  // namespace
}  // namespace verifytest
