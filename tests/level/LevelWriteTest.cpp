/*
 * Checks, byte by byte, the files that WriteLevel and WriteSceneFile produce. A test builds a
 * Level in memory and passes it to the fixture's Write, which also checks the progress messages
 * and returns the file's bytes. Small files are compared whole with words put together by hand;
 * for larger ones SectionBytes cuts out a section, and U and F read words and floats at fixed
 * offsets. Those offsets follow from the element counts of the mesh, so a change to a test mesh
 * moves them. Section numbers follow the order of writing: header, region, the sections of each
 * mesh, then the value table.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "LevelTestFiles.h"
#include "TestSupport.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "level/LevelFile.h"

using namespace leveltest;
using testsupport::FileTest;
using testsupport::ReadBytes;

namespace {

// The default name is fixed so that a test can open the same file again through file("out.grf"),
// as the test with the left-out instances does.
class LevelWrite : public FileTest {
 protected:
  // Writes the level, checks the progress lines, returns the file's bytes.
  std::vector<uint8_t> Write(Level& level, const std::string& name = "out.grf") {
    std::string path = file(name);
    MessageRecorder said;
    const Status ok = WriteLevel(level, path, said);
    // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns
    // void. After a failed write the function therefore goes on to read the file.
    EXPECT_TRUE(Succeeded(ok));
    // The text of all channels equals that of the output channel, which means that nothing was
    // said on any other channel.
    EXPECT_EQ(said.All(), said.Text(MessageChannel::kOutput));
    EXPECT_EQ(said.Text(MessageChannel::kOutput),
              "Saving: '" + path + "'\nWriting name table\nWriting meshes\nWriting values\nWriting instances\n");
    return ReadBytes(path);
  }
};

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Both helpers take a byte offset, not an element index, and check no bounds. That is why the
// tests assert the size of a section before they read it.
float F(const std::vector<uint8_t>& bytes, size_t at) { return LoadF32(bytes.data() + at); }
uint32_t U(const std::vector<uint8_t>& bytes, size_t at) { return LoadU32(bytes.data() + at); }

}  // namespace

TEST_F(LevelWrite, EmptyLevelIs262BytesWithTheDocumentedLayout) {
  Level level;
  std::vector<uint8_t> bytes = Write(level);
  ASSERT_EQ(bytes.size(), 262u);
  // Three sections put the data at 48 + 3 * 32 = 144. Section sizes 8, 8 and 38 put the name table
  // at 198, and its entries of 20, 20 and 24 bytes make 64, which ends the file at 262.
  std::vector<uint8_t> expected = Words({0x0ACEBABE, 262, 3, 3, 64, 198, 0, 12, 10, 0, 0, 0});
  Append(expected, Words({0xA00000, 0, 144, 8, 0, 0, 0x1, 0x80000000}));
  Append(expected, Words({0xA00001, 0, 152, 8, 0, 0, 0x2, 0x80000001}));
  Append(expected, Words({0xA00002, 0, 160, 38, 0, 0, 0x2000, 0x80000002}));
  Append(expected, Words({0x0ACEBABE, 0x8000000F}));
  // The region holds its instance count, here 0, and then the id of the value table. With
  // instances the records stand between the two.
  Append(expected, Words({0, 0x80000002}));
  Append(expected, EmptyValueTable());
  for (auto [id, text] :
       {std::pair<uint32_t, std::string>{0xA00000, ".header"}, {0xA00001, ".region"}, {0xA00002, ".valuetable"}}) {
    Append(expected, Words({id, uint32_t(text.size() + 1), 1}));
    // c_str() ends in a zero byte, so size + 1 bytes copy the text with its terminator, as the
    // length word promises.
    AppendBytes(expected, text.c_str(), text.size() + 1);
  }
  EXPECT_EQ(bytes, expected);
}

TEST_F(LevelWrite, SceneFileIs1447BytesNamingTheLevel) {
  std::string path = file("lvl.scn");
  const std::string text = "C:\\Veldmark\\levels\\jungle.grf";
  MessageRecorder said;
  ASSERT_TRUE(Succeeded(WriteSceneFile(path, text, said)));
  EXPECT_EQ(said.All(), said.Text(MessageChannel::kOutput));
  EXPECT_EQ(said.Text(MessageChannel::kOutput), "Saving: '" + path + "'\nWriting name table\n");
  std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 1447u);
  // One section puts the record at 48 + 32 = 80. Its 1348 bytes end at 1428, where a single name
  // entry of 12 + 7 = 19 bytes brings the file to 1447.
  std::vector<uint8_t> expected = Words({0x0ACEBABE, 1447, 1, 1, 19, 1428, 0, 12, 10, 0, 0, 0});
  Append(expected, Words({0xA00000, 0, 80, 1348, 0, 0, 0x80000000, 0x80000000}));
  // The record has a fixed size: the text starts at byte 4 and the rest stays zero, so the file
  // size does not depend on the length of the text.
  std::vector<uint8_t> record(1348, 0);
  record[0] = 0x16;
  std::copy(text.begin(), text.end(), record.begin() + 4);
  Append(expected, record);
  Append(expected, Words({0xA00000, 7, 1}));
  AppendBytes(expected, "Header", 7);
  EXPECT_EQ(bytes, expected);
}

TEST_F(LevelWrite, SceneTextLongerThanTheRecordIsRefused) {
  std::string path = file("long.scn");
  testing::internal::CaptureStdout();
  // The longest text that fits: 4 + 1343 + 1 closing zero byte = 1348. One character more would
  // leave no room for the zero, and the call below must fail without leaving a file.
  EXPECT_TRUE(WriteSceneFile(path, std::string(1343, 'a'), SilentMessages()));
  EXPECT_EQ(ReadBytes(path).size(), 1447u);
  const Status refused = WriteSceneFile(file("longer.scn"), std::string(1344, 'a'), SilentMessages());
  EXPECT_FALSE(refused);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(FileExists(file("longer.scn")));
  EXPECT_NE(refused.message().find("at most 1343"), std::string::npos) << refused.message();
}

TEST_F(LevelWrite, OneWedgedTriangleGivesTheDocumentedSections) {
  Level level;
  level.meshes.push_back(TriangleMesh("Tri", MeshFormatWedged));
  level.meshes[0]->SetHeaderBytes(1, 2, 3);
  level.meshes[0]->headerVector = Vector3(7, 8, 9);
  std::vector<uint8_t> bytes = Write(level);
  auto dir = ReadDirectory(bytes);
  ASSERT_EQ(dir.size(), 5u);  // .header, .region, mesh, .geometry, .valuetable
  EXPECT_EQ(dir[2].kind, 0x4u);
  EXPECT_EQ(dir[3].kind, 0x8u);
  EXPECT_EQ(dir[4].kind, 0x2000u);
  EXPECT_EQ(level.meshes[0]->sectionId, 0x80000002u);
  // The mesh section: its name, its geometry, no mapping, four zeros.
  std::vector<uint8_t> meshSection = SectionBytes(bytes, 2);
  // The second word is the id of the next section, the geometry at directory position 3. The zero
  // after it is where a mesh with materials has the id of its mapping.
  EXPECT_EQ(meshSection, Words({dir[2].nameId, 0x80000003, 0, 0, 0, 0, 0}));

  std::vector<uint8_t> g = SectionBytes(bytes, 3);
  // 44 bytes of header, 3 positions of 12 (to 80), 3 wedges of 32 (to 176), 3 indices of 4 (to
  // 188), one polygon of 40 (to 228) and 8 bounding corners of 12 make 324.
  ASSERT_EQ(g.size(), 324u);
  // Header: no material, so link 0 and flag 1; c0*65536 + c1*256 + c2.
  EXPECT_EQ(U(g, 0), 0u);
  EXPECT_EQ(U(g, 4), 1u);
  EXPECT_EQ(U(g, 8), 0x010203u);
  EXPECT_EQ(F(g, 12), 7.0f);
  EXPECT_EQ(F(g, 20), 9.0f);
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(U(g, 24 + 4 * k), 3u);  // P, W, I
  EXPECT_EQ(U(g, 36), 8u);
  EXPECT_EQ(U(g, 40), 1u);  // F
  // Positions at 44: corner 1 is (1, 0, 0).
  EXPECT_EQ(F(g, 44 + 12), 1.0f);
  // Wedges at 80: position index, normal, UV, 1, 0.
  for (uint32_t k = 0; k < 3; ++k) {
    // A wedge is 32 bytes: the position index at 0, the normal at 4, the UV at 16, then the words
    // 1 and 0. The normal's z is thus at 12.
    size_t w = 80 + 32 * k;
    EXPECT_EQ(U(g, w), k);
    EXPECT_EQ(F(g, w + 12), 1.0f);  // normal z
    EXPECT_EQ(U(g, w + 24), 1u);
    EXPECT_EQ(U(g, w + 28), 0u);
  }
  EXPECT_EQ(F(g, 80 + 32 + 16), 1.0f);  // UV of corner 1 is (1, 0)
  // Indices at 176, polygon at 188.
  EXPECT_EQ(U(g, 176), 0u);
  EXPECT_EQ(U(g, 184), 2u);
  EXPECT_EQ(U(g, 188), 3u);
  EXPECT_EQ(U(g, 192), 0u);
  EXPECT_EQ(F(g, 196), 0.0f);
  EXPECT_EQ(F(g, 200), 0.0f);
  EXPECT_EQ(F(g, 204), 1.0f);  // face normal (0, 0, 1)
  EXPECT_EQ(F(g, 208), 0.0f);  // d = -(n . p0) = 0
  EXPECT_EQ(U(g, 212), 0u);    // no material
  // TriangleMesh sets no attribute, so this 4 is what a face gets by default.
  EXPECT_EQ(U(g, 216), 4u);    // attribute
  // Bounding corners at 228: (x,y,z), (x,Y,z), (x,y,Z), (x,Y,Z), (X,y,z) ...
  EXPECT_EQ(F(g, 228 + 12 + 4), 1.0f);  // corner 1: Y max
  EXPECT_EQ(F(g, 228 + 12 + 0), 0.0f);
  EXPECT_EQ(F(g, 228 + 48 + 0), 1.0f);  // corner 4: X max
  EXPECT_EQ(F(g, 228 + 48 + 4), 0.0f);
}

TEST_F(LevelWrite, OneIndexedTriangleGivesA232ByteGeometry) {
  Level level;
  level.meshes.push_back(TriangleMesh("Tri", MeshFormatIndexed));
  level.meshes[0]->SetHeaderBytes(1, 2, 3);
  // Each normal points along another axis, and the first and last corner indices are swapped. A
  // writer that ignored the indices and copied the normals in order would put (0,0,1) at byte 100,
  // where (1,0,0) is expected.
  level.meshes[0]->normals = {Vector3(0, 0, 1), Vector3(0, 1, 0), Vector3(1, 0, 0)};
  level.meshes[0]->faces[0].n[0] = 2;
  level.meshes[0]->faces[0].n[2] = 0;
  std::vector<uint8_t> bytes = Write(level);
  std::vector<uint8_t> g = SectionBytes(bytes, 3);
  // 40 bytes of header, 3 positions (to 76), 3 indices (to 88), one face normal (to 100), 3 corner
  // normals (to 136) and 8 bounding corners make 232.
  ASSERT_EQ(g.size(), 232u);
  EXPECT_EQ(U(g, 12), 3u);  // V
  EXPECT_EQ(U(g, 16), 1u);  // F
  EXPECT_EQ(U(g, 20), 3u);  // 3F
  EXPECT_EQ(U(g, 24), 8u);
  // The indexed form gives each header byte a word of its own, last one first, where the wedged
  // form packs all three into one word.
  EXPECT_EQ(U(g, 28), 3u);  // c2
  EXPECT_EQ(U(g, 32), 2u);  // c1
  EXPECT_EQ(U(g, 36), 1u);  // c0
  EXPECT_EQ(F(g, 40 + 12), 1.0f);
  EXPECT_EQ(U(g, 76), 0u);
  EXPECT_EQ(U(g, 84), 2u);
  EXPECT_EQ(F(g, 88 + 8), 1.0f);  // face normal (0, 0, 1)
  // Corner normals: normals[n[0]] = (1,0,0), normals[n[1]] = (0,1,0), normals[n[2]] = (0,0,1).
  EXPECT_EQ(F(g, 100), 1.0f);
  EXPECT_EQ(F(g, 112 + 4), 1.0f);
  EXPECT_EQ(F(g, 124 + 8), 1.0f);
}

TEST_F(LevelWrite, BoundingCornersOfOneVertexAreEightCopies) {
  Level level;
  auto mesh = std::make_unique<Mesh>("Dot");
  mesh->format = MeshFormatIndexed;
  mesh->vertices = {Vector3(1, 2, 3)};
  level.meshes.push_back(std::move(mesh));
  std::vector<uint8_t> g = SectionBytes(Write(level), 3);
  // No faces, so after the 40-byte header come only one position of 12 bytes and the bounding
  // corners, 8 * 12 = 96. With a single vertex the least and greatest coordinates are equal.
  ASSERT_EQ(g.size(), 40u + 12 + 96);
  for (int corner = 0; corner < 8; ++corner) {
    EXPECT_EQ(F(g, 52 + 12 * corner), 1.0f);
    EXPECT_EQ(F(g, 56 + 12 * corner), 2.0f);
    EXPECT_EQ(F(g, 60 + 12 * corner), 3.0f);
  }
}

TEST_F(LevelWrite, MaterialSectionsAndTheirLinks) {
  Level level;
  level.meshes.push_back(TriangleMesh("Plain", MeshFormatWedged));
  auto textured = TriangleMesh("Tex", MeshFormatWedged);
  // Two materials with different gaps tell a table stored column by column from one stored
  // material by material: the second name in the section must be "c.bmp", not "m".
  textured->materials = {{"a.bmp", "m", "b.bmp"}, {"c.bmp", "", ""}};
  textured->faces[0].material = 1;
  textured->materialTrailer[3] = 0x33;
  level.meshes.push_back(std::move(textured));
  auto blank = TriangleMesh("Blank", MeshFormatWedged);
  blank->materials = {{"", "", ""}};
  blank->faces[0].material = 0;
  level.meshes.push_back(std::move(blank));
  auto indexed = TriangleMesh("Idx", MeshFormatIndexed);
  indexed->materials = {{"i.bmp", "", ""}};
  level.meshes.push_back(std::move(indexed));
  std::vector<uint8_t> bytes = Write(level);
  auto dir = ReadDirectory(bytes);
  // 3 + 2 (Plain) + 4 (Tex) + 4 (Blank) + 4 (Idx)
  ASSERT_EQ(dir.size(), 17u);
  // A mesh without materials has two sections, kinds 4 and 8; materials add 0x10 for the mapping
  // and 0x20 for the materials. The positions used below follow from this: Tex starts at 4, Blank
  // at 8, Idx at 12.
  const uint32_t kinds[] = {1, 2, 4, 8, 4, 8, 0x10, 0x20, 4, 8, 0x10, 0x20, 4, 8, 0x10, 0x20, 0x2000};
  for (size_t i = 0; i < dir.size(); ++i) EXPECT_EQ(dir[i].kind, kinds[i]) << i;

  // Tex: mesh section points at its mapping; geometry links its material.
  EXPECT_EQ(U(SectionBytes(bytes, 4), 8), 0x80000006u);
  std::vector<uint8_t> g = SectionBytes(bytes, 5);
  EXPECT_EQ(U(g, 0), 0x80000007u);
  EXPECT_EQ(U(g, 4), 0u);
  EXPECT_EQ(U(g, 188 + 24), 1u);  // the polygon's material
  EXPECT_EQ(SectionBytes(bytes, 6), Words({0x80000007}));
  std::vector<uint8_t> m = SectionBytes(bytes, 7);
  // A count, then 24 bytes per material (three name ids and three words of 128), then the 20-byte
  // trailer. With two materials the trailer starts at 4 + 48 = 52.
  ASSERT_EQ(m.size(), 4u + 2 * 24 + 20);
  EXPECT_EQ(U(m, 0), 2u);
  // Column by column: textures, map2s, bump maps; then 128s and the trailer.
  std::map<uint32_t, std::string> names;
  {
    uint32_t count = U(bytes, 12), at = U(bytes, 20);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t length = U(bytes, at + 4);
      names[U(bytes, at)] = std::string(reinterpret_cast<const char*>(bytes.data() + at + 12));
      // An entry is 12 bytes of words and then the text; length already includes the closing zero,
      // so nothing is added for it.
      at += 12 + length;
    }
  }
  const char* column[] = {"a.bmp", "c.bmp", "m", "", "b.bmp", ""};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(names[U(m, 4 + 4 * i)], column[i]) << i;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(U(m, 28 + 4 * i), 128u);
  EXPECT_EQ(m[52 + 3], 0x33);

  // Blank: one material without a texture: link 0, flag 1, polygon material
  // 0, yet it still has its mapping and material sections.
  std::vector<uint8_t> blankGeometry = SectionBytes(bytes, 9);
  EXPECT_EQ(U(blankGeometry, 0), 0u);
  EXPECT_EQ(U(blankGeometry, 4), 1u);
  // Blank's mapping at position 10 points at the next section, its materials at position 11, which
  // is id 0x8000000B.
  EXPECT_EQ(SectionBytes(bytes, 10), Words({0x8000000B}));

  // Idx: the indexed mapping: link, U, F, UVs, corner UV indices, materials.
  std::vector<uint8_t> map = SectionBytes(bytes, 14);
  // Three words, then 3 UVs of 8 bytes (to 36), 3 corner UV indices (to 48) and one material word
  // for the single face, 52 bytes in all.
  ASSERT_EQ(map.size(), 12u + 3 * 8 + 12 + 4);
  EXPECT_EQ(U(map, 0), 0x8000000Fu);
  EXPECT_EQ(U(map, 4), 3u);
  EXPECT_EQ(U(map, 8), 1u);
  EXPECT_EQ(F(map, 12 + 8), 1.0f);
  EXPECT_EQ(U(map, 36 + 8), 2u);
  EXPECT_EQ(U(map, 48), 0u);
}

TEST_F(LevelWrite, InstancesOfOneMeshShareItsValueGroup) {
  Level level;
  auto tree = TriangleMesh("Tree", MeshFormatWedged);
  tree->values = Group("Tree");
  tree->values->append(Text("Class", "CInstance"));
  Mesh* treeMesh = tree.get();
  // Bare goes in first and takes positions 2 and 3, so Tree is section 4 and the value table 6.
  level.meshes.push_back(TriangleMesh("Bare", MeshFormatWedged));
  level.meshes.push_back(std::move(tree));
  for (const char* name : {"Tree", "Tree-01", "Bare-00"}) {
    auto instance = std::make_unique<Instance>();
    instance->name = name;
    instance->mesh = name[0] == 'T' ? treeMesh : level.meshes[0].get();
    instance->X = 1.5f;
    instance->S = 2.0f;
    level.instances.push_back(std::move(instance));
  }
  std::vector<uint8_t> bytes = Write(level);
  std::vector<uint8_t> region = SectionBytes(bytes, 1);
  ASSERT_EQ(region.size(), 4u + 3 * 44 + 4);
  EXPECT_EQ(U(region, 0), 3u);
  for (int i = 0; i < 2; ++i) {
    size_t r = 4 + 44 * i;
    // WriteLevel stores the section id in the mesh while it writes, so sectionId can be compared
    // only after Write.
    EXPECT_EQ(U(region, r), treeMesh->sectionId);
    EXPECT_EQ(F(region, r + 8), 1.5f);
    EXPECT_EQ(F(region, r + 32), 2.0f);
    // The child "Class" is record 0 and the group record 1. Both instances name the same record,
    // so the group is written once for its mesh.
    EXPECT_EQ(U(region, r + 36), 1u);  // the group follows its child
    EXPECT_EQ(U(region, r + 40), 1u);
  }
  // The third record starts at 4 + 2 * 44 = 92. Bare has no values, and as 0 is also the number of
  // a real record, it is the second word that tells the two cases apart.
  EXPECT_EQ(U(region, 4 + 88 + 36), 0u);
  EXPECT_EQ(U(region, 4 + 88 + 40), 0u);
  EXPECT_EQ(U(region, 136), 0x80000006u);  // the value table's id

  // "Tree" is a mesh name and an instance name: one entry, uses 2.
  uint32_t count = U(bytes, 12), at = U(bytes, 20);
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = U(bytes, at + 4);
    if (std::string(reinterpret_cast<const char*>(bytes.data() + at + 12)) == "Tree") {
      // The uses are the mesh name and one instance name. The value group is called "Tree" too,
      // but does not add to this count.
      EXPECT_EQ(U(bytes, at + 8), 2u);
      found = true;
    }
    at += 12 + length;
  }
  EXPECT_TRUE(found);
}

TEST_F(LevelWrite, OnlyFilledInstancesOfTheLevelsOwnMeshesAreWritten) {
  Level level;
  level.meshes.push_back(TriangleMesh("Tree", MeshFormatWedged));
  // Lives outside level.meshes, so it gets no section that an instance record could point to.
  Mesh stranger("Stranger");
  auto add = [&](const char* name, Mesh* mesh) {
    auto instance = std::make_unique<Instance>();
    instance->name = name;
    instance->mesh = mesh;
    level.instances.push_back(std::move(instance));
  };
  add("Tree-00", level.meshes[0].get());
  // Adds a null pointer, an empty slot that the writer has to step over.
  level.instances.emplace_back();
  add("Lost-00", &stranger);
  add("None-00", nullptr);
  add("Tree-01", level.meshes[0].get());
  std::vector<uint8_t> bytes = Write(level);
  std::vector<uint8_t> region = SectionBytes(bytes, 1);
  ASSERT_EQ(region.size(), 4u + 2 * 44 + 4);
  EXPECT_EQ(U(region, 0), 2u);
  // The names of instances left out are not in the name table either.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("Lost-00"), std::string::npos);

  // Reading the file back shows that the count and the records agree and that the instances kept
  // are still in their order.
  Level back;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(Succeeded(ReadLevel(file("out.grf"), back, SilentMessages())));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(back.instances.size(), 2u);
  EXPECT_EQ(back.instances[1]->name, "Tree-01");
}

TEST_F(LevelWrite, FaceIndicesWithoutEntriesWriteZerosInsteadOfStrayMemory) {
  Level level;
  auto mesh = TriangleMesh("NoUv", MeshFormatWedged);
  mesh->uvs.clear();
  mesh->normals.clear();
  // The mesh has three vertices, so 99 is past the end. The corner is written as (0,0,0), the same
  // point as corner 0, which leaves the face no area and its normal no length to divide by.
  mesh->faces[0].v[2] = 99;
  level.meshes.push_back(std::move(mesh));
  std::vector<uint8_t> g = SectionBytes(Write(level), 3);
  ASSERT_EQ(g.size(), 324u);
  EXPECT_EQ(F(g, 44 + 24), 0.0f);       // the missing position
  // The U of corner 1, which would be 1 had the UVs not been cleared.
  EXPECT_EQ(F(g, 80 + 32 + 16), 0.0f);  // the missing UV
  EXPECT_EQ(F(g, 196), 0.0f);           // zero-area face: a zero normal
  EXPECT_EQ(F(g, 204), 0.0f);
  EXPECT_FALSE(std::isnan(F(g, 208)));
}

TEST_F(LevelWrite, AFileThatCannotBeCreatedIsReportedAndNothingIsLeft) {
  Level level;
  std::string path = file("missing-folder/out.grf");
  MessageRecorder said;
  const Status refused = WriteLevel(level, path, said);
  EXPECT_FALSE(refused);
  // Only the first progress line is there: the writer gives up when the file can't be opened,
  // before it reports the name table.
  EXPECT_EQ(said.Text(MessageChannel::kOutput), "Saving: '" + path + "'\n");
  EXPECT_NE(refused.message().find(path), std::string::npos);
  EXPECT_FALSE(WriteSceneFile(path, "x.grf", SilentMessages()));
}

TEST_F(LevelWrite, AnExistingFileIsReplacedWhole) {
  // Much longer than the 262 bytes of an empty level, so old bytes left behind the new ones would
  // show in the size.
  testsupport::WriteText(file("out.grf"), std::string(5000, 'x'));
  Level level;
  EXPECT_EQ(Write(level).size(), 262u);
}

TEST_F(LevelWrite, NameTableIsInByteWiseOrderWithConsecutiveIds) {
  Level level;
  level.meshes.push_back(TriangleMesh("Mesh", MeshFormatWedged));
  // Cases where orders differ: the empty string, a capital, prefixes of one another, a control
  // character, a zero byte inside a name and bytes above 0x7F. "ab\0" is built with its length, as
  // a plain literal would stop at the zero.
  const std::vector<std::string> names = {"b",
                                          "a",
                                          "ab",
                                          std::string("ab\0", 3),
                                          "a\x01",
                                          "\xC3\xA9t\xC3\xA9",  // bytes above 0x7F order after ASCII
                                          "Z",
                                          "",
                                          "Object1234567890-01",
                                          "Object1234567890-00",
                                          "Object1234567890-0",
                                          "Object1234567890",
                                          "Mesh"};
  for (const std::string& name : names) {
    auto instance = std::make_unique<Instance>();
    instance->name = name;
    instance->mesh = level.meshes[0].get();
    level.instances.push_back(std::move(instance));
  }
  std::vector<uint8_t> bytes = Write(level);
  uint32_t count = U(bytes, 12), at = U(bytes, 20);
  std::vector<std::string> table;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(U(bytes, at), 0xA00000u + i);
    uint32_t length = U(bytes, at + 4);
    // Takes length - 1 bytes instead of stopping at the first zero; otherwise "ab\0" would be read
    // as "ab" and the order check below would fail on two equal names.
    table.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 12), length - 1);
    if (table.back() == "Mesh") {
      EXPECT_EQ(U(bytes, at + 8), 2u);  // a mesh name and an instance name
    }
    at += 12 + length;
  }
  // The walk has to end exactly at the end of the file, since the name table is its last part.
  EXPECT_EQ(at, bytes.size());
  for (size_t i = 1; i < table.size(); ++i) {
    // std::string compares its characters as unsigned bytes.
    EXPECT_TRUE(table[i - 1] < table[i]) << i;
  }
  // Every string once: the instance names, "Mesh", ".header", ".region",
  // ".valuetable", ".geometry".
  EXPECT_EQ(table.size(), names.size() + 4);
  EXPECT_EQ(table.back(), "\xC3\xA9t\xC3\xA9");
}

namespace {

// Builds a float from its exact bits, low byte first, the order LoadF32 reads. 0xbf400001, for
// example, is one step beyond -0.75, which a short decimal would not show.
float FromBits(uint32_t bits) {
  uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
  return LoadF32(bytes);
}

}  // namespace

// A face normal is the cross product of two edges, each component rounded to
// float, then scaled by the reciprocal of its length: the same bits on every
// build. The face is one of the built-in sphere's (centre top, ring points 3
// and 4), whose normal's first component moves by one in its last bit when the
// cross product is not rounded to float.
TEST_F(LevelWrite, FaceNormalsRoundTheCrossProductToFloat) {
  Level level;
  level.meshes.push_back(TriangleMesh("Cap", MeshFormatWedged));
  // Only the positions are replaced. The face still uses corners 0, 1 and 2, and the first
  // position is p0 in the check of d.
  level.meshes[0]->vertices = {Vector3(0, 0, 1), Vector3(FromBits(0xbf5db3d8), FromBits(0xb3a29635), 0.5f),
                               Vector3(FromBits(0xbeddb3d5), FromBits(0xbf400001), 0.5f)};
  std::vector<uint8_t> g = SectionBytes(Write(level), 3);
  ASSERT_EQ(g.size(), 324u);
  // Read with U, not F, so that the bits themselves are compared and a failure prints them.
  EXPECT_EQ(U(g, 196), 0xbef5f4f3u);
  EXPECT_EQ(U(g, 200), 0xbe8e00d7u);
  EXPECT_EQ(U(g, 204), 0x3f55013fu);
  // With p0 = (0, 0, 1) the product n . p0 is just the z component, so d is 0x3f55013f with the
  // sign bit turned on.
  EXPECT_EQ(U(g, 208), 0xbf55013fu);  // d = -(n . p0)
}
