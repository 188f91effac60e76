/*
 * Checks that levels written to a container file, built section by section in memory or
 * deliberately damaged come back as the expected model or as a refusal. Most tests write a level,
 * read it through the fixture's helpers, and compare fields or write it again and compare bytes; a
 * level read from the writer's output is mostly expected to give the same bytes. Hand-built
 * containers cover shapes the sample level does not show, such as larger polygons or instances
 * that name no mesh. Refusals are judged by the Status, by its message, which starts with the
 * input's name, and by the progress lines, which tell how far reading got. A reader or writer
 * change that moves a section, a link or a progress line shows up here.
 */
#include <gtest/gtest.h>

#include <random>

#include "LevelTestFiles.h"
#include "TestSupport.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "level/LevelFile.h"

using namespace leveltest;
using testsupport::FileTest;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

// Rewriting a file many times over: a new file each time, so that the file
// system does not flush the replaced content to disk on every close.
void WriteFresh(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The result is ignored because on the first call there is no file to remove.
  std::remove(path.c_str());
  WriteBytes(path, bytes);
}

// The step lines of a full read, in order. A refused read must have said a prefix of this text, so
// the order matters as much as the words.
const char* kAllReadingLines =
    "Reading name table\nReading data dir\nReading meshes\nReading values\nReading instances\n";

// Fixture whose helpers read from disk, parse from memory and write without console noise. Paths
// go through file(), so a message that quotes a path can be compared with file(name).
class LevelRead : public FileTest {
 protected:
  // Reads quietly; `printed` receives the progress lines.
  Status Read(Level& level, const std::string& path, std::string* printed = nullptr) {
    // Everything the reader says must be on the output channel: the problem itself travels in the
    // returned Status, so a refusal adds no line of its own.
    MessageRecorder said;
    Status ok = ReadLevel(path, level, said);
    EXPECT_EQ(said.All(), said.Text(MessageChannel::kOutput));
    if (printed) *printed = said.Text(MessageChannel::kOutput);
    return ok;
  }
  // Parses `bytes` in memory under the name `name`, from a buffer of exactly
  // their size (so that a read past the end is one past the allocation);
  // `said` receives what the parse said.
  Status Parse(Level& level, const std::vector<uint8_t>& bytes, const std::string& name,
               MessageRecorder* said = nullptr) {
    // An empty input still gets a one-byte buffer, while the size handed to ParseLevel stays 0.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    MessageRecorder own;
    MessageRecorder& to = said ? *said : own;
    return ParseLevel(exact.get(), bytes.size(), name, level, to);
  }
  // Each call overwrites in.grf, and refusals name that path, so tests look for file("in.grf") in
  // the message.
  Status ReadBytesAsLevel(Level& level, const std::vector<uint8_t>& bytes, std::string* printed = nullptr) {
    WriteBytes(file("in.grf"), bytes);
    return Read(level, file("in.grf"), printed);
  }
  std::vector<uint8_t> WriteQuietly(Level& level, const std::string& name) {
    // The capture has to end before the expectation below: gtest reports failures on stdout, and a
    // report made during the capture would be swallowed with the rest.
    testing::internal::CaptureStdout();
    const Status ok = WriteLevel(level, file(name), SilentMessages());
    testing::internal::GetCapturedStdout();
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. After
    // a failed write the bytes returned are whatever is on disk.
    EXPECT_TRUE(Succeeded(ok));
    return ReadBytes(file(name));
  }
};

// A GRF with one wedged mesh "Fan" (no materials) whose single polygon has
// `corners` corners over as many wedges, one instance of it, no values.
std::vector<uint8_t> WedgedPolygonFile(uint32_t corners, uint32_t attribute = 4) {
  // Section ids are 0x80000000 plus the position in the directory, so the order of the section()
  // calls fixes every link: .header 0, .region 1, Fan 2, .geometry 3, .valuetable 4.
  ContainerBuilder b;
  b.section(".header", 0x1, Words({0x0ACEBABE, 0x8000000F}));
  // Added empty to hold its place as the second section. Its content needs the ids of the mesh and
  // the value table, known only further down, and is put in just before build().
  uint32_t region = b.section(".region", 0x2, {});
  // Taken before the mesh section exists so that the mesh can name the section after it: meshId is
  // 0x80000002 and its geometry meshId + 1, 0x80000003. Nothing may be added between the two.
  uint32_t meshId = b.nextId();
  // Word 0 is the mesh's name, word 1 its geometry section and word 2 its mapping section; 0 there
  // means that the mesh has none.
  b.section("Fan", 0x4, Words({b.name("Fan"), meshId + 1, 0, 0, 0, 0, 0}));
  // Wedged geometry without materials starts with the words 0 and 1; with materials the first is
  // the id of the .material section and the second 0. The third word packs the header bytes from
  // high to low: 0x0A, 0x0B, 0x0C.
  std::vector<uint8_t> g = Words({0, 1, 0x000A0B0C});
  PutF(g, {0.5f, 0.25f, 0.125f});
  // The first three counts are equal because every corner gets its own position, wedge and index.
  Put(g, {corners, corners, corners, 8, 1});
  // The square in y makes each position recognisable: corner 4 is (4, 16, 1).
  for (uint32_t i = 0; i < corners; ++i) PutF(g, {float(i), float(i * i), 1.0f});
  for (uint32_t i = 0; i < corners; ++i) {
    // A wedge takes 32 bytes: position index, normal, UV and two more words. With u = i / 8, wedge
    // 4 has u = 0.5, which the fan test looks for.
    Put(g, {i});
    PutF(g, {0, 0, 1, float(i) / 8, 0.5f});
    Put(g, {1, 0});
  }
  for (uint32_t i = 0; i < corners; ++i) Put(g, {i});
  // The 40-byte polygon record starts with its corner count and the first entry it uses in the
  // index list; the attribute is its eighth word.
  Put(g, {corners, 0});
  PutF(g, {0, 0, 1, 0});
  Put(g, {0, attribute, 0, 0});
  g.resize(g.size() + 96, 0);
  b.section(".geometry", 0x8, g);
  uint32_t values = b.section(".valuetable", 0x2000, EmptyValueTable());
  // The instance list is a count, that many instance records, then the id of the value table
  // section.
  std::vector<uint8_t> r = Words({1});
  PutInstance(r, meshId, b.name("Fan-00"), 1.0f, 0, 0);
  Put(r, {values});
  b.bytesOf(region) = r;
  return b.build();
}

}  // namespace

