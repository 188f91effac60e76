/*
 * Checks the level model in memory, without reading or writing a file. A Level owns its meshes and
 * instances in two lists whose slots may be empty, and an instance refers to a mesh of the first
 * list without owning it. Lookups by name go either through the Level itself or through a
 * LevelIndex built from it, which has to be rebuilt once the lists change. Each test builds its
 * own objects, so none depends on another having run.
 */
#include <gtest/gtest.h>

#include "level/Level.h"

TEST(LevelModel, NewAndClearedMeshHaveTheInitialValues) {
  Mesh mesh("Tree");
  // The first pass looks at a new mesh, the second at one that was filled and then cleared, and
  // both must meet the same expectations. Just the name differs, "Tree" against empty.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) {
      EXPECT_EQ(mesh.name, "Tree");
    }
    if (pass == 1) {
      mesh.values = std::make_unique<Value>(ValueKind::Group, "Tree");
      mesh.faces.resize(2);
      mesh.vertices.resize(3);
      mesh.uvs.resize(1);
      mesh.normals.resize(3);
      mesh.materials.resize(1);
      mesh.headerVector = Vector3(1, 2, 3);
      mesh.SetHeaderBytes(4, 5, 6);
      mesh.importScale = 8;
      mesh.rawGeometry = {1, 2};
      mesh.rawMapping = {3};
      mesh.materialTrailer[5] = 7;
      mesh.sectionId = 0x80000004u;
      // Each member is moved off its initial value before Clear; one left alone would pass the
      // checks even if Clear forgot it. A member added to Mesh needs a line here and a check
      // below.
      mesh.format = MeshFormatIndexed;
      mesh.Clear();
      EXPECT_EQ(mesh.name, "");
    }
    EXPECT_EQ(mesh.format, MeshFormatWedged);
    EXPECT_EQ(mesh.importScale, 1.0f);
    EXPECT_EQ(mesh.sectionId, 0xFFFFFFFFu);
    EXPECT_FALSE(mesh.values);
    EXPECT_TRUE(mesh.faces.empty() && mesh.vertices.empty() && mesh.uvs.empty() && mesh.normals.empty());
    EXPECT_TRUE(mesh.materials.empty() && mesh.rawGeometry.empty() && mesh.rawMapping.empty());
    EXPECT_EQ(mesh.headerVector.x, 0.0f);
    EXPECT_EQ(mesh.headerVector.z, 0.0f);
    EXPECT_EQ(mesh.headerBytes[0] + mesh.headerBytes[1] + mesh.headerBytes[2], 0);
    for (uint8_t b : mesh.materialTrailer) EXPECT_EQ(b, 0);
  }
}

TEST(LevelModel, HeaderBytesAreSetInTheOrderC0C1C2) {
  Mesh mesh;
  mesh.SetHeaderBytes(10, 20, 30);
  EXPECT_EQ(mesh.headerBytes[0], 10);
  EXPECT_EQ(mesh.headerBytes[1], 20);
  EXPECT_EQ(mesh.headerBytes[2], 30);
}

TEST(LevelModel, NewFaceHasMaterialZeroAndAttributeFour) {
  Face face;
  EXPECT_EQ(face.material, 0u);
  EXPECT_EQ(face.attribute, 4u);
}

TEST(LevelModel, ClearSkipsEmptySlotsAndDestroysSharedMeshOnce) {
  Level level;
  level.meshes.push_back(std::make_unique<Mesh>("Tree"));
  level.meshes.push_back(std::make_unique<Mesh>("Bush"));
  Mesh* tree = level.meshes[0].get();
  for (const char* name : {"Tree-00", "Tree-01"}) {
    auto instance = std::make_unique<Instance>();
    instance->name = name;
    // Both instances point at one mesh that the list of meshes owns, so clearing must not destroy
    // it once per instance.
    instance->mesh = tree;
    level.instances.push_back(std::move(instance));
  }
  level.instances.emplace_back();  // an empty slot
  // Three slots, of which the empty one is not counted.
  EXPECT_EQ(level.instanceCount(), 2u);
  level.Clear();
  EXPECT_TRUE(level.instances.empty());
  EXPECT_TRUE(level.meshes.empty());
  level.Clear();  // clearing twice is harmless
}

TEST(LevelModel, ClassNameIsTheStringValueClass) {
  Mesh mesh("Gun");
  EXPECT_EQ(mesh.className(), "");
  mesh.values = std::make_unique<Value>(ValueKind::Group, "Gun");
  // The value exists now but is an integer, which must read as no class rather than be converted.
  mesh.values->setInt("Class", 3);
  EXPECT_EQ(mesh.className(), "");  // not a string
  mesh.values->child("Class").makeString("CGun");
  EXPECT_EQ(mesh.className(), "CGun");
}

TEST(LevelModel, LookupsByNameFindTheFirstMatchInListOrder) {
  Level level;
  for (const char* name : {"A", "B", "A", "C"}) level.meshes.push_back(std::make_unique<Mesh>(name));
  // The empty slot at the front shifts the instances: positions are those in the list, empty slots
  // included, so "x" is found at 1 and "y" at 2.
  level.instances.emplace_back();
  for (const char* name : {"x", "y", "x"}) {
    auto instance = std::make_unique<Instance>();
    instance->name = name;
    level.instances.push_back(std::move(instance));
  }
  LevelIndex index(level);
  EXPECT_EQ(index.mesh("A"), level.meshes[0].get());
  EXPECT_EQ(index.meshPosition("A"), 0);
  EXPECT_EQ(index.meshPosition("C"), 3);
  EXPECT_EQ(index.mesh("D"), nullptr);
  EXPECT_EQ(index.mesh("a"), nullptr);  // case-sensitive
  EXPECT_EQ(index.instance("x"), level.instances[1].get());
  EXPECT_EQ(index.instancePosition("y"), 2);
  EXPECT_EQ(level.findMesh("A"), level.meshes[0].get());
  EXPECT_EQ(level.findInstance("x"), level.instances[1].get());
  EXPECT_EQ(level.findInstance("z"), nullptr);

  // After the lists change the index is rebuilt; a stale position is never
  // followed past the end of a list.
  level.meshes.erase(level.meshes.begin());
  // The list A, B, A, C lost its first entry and is now cut to B alone, while the index still
  // remembers position 3 for "C". That lies past the end and must give -1.
  level.meshes.resize(1);
  EXPECT_EQ(index.meshPosition("C"), -1);
  index.rebuild(level);
  EXPECT_EQ(index.mesh("B"), level.meshes[0].get());
  EXPECT_EQ(index.mesh("A"), nullptr);
}
