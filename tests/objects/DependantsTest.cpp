// The closures over instances (references, joints, magnets) and meshes.
#include <gtest/gtest.h>

#include <set>

#include "ObjectTestLevels.h"
#include "objects/Objects.h"

using namespace objecttest;

namespace {

// Comparing names in a sorted set makes the tests independent of the order of the pointers in the
// InstanceSet. Two instances of the same name would count as one here.
std::set<std::string> Names(const InstanceSet& set) {
  std::set<std::string> names;
  for (const Instance* instance : set) names.insert(instance->name);
  return names;
}

// The names of what the closure of one instance collects into an empty set.
std::set<std::string> DependantsOf(const Level& level, Instance* instance) {
  InstanceSet set;
  CollectInstanceDependants(set, level, instance);
  return Names(set);
}

// The start is not put into the set for its own sake: Door-00 is expected only because the lever
// refers back to it. The lever's other string matches no instance and adds nothing.
TEST(CollectInstanceDependants, ReferencesEndAtCycles) {
  Level level;
  Instance& door = AddObject(level, "Door");
  Instance& lever = AddObject(level, "Lever");
  AddString(*door.mesh, "Target", "Lever-00");
  AddString(*lever.mesh, "Target", "Door-00");
  AddString(*lever.mesh, "Sound", "NoSuchObject-00");
  AddObject(level, "Bystander");
  EXPECT_EQ(DependantsOf(level, &door), (std::set<std::string>{"Door-00", "Lever-00"}));
}

TEST(CollectInstanceDependants, NamesThatMatchNothingAddNothing) {
  Level level;
  Instance& door = AddObject(level, "Door");
  AddString(*door.mesh, "Target", "Nothing-00");
  AddInt(*door.mesh, "Lever-00", 3);  // not a string: no reference
  AddObject(level, "Lever");
  InstanceSet set;
  CollectInstanceDependants(set, level, &door);
  EXPECT_TRUE(set.empty());
  Instance loose;  // no mesh
  CollectInstanceDependants(set, level, &loose);
  EXPECT_TRUE(set.empty());
}

TEST(CollectInstanceDependants, JointsByMeshNamePrefix) {
  Level level;
  Instance& raptor = AddObject(level, "Raptor");
  // Two joints are expected although the value says 12, so the number need not agree with the
  // joints present.
  AddInt(*raptor.mesh, "NumJoints", 12);
  Mesh& joint = AddMesh(level, "Joint");
  AddString(joint, "Target", "Far-00");  // joints get no closure of their own
  AddInstance(level, "$JRaptorNeck-00", &joint);
  AddInstance(level, "$JRaptorTail-00", &joint);
  // Shares only "$JRapto" with the others and differs at the last letter of "Raptor", so a
  // comparison that stopped one letter early would collect it.
  AddInstance(level, "$JRaptoZ-00", &joint);
  // Exists so that following the joint's Target would show up as an extra name in the result.
  AddObject(level, "Far");
  EXPECT_EQ(DependantsOf(level, &raptor), (std::set<std::string>{"$JRaptorNeck-00", "$JRaptorTail-00"}));
}

TEST(CollectInstanceDependants, MagnetsOfMasterAndSlave) {
  Level level;
  Instance& crate = AddObject(level, "Crate");
  Instance& rope = AddObject(level, "Rope");
  Instance& other = AddObject(level, "Other");
  // An object without a value group has no dependants at all.
  for (Instance* object : {&crate, &rope, &other}) AddInt(*object->mesh, "Weight", 1);
  Instance& magnet = AddObject(level, "Magnet", "CMagnet");
  // The link is found backwards: the crate holds no string naming the magnet. Starting at the
  // crate must not give Rope-00 either, so the magnet's own strings are not followed.
  AddString(*magnet.mesh, "MasterObject", "Crate-00");
  AddString(*magnet.mesh, "SlaveObject", "Rope-00");
  // Names the crate just as the magnet does; its class CHook is what keeps it out of the expected
  // set.
  Instance& notMagnet = AddObject(level, "Hook", "CHook");
  AddString(*notMagnet.mesh, "MasterObject", "Crate-00");
  struct Case {
    Instance* start;
    std::set<std::string> expected;
  } cases[] = {{&crate, {"Magnet-00"}}, {&rope, {"Magnet-00"}}, {&other, {}}};
  for (const Case& c : cases) EXPECT_EQ(DependantsOf(level, c.start), c.expected) << c.start->name;
}

TEST(CollectInstanceDependants, LongReferenceChainsDoNotExhaustTheStack) {
  Level level;
  const int count = 200000;
  for (int i = 0; i < count; ++i) {
    Instance& link = AddObject(level, "Link" + std::to_string(i));
    // The last link names Link200000-00, which does not exist, so the chain ends there.
    AddString(*link.mesh, "Next", "Link" + std::to_string(i + 1) + "-00");
  }
  InstanceSet set;
  CollectInstanceDependants(set, level, level.instances[0].get());
  // Link0-00 is the start and no link names it, which leaves 199999 of the 200000.
  EXPECT_EQ(set.size(), size_t(count - 1));
}

TEST(CollectMeshReferences, FollowsStringsToMeshes) {
  Level level;
  // Gun leads to Rock, and Rock to Pebble and back to Gun, so the start is collected through the
  // cycle. The strings here are plain mesh names, without the "-00" of instances.
  Mesh& gun = AddMesh(level, "Gun", "CGun");
  AddString(gun, "Mesh", "Rock");
  Mesh& rock = AddMesh(level, "Rock");
  AddString(rock, "Part", "Pebble");
  AddString(rock, "Back", "Gun");
  AddMesh(level, "Pebble");
  AddMesh(level, "Unrelated");
  MeshSet set;
  CollectMeshReferences(set, level, &gun);
  std::set<std::string> names;
  for (const Mesh* mesh : set) names.insert(mesh->name);
  EXPECT_EQ(names, (std::set<std::string>{"Rock", "Pebble", "Gun"}));
}

TEST(StringValueEquals, FirstValueOfTheNameMustBeThatString) {
  Mesh mesh("M");
  // The integer has to be added before the string of the same name: the lookup stops at it, and
  // "one" behind it does not count.
  AddInt(mesh, "Count", 1);
  AddString(mesh, "Count", "one");
  AddString(mesh, "Name", "Crate-00");
  EXPECT_TRUE(StringValueEquals(mesh.values.get(), "Name", "Crate-00"));
  EXPECT_FALSE(StringValueEquals(mesh.values.get(), "Name", "crate-00"));
  EXPECT_FALSE(StringValueEquals(mesh.values.get(), "Count", "one"));
  EXPECT_FALSE(StringValueEquals(nullptr, "Name", "Crate-00"));
}

}  // namespace