// Equal bytes for first and second mean that reading loses nothing the writer needs for this
// sample, including data the model does not interpret.
TEST_F(LevelRead, ReadingPrintsEveryStepAndRoundTripsByteForByte) {
  Level level;
  MakeSampleLevel(level);
  std::vector<uint8_t> first = WriteQuietly(level, "first.grf");

  Level back;
  std::string printed;
  ASSERT_TRUE(Succeeded(Read(back, file("first.grf"), &printed)));
  EXPECT_EQ(printed, "Loading: '" + file("first.grf") + "'\n" + kAllReadingLines);
  std::vector<uint8_t> second = WriteQuietly(back, "second.grf");
  EXPECT_EQ(second, first);

  // And once more from the copy.
  Level third;
  ASSERT_TRUE(Succeeded(Read(third, file("second.grf"))));
  EXPECT_EQ(WriteQuietly(third, "third.grf"), first);
}

TEST_F(LevelRead, ModelReadBackMatchesTheModelWritten) {
  Level level;
  MakeSampleLevel(level);
  WriteQuietly(level, "sample.grf");
  Level back;
  ASSERT_TRUE(Succeeded(Read(back, file("sample.grf"))));
  ASSERT_EQ(back.meshes.size(), 4u);
  ASSERT_EQ(back.instances.size(), 7u);

  const Mesh& rock = *back.meshes[0];
  EXPECT_EQ(rock.name, "Rock");
  EXPECT_EQ(rock.format, MeshFormatWedged);
  // Wedged: one vertex, UV and normal per face corner.
  ASSERT_EQ(rock.faces.size(), 2u);
  EXPECT_EQ(rock.vertices.size(), 6u);
  EXPECT_EQ(rock.uvs.size(), 6u);
  EXPECT_EQ(rock.normals.size(), 6u);
  // Corners are numbered through the faces, so corner 2 of face 1 is 3 * 1 + 2 = 5 for vertex, UV
  // and normal alike.
  EXPECT_EQ(rock.faces[1].v[2], 5u);
  EXPECT_EQ(rock.faces[1].uv[2], 5u);
  EXPECT_EQ(rock.vertices[5].z, 1.0f);
  EXPECT_EQ(rock.normals[5].y, 0.8f);
  EXPECT_EQ(rock.uvs[4].u, 1.0f);
  EXPECT_EQ(rock.faces[1].material, 1u);
  EXPECT_EQ(rock.faces[1].attribute, 7u);
  EXPECT_EQ(rock.headerBytes[0], 100);
  EXPECT_EQ(rock.headerBytes[1], 50);
  EXPECT_EQ(rock.headerBytes[2], 25);
  EXPECT_EQ(rock.headerVector.y, 1.5f);
  ASSERT_EQ(rock.materials.size(), 2u);
  EXPECT_EQ(rock.materials[0].texture, "rock.bmp");
  EXPECT_EQ(rock.materials[0].bumpmap, "rockbump.bmp");
  EXPECT_EQ(rock.materials[1].map2, "m2");
  EXPECT_EQ(rock.materialTrailer[0], 9);
  EXPECT_EQ(rock.materialTrailer[19], 0xEE);
  // The sections as read are kept beside the decoded model. For a wedged mesh the mapping is a
  // single word, the id of its .material section.
  EXPECT_FALSE(rock.rawGeometry.empty());
  EXPECT_EQ(rock.rawMapping.size(), 1u);
  ASSERT_TRUE(rock.values);
  EXPECT_EQ(rock.className(), "CInstance");
  EXPECT_TRUE(HasIntValue(rock.values.get(), "Height", 12));
  EXPECT_TRUE(HasBoolValue(rock.values.get(), "Visible", 1));
  EXPECT_EQ(rock.values->find("Diffuse")->floatValue(), 0.75f);
  ASSERT_TRUE(rock.values->find("Anim"));
  EXPECT_TRUE(HasValue(rock.values->find("Anim"), "Nothing", ValueKind::Empty));

  const Mesh& box = *back.meshes[1];
  EXPECT_EQ(box.format, MeshFormatIndexed);
  EXPECT_EQ(box.vertices.size(), 4u);
  EXPECT_EQ(box.uvs.size(), 3u);
  ASSERT_EQ(box.faces.size(), 2u);
  // Unlike in the wedged mesh, vertices and UVs are shared between faces here: two faces use 4
  // vertices and 3 UVs, each through its own index.
  EXPECT_EQ(box.faces[1].v[2], 3u);
  EXPECT_EQ(box.faces[1].uv[2], 2u);
  EXPECT_EQ(box.faces[1].attribute, 0u);
  // Indexed normals: three per face, in face order.
  ASSERT_EQ(box.normals.size(), 6u);
  // Face 1 starts at normal 3 * 1 + 0 = 3, whatever index the written mesh used for that corner.
  EXPECT_EQ(box.faces[1].n[0], 3u);
  EXPECT_EQ(box.normals[3].z, 1.0f);  // was normals[2] = (0, 0, 1)
  EXPECT_EQ(box.headerBytes[2], 3);
  EXPECT_EQ(box.className(), "CGun");

  EXPECT_EQ(back.meshes[2]->format, MeshFormatWedged);
  EXPECT_TRUE(back.meshes[2]->materials.empty());
  EXPECT_TRUE(back.meshes[2]->rawMapping.empty());
  EXPECT_EQ(back.meshes[3]->format, MeshFormatIndexed);
  EXPECT_FALSE(back.meshes[3]->values);

  const Instance& rock1 = *back.instances[2];
  EXPECT_EQ(rock1.name, "Rock-01");
  // The instance points at the mesh object owned by the same level; it holds no copy and no
  // ownership.
  EXPECT_EQ(rock1.mesh, back.meshes[0].get());
  // Plain equality is enough for these floats, because the file keeps their 32 bits without any
  // conversion to text.
  EXPECT_EQ(rock1.X, 3.0f);
  EXPECT_EQ(rock1.Y, -3.0f);
  EXPECT_EQ(rock1.Z, 0.5f);
  EXPECT_EQ(rock1.RX, 0.1f);
  EXPECT_EQ(rock1.RY, 0.2f);
  EXPECT_EQ(rock1.RZ, 0.3f);
  EXPECT_EQ(rock1.S, 1.25f);
}

TEST_F(LevelRead, ChangedLevelIsWrittenWithNewLinks) {
  Level level;
  MakeSampleLevel(level);
  WriteQuietly(level, "a.grf");
  Level back;
  ASSERT_TRUE(Read(back, file("a.grf")));
  // Dropping the first mesh (and its instances) moves every other mesh's ids.
  Mesh* rock = back.meshes[0].get();
  // Done before the erase below, which destroys the mesh: an instance left pointing at it would
  // dangle when the level is written. The slots stay in the list, only empty.
  for (auto& instance : back.instances)
    if (instance && instance->mesh == rock) instance.reset();
  back.meshes.erase(back.meshes.begin());
  WriteQuietly(back, "b.grf");
  Level again;
  ASSERT_TRUE(Succeeded(Read(again, file("b.grf"))));
  ASSERT_EQ(again.meshes.size(), 3u);
  EXPECT_EQ(again.meshes[0]->name, "Box");
  ASSERT_EQ(again.meshes[0]->materials.size(), 1u);
  EXPECT_EQ(again.meshes[0]->materials[0].texture, "box.bmp");
  // With Rock gone the sections run .header 0, .region 1, Box 2, geometry 3, mapping 4, material
  // 5. The mapping kept from the first file therefore has to be written with a new link, not
  // copied as it was.
  EXPECT_EQ(again.meshes[0]->rawMapping[0], 0x80000005u);  // its ".material", two sections earlier than before
  EXPECT_EQ(again.meshes[0]->className(), "CGun");
  EXPECT_EQ(again.instanceCount(), 4u);
}

// A mesh finds its value group only through an instance record that refers to it. With no instance
// nothing leads from the mesh to its group, so this is a case where a rewrite is expected to
// differ.
TEST_F(LevelRead, MeshWithValuesButNoInstanceLosesThemOnReading) {
  Level level;
  level.meshes.push_back(TriangleMesh("Lonely", MeshFormatWedged));
  level.meshes[0]->values = Group("Lonely");
  std::vector<uint8_t> first = WriteQuietly(level, "a.grf");
  Level back;
  ASSERT_TRUE(Read(back, file("a.grf")));
  EXPECT_FALSE(back.meshes[0]->values);
  EXPECT_NE(WriteQuietly(back, "b.grf"), first);
}

TEST_F(LevelRead, FileWithoutTheSignatureIsRejectedFirst) {
  std::vector<uint8_t> bytes(300, 0);
  // One bit away from the real signature 0x0ACEBABE. The 300 bytes are more than the 48 of the
  // header, so only the signature can be the reason for the refusal.
  StoreU32(bytes.data(), 0x0ACEBABF);
  Level level;
  level.meshes.push_back(std::make_unique<Mesh>("Old"));
  std::string printed;
  const Status refused = ReadBytesAsLevel(level, bytes, &printed);
  EXPECT_FALSE(refused);
  // The signature is checked before the first step is announced, so the path line stands alone.
  EXPECT_EQ(printed, "Loading: '" + file("in.grf") + "'\n");
  EXPECT_TRUE(level.meshes.empty());  // cleared first
  EXPECT_NE(refused.message().find(file("in.grf") + ": not a level file"), std::string::npos) << refused.message();
}

TEST_F(LevelRead, MissingFileIsRefusedWithItsName) {
  Level level;
  std::string printed;
  const Status refused = Read(level, file("none.grf"), &printed);
  EXPECT_FALSE(refused);
  // The "Loading" line comes before the file is opened, so it appears even when there is nothing
  // to open.
  EXPECT_EQ(printed, "Loading: '" + file("none.grf") + "'\n");
  EXPECT_NE(refused.message().find("none.grf"), std::string::npos);
}

TEST_F(LevelRead, SceneFileIsRejectedWhenNoInstanceListIsFound) {
  testing::internal::CaptureStdout();
  // A scene file has the same kind of container, so signature, name table and directory pass. The
  // search for .region comes after the meshes, which is why three steps are printed before the
  // refusal. The level it refers to need not exist.
  ASSERT_TRUE(WriteSceneFile(file("a.scn"), "a.grf", SilentMessages()));
  testing::internal::GetCapturedStdout();
  Level level;
  std::string printed;
  const Status refused = Read(level, file("a.scn"), &printed);
  EXPECT_FALSE(refused);
  EXPECT_EQ(printed, "Loading: '" + file("a.scn") + "'\nReading name table\nReading data dir\nReading meshes\n");
  EXPECT_NE(refused.message().find(".region"), std::string::npos);
}

TEST_F(LevelRead, LevelWithoutMeshesHasOnlyEmptySlots) {
  ContainerBuilder b;
  b.section(".header", 0x1, Words({0x0ACEBABE, 0x8000000F}));
  uint32_t region = b.section(".region", 0x2, {});
  uint32_t values = b.section(".valuetable", 0x2000, EmptyValueTable());
  std::vector<uint8_t> r = Words({3});
  // Only sections 0 to 2 exist here, so 0x80000005 leads nowhere.
  PutInstance(r, 0x80000005, b.name("Ghost-00"), 1, 0, 0);
  PutInstance(r, 0x80000000, b.name("Ghost-01"), 1, 0, 0);  // the ".header" section, not a mesh
  // This id is the .region section itself, and 0x123 was never registered as a name. Such an
  // instance leaves its slot empty instead of refusing the whole level, so the positions of the
  // other instances hold.
  PutInstance(r, 0x80000001, 0x123, 1, 0, 0);
  Put(r, {values});
  b.bytesOf(region) = r;
  Level level;
  ASSERT_TRUE(Succeeded(ReadBytesAsLevel(level, b.build())));
  EXPECT_TRUE(level.meshes.empty());
  ASSERT_EQ(level.instances.size(), 3u);
  for (const auto& slot : level.instances) EXPECT_FALSE(slot);
}

TEST_F(LevelRead, WedgedPolygonOfFiveCornersIsAFanOfThreeFaces) {
  Level level;
  ASSERT_TRUE(Succeeded(ReadBytesAsLevel(level, WedgedPolygonFile(5, 9))));
  ASSERT_EQ(level.meshes.size(), 1u);
  const Mesh& fan = *level.meshes[0];
  EXPECT_EQ(fan.format, MeshFormatWedged);
  EXPECT_EQ(fan.headerBytes[0], 0x0A);
  EXPECT_EQ(fan.headerBytes[1], 0x0B);
  EXPECT_EQ(fan.headerBytes[2], 0x0C);
  EXPECT_EQ(fan.headerVector.x, 0.5f);
  ASSERT_EQ(fan.faces.size(), 3u);
  // Face f takes corners 0, f + 1 and f + 2, so a polygon of n corners gives n - 2 faces: five
  // corners make three.
  const uint32_t expected[3][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
  for (int f = 0; f < 3; ++f) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(fan.faces[f].v[k], expected[f][k]);
      EXPECT_EQ(fan.faces[f].uv[k], expected[f][k]);
      EXPECT_EQ(fan.faces[f].n[k], expected[f][k]);
    }
    // The polygon's attribute is repeated on every face cut from it.
    EXPECT_EQ(fan.faces[f].attribute, 9u);
  }
  EXPECT_EQ(fan.vertices[4].y, 16.0f);
  EXPECT_EQ(fan.uvs[4].u, 0.5f);
  ASSERT_EQ(level.instances.size(), 1u);
  EXPECT_EQ(level.instances[0]->name, "Fan-00");

  // Polygons of fewer than three corners add no face.
  Level small;
  // Two corners are no reason to refuse the file: the mesh is read, only without faces.
  ASSERT_TRUE(Succeeded(ReadBytesAsLevel(small, WedgedPolygonFile(2))));
  EXPECT_TRUE(small.meshes[0]->faces.empty());
}

TEST_F(LevelRead, HandMadeWedgedFileIsWrittenBackByteForByte) {
  // The hand-made file follows the writer's layout, so a copy is identical.
  std::vector<uint8_t> original = WedgedPolygonFile(5);
  // The writer orders names byte-wise and counts uses; the builder gives ids
  // in order of first use, so compare through one copy of the writer.
  Level level;
  ASSERT_TRUE(ReadBytesAsLevel(level, original));
  std::vector<uint8_t> copy = WriteQuietly(level, "copy.grf");
  // The geometry section is kept as read.
  EXPECT_EQ(SectionBytes(copy, 3), SectionBytes(original, 3));
  Level again;
  ASSERT_TRUE(Read(again, file("copy.grf")));
  EXPECT_EQ(WriteQuietly(again, "copy2.grf"), copy);
}

TEST_F(LevelRead, IndexedMeshWithoutMappingHasUvIndicesZero) {
  ContainerBuilder b;
  b.section(".header", 0x1, Words({0x0ACEBABE, 0x8000000F}));
  uint32_t region = b.section(".region", 0x2, {});
  uint32_t meshId = b.nextId();
  b.section("Idx", 0x4, Words({b.name("Idx"), meshId + 1, 0, 0, 0, 0, 0}));
  std::vector<uint8_t> g;
  // Three zero floats are three zero words, which keeps the second word from being taken for the
  // wedged mark.
  PutF(g, {0, 0, 0});  // header vector: word 1 is not 1, so indexed
  // Vertex count 3 stands at byte 12 and face count 1 at byte 16. The last three words are the
  // header bytes in reverse, so headerBytes[0] comes from the final 5.
  Put(g, {3, 1, 3, 8, 7, 6, 5});
  PutF(g, {0, 0, 0, 1, 0, 0, 0, 1, 0});
  // The vertex indices run backwards so that v[0] == 2 proves they were read and not just numbered
  // in order.
  Put(g, {2, 1, 0});
  PutF(g, {0, 0, 1});
  PutF(g, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  g.resize(g.size() + 96, 0);
  b.section(".geometry", 0x8, g);
  uint32_t values = b.section(".valuetable", 0x2000, EmptyValueTable());
  std::vector<uint8_t> r = Words({1});
  PutInstance(r, meshId, b.name("Idx-00"), 0, 0, 0);
  Put(r, {values});
  b.bytesOf(region) = r;
  Level level;
  ASSERT_TRUE(Succeeded(ReadBytesAsLevel(level, b.build())));
  const Mesh& mesh = *level.meshes[0];
  EXPECT_EQ(mesh.format, MeshFormatIndexed);
  EXPECT_EQ(mesh.headerBytes[0], 5);
  EXPECT_EQ(mesh.headerBytes[1], 6);
  EXPECT_EQ(mesh.headerBytes[2], 7);
  ASSERT_EQ(mesh.faces.size(), 1u);
  EXPECT_EQ(mesh.faces[0].v[0], 2u);
  // Faces of an indexed mesh get UV indices, material and attribute from the mapping section.
  // Without one they must be 0 rather than left unset, even though the mesh has no UV that index 0
  // could refer to.
  EXPECT_EQ(mesh.faces[0].uv[0] + mesh.faces[0].uv[1] + mesh.faces[0].uv[2], 0u);
  EXPECT_EQ(mesh.faces[0].material, 0u);
  EXPECT_EQ(mesh.faces[0].attribute, 0u);
  EXPECT_EQ(mesh.normals.size(), 3u);
  EXPECT_EQ(mesh.normals[2].z, 1.0f);
  EXPECT_TRUE(mesh.uvs.empty());
}

TEST_F(LevelRead, FirstInstanceNamingAGroupDecidesTheMeshValues) {
  auto first = Group("First");
  auto second = Group("Second");
  std::vector<uint8_t> table;
  WriteValueTable({first.get(), second.get()}, table);  // records 0 and 1

  ContainerBuilder b;
  b.section(".header", 0x1, Words({0x0ACEBABE, 0x8000000F}));
  uint32_t region = b.section(".region", 0x2, {});
  uint32_t treeId = b.nextId();
  b.section("Tree", 0x4, Words({b.name("Tree"), treeId + 1, 0, 0, 0, 0, 0}));
  // Geometry without materials contains no section ids, so one block of bytes can serve both
  // meshes.
  std::vector<uint8_t> geometry = SectionBytes(WedgedPolygonFile(3), 3);
  b.section(".geometry", 0x8, geometry);
  uint32_t bushId = b.nextId();
  b.section("Bush", 0x4, Words({b.name("Bush"), bushId + 1, 0, 0, 0, 0, 0}));
  b.section(".geometry", 0x8, geometry);
  uint32_t values = b.section(".valuetable", 0x2000, table);
  std::vector<uint8_t> r = Words({5});
  // The last two arguments are the record index and the flag saying that it counts. Index 0 is a
  // real record, First, but with the flag at 0 it is passed over.
  PutInstance(r, treeId, b.name("Tree-00"), 0, 0, 0);  // no values flag
  PutInstance(r, treeId, b.name("Tree-01"), 0, 1, 1);  // decides: Second
  PutInstance(r, treeId, b.name("Tree-02"), 0, 0, 1);  // too late
  // Record 7 is out of range, since the table holds 0 and 1. It neither refuses the file nor
  // settles the matter: the next instance of Bush is asked.
  PutInstance(r, bushId, b.name("Bush-00"), 0, 7, 1);  // no such record
  PutInstance(r, bushId, b.name("Bush-01"), 0, 1, 1);  // the same group again
  Put(r, {values});
  b.bytesOf(region) = r;
  Level level;
  ASSERT_TRUE(Succeeded(ReadBytesAsLevel(level, b.build())));
  ASSERT_EQ(level.meshes.size(), 2u);
  ASSERT_TRUE(level.meshes[0]->values);
  EXPECT_EQ(level.meshes[0]->values->name, "Second");
  // A group one mesh has taken is copied for another, never owned twice.
  ASSERT_TRUE(level.meshes[1]->values);
  EXPECT_EQ(level.meshes[1]->values->name, "Second");
  EXPECT_NE(level.meshes[1]->values.get(), level.meshes[0]->values.get());
  EXPECT_EQ(level.instanceCount(), 5u);
}

TEST_F(LevelRead, LongNameTableEntriesAreReadWhole) {
  // The lengths lie on both sides of 256 and far beyond it, so a fixed buffer or a one-byte length
  // anywhere on the way would cut a name.
  for (size_t length : {255u, 256u, 300u, 5000u}) {
    Level level;
    auto mesh = TriangleMesh(std::string(length, 'M'), MeshFormatWedged);
    // Taken before the move: moving the unique_ptr leaves the mesh where it is, so the pointer
    // stays valid for the instance.
    Mesh* m = mesh.get();
    level.meshes.push_back(std::move(mesh));
    auto instance = std::make_unique<Instance>();
    instance->name = std::string(length, 'I') + "-00";
    instance->mesh = m;
    level.instances.push_back(std::move(instance));
    WriteQuietly(level, "long.grf");
    Level back;
    ASSERT_TRUE(Succeeded(Read(back, file("long.grf"))));
    EXPECT_EQ(back.meshes[0]->name, std::string(length, 'M'));
    EXPECT_EQ(back.instances[0]->name, std::string(length, 'I') + "-00");
  }
}

// Needs the external mscompress program, which puts the packed file beside the original with an
// underscore added to its name. ReadLevel expands it unasked; ParseLevel does not, as a later test
// checks.
TEST_F(LevelRead, CompressedLevelReadsLikeThePlainFile) {
  REQUIRE_PEER("mscompress");
  Level level;
  MakeSampleLevel(level);
  std::vector<uint8_t> plain = WriteQuietly(level, "level.grf");
  auto run = testsupport::Run({"mscompress", file("level.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<uint8_t> packed = ReadBytes(file("level.grf_"));
  ASSERT_EQ(std::string(packed.begin(), packed.begin() + 4), "SZDD");
  // Makes sure that the read below really goes through expansion, not through a plain copy.
  ASSERT_NE(packed, plain);
  Level back;
  std::string printed;
  ASSERT_TRUE(Succeeded(Read(back, file("level.grf_"), &printed)));
  EXPECT_EQ(printed, "Loading: '" + file("level.grf_") + "'\n" + kAllReadingLines);
  EXPECT_EQ(WriteQuietly(back, "again.grf"), plain);
}

TEST_F(LevelRead, EveryTruncationIsRefusedWithoutACrash) {
  Level level;
  MakeSampleLevel(level);
  std::vector<uint8_t> good = WriteQuietly(level, "good.grf");
  std::vector<std::string> wrong;
  // Covers every prefix from no bytes up to one byte short. Even the last must be refused, since
  // the name table has to end exactly where the file does.
  for (size_t length = 0; length < good.size(); ++length) {
    Level back;
    MessageRecorder said;
    const Status ok = Parse(back, std::vector<uint8_t>(good.begin(), good.begin() + long(length)), "cut.grf", &said);
    if (ok || ok.message().rfind("cut.grf: ", 0) != 0)
      wrong.push_back(std::to_string(length) + ": " + (ok ? "accepted" : ok.message()));
    // What was said is the steps reached, on the output channel.
    const std::string steps = said.Text(MessageChannel::kOutput);
    // rfind with position 0 asks whether the text starts with the steps said; saying nothing
    // counts as a prefix too.
    if (said.All() != steps || std::string(kAllReadingLines).rfind(steps, 0) != 0)
      wrong.push_back(std::to_string(length) + ": said " + said.All());
  }
  // Problems are collected so that one fault does not print thousands of failures. The streamed
  // part is evaluated only on failure, so front() is never called on an empty list.
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " lengths, first " << wrong.front();
}

TEST_F(LevelRead, DamagedFieldsAreRefusedWithTheProblem) {
  Level level;
  MakeSampleLevel(level);
  std::vector<uint8_t> good = WriteQuietly(level, "good.grf");
  auto dir = ReadDirectory(good);
  // Directory: 0 .header, 1 .region, 2 Rock, 3 geometry, 4 mapping, 5 material,
  // 6 Box, 7 geometry, 8 mapping, 9 material, 10 Plain, 11 geometry, 12 Flat,
  // 13 geometry, 14 .valuetable.
  ASSERT_EQ(dir.size(), 15u);
  // Byte position of a word in a directory entry: 48 bytes of header, then 32 per entry. Word 2 is
  // the section's offset and word 3 its size, so entry(3, 3) is 48 + 96 + 12 = 156.
  auto entry = [](size_t i, size_t word) { return 48 + 32 * i + 4 * word; };
  // The four bytes at file offset `at` are replaced by `value`, and `problem` must then occur in
  // the refusal. One field is damaged at a time, so the message has to match that field.
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    const char* problem;
  };
  const uint32_t size = uint32_t(good.size());
  // Rock's wedged geometry: 2 faces, so 6 positions, wedges and indices.
  const size_t kWedges = 44 + 6 * 12, kPolygons = kWedges + 6 * 32 + 6 * 4;
  // The value table's record header follows its names.
  size_t recordHeader = dir[14].offset + 20;
  for (uint32_t i = 0; i < LoadU32(good.data() + dir[14].offset + 6); ++i) {
    while (good[recordHeader] != 0) ++recordHeader;
    recordHeader += 1 + 8;
  }
  // Many counts are large enough to wrap in 32 bits: 0x10000000 directory entries of 32 bytes are
  // 2^33, which becomes 0, so a size check done in 32 bits would let them pass. Others miss by the
  // least possible: index 6 of 6, or first index 5 with 3 corners where 6 indices exist.
  const Case cases[] = {
      {"section count", 8, 0x10000000, "section directory"},
      {"name count", 12, 0x40000000, "name table of"},
      {"name table offset", 20, size + 1, "name table offset"},
      {"name length", dir[14].offset + dir[14].size + 4, 0xFFFFFF00, "runs past the end"},
      {"section offset", entry(3, 2), size, "lies outside the file"},
      {"section size", entry(3, 3), 0x7FFFFFFF, "lies outside the file"},
      {"odd section size", entry(3, 3), dir[3].size - 1, "whole number of words"},
      {"geometry id", dir[2].offset + 4, 0x80000999, "not in the directory"},
      {"mapping id", dir[6].offset + 8, 0x8FFFFFFF, "not in the directory"},
      {"material id", dir[4].offset, 0x80000100, "not in the directory"},
      {"wedged position count", dir[3].offset + 24, 0x10000000, "do not fit"},
      {"wedge position index", dir[3].offset + kWedges + 32, 6, "uses position 6 of 6"},
      {"polygon first index", dir[3].offset + kPolygons + 40 + 4, 5, "runs past the 6 indices"},
      {"polygon corners", dir[3].offset + kPolygons, 7, "runs past"},
      {"indexed vertex count", dir[7].offset + 12, 0x01000000, "do not fit"},
      {"indexed face count", dir[7].offset + 16, 0xFFFFFFFF, "do not fit"},
      {"mapping UV count", dir[8].offset + 4, 0x20000000, "do not fit"},
      {"material count", dir[5].offset, 0x0FFFFFFF, "do not fit"},
      {"instance count", dir[1].offset, 0x05000000, "does not fit"},
      {"value name count", dir[14].offset + 6, 0x7FFFFFFF, "names do not fit"},
      {"value record count", recordHeader + 5, 0x7FFFFFFF, "records do not fit"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    // Keeps the four-byte store inside the buffer if the sample level ever changes shape.
    ASSERT_LE(c.at + 4, bad.size()) << c.what;
    StoreU32(bad.data() + c.at, c.value);
    Level back;
    const Status refused = Parse(back, bad, "bad.grf");
    EXPECT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.message().rfind("bad.grf: ", 0), 0u) << c.what << ": " << refused.message();
    EXPECT_NE(refused.message().find(c.problem), std::string::npos) << c.what << ": " << refused.message();
  }
}

TEST_F(LevelRead, MissingValueTableIsRefusedAndMeshesStay) {
  Level level;
  MakeSampleLevel(level);
  std::vector<uint8_t> bad = WriteQuietly(level, "good.grf");
  auto dir = ReadDirectory(bad);
  // The section stays in the directory under its name, but with another kind it is no longer found
  // as the value table. The last of 15 entries has its kind at 48 + 32 * 14 + 24 = 520.
  StoreU32(bad.data() + 48 + 32 * (dir.size() - 1) + 24, 0x4000);  // the value table's kind
  Level back;
  MessageRecorder said;
  const Status refused = Parse(back, bad, "in.grf", &said);
  EXPECT_FALSE(refused);
  EXPECT_EQ(said.Text(MessageChannel::kOutput), "Reading name table\nReading data dir\nReading meshes\n");
  EXPECT_EQ(said.All(), said.Text(MessageChannel::kOutput));
  // A refusal late in the reading leaves behind what was already read, so a caller must go by the
  // Status and not by whether the level is empty.
  EXPECT_EQ(back.meshes.size(), 4u);
  EXPECT_EQ(refused.message().rfind("in.grf: ", 0), 0u) << refused.message();
  EXPECT_NE(refused.message().find(".valuetable"), std::string::npos);
}

TEST_F(LevelRead, RandomDamageNeverCrashes) {
  Level level;
  MakeSampleLevel(level);
  std::vector<uint8_t> good = WriteQuietly(level, "good.grf");
  // The standard fixes the sequence of mt19937, so a given seed damages the same places on every
  // run and a failure can be repeated.
  std::mt19937 random(12345);
  int refused = 0;
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> bad = good;
    int changes = 1 + int(random() % 4);
    for (int i = 0; i < changes; ++i) {
      size_t at = random() % bad.size();
      // Mostly small numbers and high bytes, where counts and ids live.
      bad[at] = uint8_t(random() % 3 == 0 ? 0xFF : random() % 16);
    }
    Level back;
    // Refusal and acceptance are both fine here: many bytes, such as coordinates, may hold
    // anything. What is tested is that the parse returns at all.
    if (!Parse(back, bad, "bad.grf")) {
      ++refused;
      continue;
    }
    // What was accepted can be written again (a sample: every write is
    // flushed to disk).
    if (round % 25 == 0) {
      EXPECT_TRUE(WriteLevel(back, file("rewritten.grf"), SilentMessages())) << round;
    }
  }
  // Guards the test itself: if no round were refused, the damage would not be reaching the fields
  // that are checked.
  EXPECT_GT(refused, 0);
}

TEST_F(LevelRead, BytesInMemoryAreNamedAsGivenAndTakenAsTheyAre) {
  Level level;
  MakeSampleLevel(level);
  const std::vector<uint8_t> good = WriteQuietly(level, "good.grf");

  // A whole level: the reading steps alone, no "Loading" line (no file).
  Level back;
  MessageRecorder said;
  // Called directly rather than through Parse, so the caller's own buffer and the name "memory"
  // are used as given.
  ASSERT_TRUE(Succeeded(ParseLevel(good.data(), good.size(), "memory", back, said)));
  EXPECT_EQ(said.All(), kAllReadingLines);
  EXPECT_EQ(said.Text(MessageChannel::kOutput), kAllReadingLines);
  EXPECT_EQ(WriteQuietly(back, "back.grf"), good);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<uint8_t> wrongMagic(300, 0);
  StoreU32(wrongMagic.data(), 0x0ACEBABF);
  // Bytes as the platform's LZ compression writes them are not expanded.
  std::vector<uint8_t> compressed = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0, 0, 0, 0, 0};
  // The whole message is compared. The cases fall into three groups: fewer than the four signature
  // bytes, four bytes that are not the signature, and a good signature with only 20 of the 48
  // header bytes behind it.
  const Case cases[] = {
      {"nothing", {}, "blob: not a level file (too short for its signature)"},
      {"three bytes", {0xBE, 0xBA, 0xCE}, "blob: not a level file (too short for its signature)"},
      {"another signature", wrongMagic, "blob: not a level file (no 0x0ACEBABE signature)"},
      {"compressed", compressed, "blob: not a level file (no 0x0ACEBABE signature)"},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 20), "blob: level header is truncated"},
  };
  for (const Case& c : cases) {
    Level none;
    none.meshes.push_back(std::make_unique<Mesh>("Old"));
    MessageRecorder quiet;
    const Status refused = Parse(none, c.bytes, "blob", &quiet);
    EXPECT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.message(), c.message) << c.what;
    // All these refusals come before the first step, so nothing at all is said.
    EXPECT_EQ(quiet.All(), "") << c.what;
    EXPECT_TRUE(none.meshes.empty()) << c.what;  // cleared first
  }
  // No bytes at all, not even a buffer.
  Level empty;
  // With size 0 the length check must come before any access, because there is no buffer to look
  // at.
  EXPECT_EQ(ParseLevel(nullptr, 0, "blob", empty, SilentMessages()).message(),
            "blob: not a level file (too short for its signature)");
}

TEST_F(LevelRead, ReadingTheFileAndParsingItsBytesAgree) {
  // A level of several windows of the file reader: the file read a window at
  // a time and its bytes parsed in memory give the same level, the same
  // refusal and the same lines (the file's after its "Loading" line), whole,
  // cut anywhere or damaged.
  Level level;
  MakeSampleLevel(level);
  Mesh* rock = level.meshes[0].get();
  // The instances are there for bulk, all of one mesh; differing names and X values make a block
  // that is lost, repeated or misplaced visible in the final byte comparison.
  for (int i = 0; i < 30000; ++i) {
    auto instance = std::make_unique<Instance>();
    instance->name = "Stone-" + std::to_string(i);
    instance->mesh = rock;
    instance->X = float(i);
    level.instances.push_back(std::move(instance));
  }
  const std::vector<uint8_t> good = WriteQuietly(level, "big.grf");
  // At least 786,432 bytes, so that the fixed cuts at 1 << 18 and 1 << 19 below fall inside the
  // file.
  ASSERT_GT(good.size(), size_t(3) << 18);

  std::vector<std::vector<uint8_t>> inputs = {good};
  std::mt19937 random(777);
  // A cut exactly at 1 << 18, one byte past it, three bytes before 1 << 19, and one that loses
  // only the last byte.
  for (size_t cut : {size_t(1) << 18, (size_t(1) << 18) + 1, (size_t(1) << 19) - 3, good.size() - 1})
    inputs.emplace_back(good.begin(), good.begin() + long(cut));
  for (int i = 0; i < 20; ++i) inputs.emplace_back(good.begin(), good.begin() + long(random() % good.size()));
  // Even rounds damage only the first 2048 bytes, odd rounds any place. Together with the whole
  // file and the cuts this makes 1 + 4 + 20 + 20 = 45 inputs.
  for (int i = 0; i < 20; ++i) {
    std::vector<uint8_t> bad = good;
    // Headers, the directory and the start of the first sections mostly.
    for (int k = 0; k < 3; ++k)
      bad[random() % (i % 2 ? bad.size() : 2048)] = uint8_t(random() % 3 ? random() % 8 : 0xFF);
    inputs.push_back(std::move(bad));
  }
  int accepted = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string path = file("in.grf");
    WriteFresh(path, inputs[i]);
    Level fromFile, fromBytes;
    MessageRecorder saidFile, saidBytes;
    const Status read = ReadLevel(path, fromFile, saidFile);
    // The path is passed as the name, so that both messages can be compared word for word.
    const Status parsed = ParseLevel(inputs[i].data(), inputs[i].size(), path, fromBytes, saidBytes);
    EXPECT_EQ(read.ok(), parsed.ok()) << i;
    EXPECT_EQ(read.message(), parsed.message()) << i;
    EXPECT_EQ(saidFile.All(), "Loading: '" + path + "'\n" + saidBytes.All()) << i;
    // Compared for refused inputs as well: both ways must stop at the same point and leave the
    // same partly filled level.
    EXPECT_EQ(fromFile.meshes.size(), fromBytes.meshes.size()) << i;
    EXPECT_EQ(fromFile.instances.size(), fromBytes.instances.size()) << i;
    EXPECT_EQ(fromFile.instanceCount(), fromBytes.instanceCount()) << i;
    // The whole level is always written back and, thanks to the short circuit, does not count. Of
    // the other accepted inputs only the first three are written, which bounds the time spent on
    // large files.
    if (read.ok() && parsed.ok() && (i == 0 || ++accepted <= 3)) {
      EXPECT_EQ(WriteQuietly(fromFile, "a.grf"), WriteQuietly(fromBytes, "b.grf")) << i;
    }
  }
  Level whole;
  ASSERT_TRUE(Succeeded(Parse(whole, good, "big.grf")));
  EXPECT_EQ(WriteQuietly(whole, "again.grf"), good);
}

TEST_F(LevelRead, MaterialsAddedOrRemovedAfterLoadingAreWrittenConsistently) {
  Level level;
  level.meshes.push_back(TriangleMesh("Bare", MeshFormatWedged));
  level.meshes.push_back(TriangleMesh("Dressed", MeshFormatWedged));
  level.meshes[1]->materials = {{"cloth.bmp", "", ""}};
  auto indexed = TriangleMesh("NoUv", MeshFormatIndexed);
  // Removes the UVs but keeps a material, so the file gets a mapping section without any UV in it.
  indexed->uvs.clear();
  indexed->materials = {{"stone.bmp", "", ""}};
  level.meshes.push_back(std::move(indexed));
  WriteQuietly(level, "a.grf");

  Level loaded;
  ASSERT_TRUE(Succeeded(Read(loaded, file("a.grf"))));
  // The indexed mesh without UVs reads back with none and corner UVs 0.
  EXPECT_TRUE(loaded.meshes[2]->uvs.empty());
  EXPECT_EQ(loaded.meshes[2]->materials.size(), 1u);
  EXPECT_EQ(loaded.meshes[2]->faces[0].uv[1], 0u);
  // Swap the materials: the loaded raw copies get new links and mappings.
  loaded.meshes[0]->materials = {{"new.bmp", "", "newbump.bmp"}};
  loaded.meshes[1]->materials.clear();
  WriteQuietly(loaded, "b.grf");
  std::vector<uint8_t> bytes = ReadBytes(file("b.grf"));
  auto dir = ReadDirectory(bytes);
  // .header, .region, Bare (4 sections now), Dressed (2), NoUv (4), .valuetable
  ASSERT_EQ(dir.size(), 13u);
  std::vector<uint8_t> bare = SectionBytes(bytes, 3);
  EXPECT_EQ(LoadU32(bare.data()), 0x80000005u);  // its new ".material"
  // Was 1 while Bare had no materials; with a material id in the first word it becomes 0.
  EXPECT_EQ(LoadU32(bare.data() + 4), 0u);
  EXPECT_EQ(SectionBytes(bytes, 4), Words({0x80000005}));
  // Dressed follows as sections 6 and 7. Without materials its geometry must go back to starting
  // with 0 and 1, or it would still point at a section that is no longer its own.
  std::vector<uint8_t> dressed = SectionBytes(bytes, 7);
  EXPECT_EQ(LoadU32(dressed.data()), 0u);
  EXPECT_EQ(LoadU32(dressed.data() + 4), 1u);

  Level again;
  ASSERT_TRUE(Succeeded(Read(again, file("b.grf"))));
  ASSERT_EQ(again.meshes[0]->materials.size(), 1u);
  EXPECT_EQ(again.meshes[0]->materials[0].bumpmap, "newbump.bmp");
  EXPECT_TRUE(again.meshes[1]->materials.empty());
  EXPECT_EQ(again.meshes[2]->materials[0].texture, "stone.bmp");
}
