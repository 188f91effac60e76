// The 3DS import: fixtures written through lib3ds, geometry compared with
// assimp's reading of the same files, damaged files refused.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>
#include <map>
#include <random>

#include "ThreeDsFixtures.h"
#include "TestSupport.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "level/LevelFile.h"
#include "objects/Objects.h"

using namespace threeds;
using testsupport::FileTest;

namespace {

struct Imported {
  std::vector<std::unique_ptr<Mesh>> meshes;
  std::vector<std::unique_ptr<Instance>> instances;
  std::vector<std::string> placedNodes;
  Status ok;
  MessageRecorder said;
};

// Functions that keep everything and give each node the mesh of its own name,
// with what the import said; `parse` runs the import with them.
template <typename Parse>
Imported KeepAll(const Parse& parse) {
  Imported result;
  auto addMesh = [&](std::unique_ptr<Mesh> mesh, const std::string&) { result.meshes.push_back(std::move(mesh)); };
  auto place = [&](std::unique_ptr<Instance> instance, const std::string& node, const std::string&) -> Mesh* {
    result.placedNodes.push_back(node);
    result.instances.push_back(std::move(instance));
    for (auto& mesh : result.meshes)
      if (mesh->name == node) return mesh.get();
    return nullptr;
  };
  result.ok = parse(addMesh, place, result.said);
  return result;
}

// The file at `path`, read and imported.
Imported ImportAll(const std::string& path) {
  return KeepAll([&](const AddMeshFn& addMesh, const PlaceInstanceFn& place, MessageSink& say) {
    return Read3DS(path, addMesh, place, say);
  });
}

// `bytes` imported in memory under `name`, from a buffer of exactly their size.
Imported ParseAll(const std::vector<uint8_t>& bytes, const std::string& name) {
  const std::unique_ptr<uint8_t[]> held(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), held.get());
  return KeepAll([&](const AddMeshFn& addMesh, const PlaceInstanceFn& place, MessageSink& say) {
    return Parse3DS(held.get(), bytes.size(), name, addMesh, place, say);
  });
}

class Import3dsTest : public FileTest {
 protected:
  Imported WriteAndImport(const SceneSpec& scene) {
    const std::string path = file("scene.3ds");
    EXPECT_TRUE(Write3ds(scene, path));
    Imported imported = ImportAll(path);
    EXPECT_TRUE(Succeeded(imported.ok));
    return imported;
  }
};

TEST_F(Import3dsTest, MeshIsNormalisedOnItsBoxInItsOwnFrame) {
  SceneSpec scene;
  MeshSpec box = Box("Crate", {5, 0, 0}, {5, 2, 1});
  box.origin = {100, 20, -3};  // the points are stored moved by the mesh matrix
  scene.meshes.push_back(box);
  Imported imported = WriteAndImport(scene);
  ASSERT_EQ(imported.meshes.size(), 1u);
  const Mesh& mesh = *imported.meshes[0];
  EXPECT_EQ(mesh.name, "Crate");
  EXPECT_FALSE(mesh.values);
  EXPECT_FLOAT_EQ(mesh.importScale, 5.0f);
  EXPECT_NEAR(mesh.headerVector.x, 1.0f, 1e-6);
  EXPECT_NEAR(mesh.headerVector.y, 0.0f, 1e-6);
  EXPECT_NEAR(mesh.headerVector.z, 0.0f, 1e-6);
  ASSERT_EQ(mesh.vertices.size(), 8u);
  for (const Vector3& v : mesh.vertices) {
    EXPECT_NEAR(std::fabs(v.x), 1.0f, 1e-5);
    EXPECT_NEAR(std::fabs(v.y), 0.4f, 1e-5);
    EXPECT_NEAR(std::fabs(v.z), 0.2f, 1e-5);
  }
  EXPECT_EQ(mesh.headerBytes[0], 100);
  EXPECT_EQ(mesh.headerBytes[1], 100);
  EXPECT_EQ(mesh.headerBytes[2], 100);
  ASSERT_EQ(mesh.faces.size(), 12u);
  for (size_t i = 0; i < 12; ++i)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(mesh.faces[i].v[k], box.faces[i][k]);
      EXPECT_EQ(mesh.faces[i].uv[k], box.faces[i][k]);
      EXPECT_EQ(mesh.faces[i].n[k], box.faces[i][k]);
    }
  EXPECT_EQ(mesh.faces[0].attribute, 4u);
  // One normal per point, unit length.
  ASSERT_EQ(mesh.normals.size(), 8u);
  for (const Vector3& n : mesh.normals) EXPECT_NEAR(std::sqrt(n.dot(n)), 1.0f, 1e-4);
}

TEST_F(Import3dsTest, PointsThatAllCoincideKeepScaleOne) {
  SceneSpec scene;
  MeshSpec dot;
  dot.name = "Dot";
  dot.points = {{3, 4, 5}, {3, 4, 5}, {3, 4, 5}};
  dot.faces = {{0, 1, 2}};
  scene.meshes.push_back(dot);
  Imported imported = WriteAndImport(scene);
  ASSERT_EQ(imported.meshes.size(), 1u);
  const Mesh& mesh = *imported.meshes[0];
  EXPECT_EQ(mesh.importScale, 1.0f);
  for (const Vector3& v : mesh.vertices) {
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
  }
  EXPECT_EQ(mesh.headerVector.x, 3.0f);
  EXPECT_EQ(mesh.headerVector.y, 4.0f);
  EXPECT_EQ(mesh.headerVector.z, 5.0f);
}

TEST_F(Import3dsTest, MeshWithoutPointsHasScaleOne) {
  SceneSpec scene;
  MeshSpec empty;
  empty.name = "Nothing";
  scene.meshes.push_back(empty);
  Imported imported = WriteAndImport(scene);
  ASSERT_EQ(imported.meshes.size(), 1u);
  EXPECT_TRUE(imported.meshes[0]->vertices.empty());
  EXPECT_EQ(imported.meshes[0]->importScale, 1.0f);
  EXPECT_EQ(imported.meshes[0]->headerVector.x, 0.0f);
}

TEST_F(Import3dsTest, MaterialsPerMesh) {
  SceneSpec scene;
  scene.materials = {{"Stone", "stone.bmp", "stonemask.bmp", "stonebump.bmp"}, {"Wood", "wood.bmp", "", ""}};
  MeshSpec a = Box("A", {0, 0, 0}, {1, 1, 1});
  a.faceMaterials = {"Default", "Unknown", "Stone", "Wood", "Stone", "Default",
                     "Wood",    "Stone",   "",      "Wood", "Stone", "Stone"};
  MeshSpec b = Box("B", {0, 0, 0}, {1, 1, 1}, "Stone");
  b.faceMaterials[0] = "Wood";
  scene.meshes = {a, b};
  Imported imported = WriteAndImport(scene);
  ASSERT_EQ(imported.meshes.size(), 2u);
  const Mesh& ma = *imported.meshes[0];
  // Default, unknown and missing names give 0, the index of the first real one.
  const uint32_t expectedA[12] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(ma.faces[i].material, expectedA[i]) << "face " << i;
  ASSERT_EQ(ma.materials.size(), 2u);
  EXPECT_EQ(ma.materials[0].texture, "stone.bmp");
  EXPECT_EQ(ma.materials[0].map2, "stonemask.bmp");
  EXPECT_EQ(ma.materials[0].bumpmap, "stonebump.bmp");
  EXPECT_EQ(ma.materials[1].texture, "wood.bmp");
  EXPECT_EQ(ma.materials[1].map2, "");
  EXPECT_EQ(ma.materials[1].bumpmap, "");
  const Mesh& mb = *imported.meshes[1];
  ASSERT_EQ(mb.materials.size(), 2u);  // its own entries, in its own order
  EXPECT_EQ(mb.materials[0].texture, "wood.bmp");
  EXPECT_EQ(mb.materials[1].texture, "stone.bmp");
  EXPECT_EQ(mb.faces[0].material, 0u);
  EXPECT_EQ(mb.faces[1].material, 1u);
}

TEST_F(Import3dsTest, NodesBecomeInstances) {
  SceneSpec scene;
  scene.meshes = {Box("Palm", {5, 0, 0}, {5, 2, 1}), Box("Rock", {0, 0, 0}, {1, 1, 1})};
  NodeSpec dummy;
  dummy.name = "$$$DUMMY";
  NodeSpec palm;
  palm.name = "Palm";
  palm.instance = "Palm-01";
  palm.position = {10, 20, 30};
  palm.scale = {2, 3, 4};
  NodeSpec stray;
  stray.name = "NoSuchMesh";
  NodeSpec camera;
  camera.name = "Rock";
  camera.type = LIB3DS_CAMERA_NODE;
  NodeSpec rock;
  rock.name = "Rock";
  scene.nodes = {dummy, palm, stray, camera, rock};
  Imported imported = WriteAndImport(scene);
  // The dummy and the camera never reach the placement function.
  std::vector<std::string> expectedNodes = {"Palm", "NoSuchMesh", "Rock"};
  std::vector<std::string> placed = imported.placedNodes;
  std::sort(placed.begin(), placed.end());
  std::sort(expectedNodes.begin(), expectedNodes.end());
  EXPECT_EQ(placed, expectedNodes);
  const Instance* palmInstance = nullptr;
  for (auto& instance : imported.instances)
    if (instance->name == "Palm-01") palmInstance = instance.get();
  ASSERT_NE(palmInstance, nullptr);
  EXPECT_EQ(palmInstance->mesh, nullptr);  // attaching the mesh is the caller's job
  EXPECT_FLOAT_EQ(palmInstance->S, 10.0f);  // scale x times importScale 5
  // No rotation, no pivot: the box centre (5, 0, 0) scaled by 2.
  EXPECT_NEAR(palmInstance->X, 20.0f, 1e-4);
  EXPECT_NEAR(palmInstance->Y, 20.0f, 1e-4);
  EXPECT_NEAR(palmInstance->Z, 30.0f, 1e-4);
  EXPECT_NEAR(palmInstance->RX, 0.0f, 1e-6);
  EXPECT_NEAR(palmInstance->RY, 0.0f, 1e-6);
  EXPECT_NEAR(palmInstance->RZ, 0.0f, 1e-6);
}

TEST_F(Import3dsTest, PlacementTurnsTheBoxCentreAroundThePivot) {
  SceneSpec scene;
  scene.meshes = {Box("Gate", {5, 0, 0}, {5, 2, 1})};
  struct Case {
    std::array<float, 3> pivot;
    float angle;
    float expectedX, expectedYMagnitude;
  } cases[] = {
      {{5, 0, 0}, 1.5707964f, 1.0f, 0.0f},  // the pivot is the centre: the node's position
      {{0, 0, 0}, 1.5707964f, 1.0f, 5.0f},  // a quarter turn about z moves the centre onto y
      {{0, 0, 0}, 0.0f, 6.0f, 0.0f},
  };
  for (const Case& c : cases) {
    NodeSpec gate;
    gate.name = "Gate";
    gate.position = {1, 0, 0};
    gate.pivot = c.pivot;
    gate.angle = c.angle;
    scene.nodes = {gate};
    Imported imported = WriteAndImport(scene);
    ASSERT_EQ(imported.instances.size(), 1u);
    const Instance& instance = *imported.instances[0];
    EXPECT_NEAR(instance.X, c.expectedX, 1e-4) << "angle " << c.angle;
    EXPECT_NEAR(std::fabs(instance.Y), c.expectedYMagnitude, 1e-4) << "angle " << c.angle;
    EXPECT_NEAR(std::fabs(instance.RZ), c.angle, 1e-4);
  }
}

// The de-normalised vertices (v * importScale + headerVector * importScale)
// are the points another reader sees in the mesh's own frame.
TEST_F(Import3dsTest, GeometryMatchesAssimp) {
  SceneSpec scene;
  scene.materials = {{"Stone", "stone.bmp", "", ""}};
  MeshSpec crate = Box("Crate", {5, 0, 0}, {5, 2, 1}, "Stone");
  crate.origin = {100, 20, -3};
  MeshSpec odd;
  odd.name = "Odd";
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-50.0f, 80.0f);
  for (int i = 0; i < 40; ++i) odd.points.push_back({coordinate(random), coordinate(random), coordinate(random)});
  for (uint16_t i = 0; i + 2 < 40; i += 3) odd.faces.push_back({i, uint16_t(i + 1), uint16_t(i + 2)});
  odd.faceMaterials.assign(odd.faces.size(), "Stone");
  odd.origin = {-7, 3, 11};
  scene.meshes = {crate, odd};
  // assimp gives a mesh in its own frame when a node places it (pivot 0).
  NodeSpec crateNode, oddNode;
  crateNode.name = "Crate";
  crateNode.position = crate.origin;
  oddNode.name = "Odd";
  oddNode.position = odd.origin;
  scene.nodes = {crateNode, oddNode};
  const std::string path = file("scene.3ds");
  ASSERT_TRUE(Write3ds(scene, path));
  Imported ours = ImportAll(path);
  ASSERT_TRUE(Succeeded(ours.ok));

  Assimp::Importer importer;
  const aiScene* theirs = importer.ReadFile(path, 0);
  ASSERT_NE(theirs, nullptr) << importer.GetErrorString();
  // assimp names its meshes after the node; collect every point it holds.
  std::vector<aiVector3D> points;
  for (unsigned m = 0; m < theirs->mNumMeshes; ++m)
    for (unsigned i = 0; i < theirs->mMeshes[m]->mNumVertices; ++i) points.push_back(theirs->mMeshes[m]->mVertices[i]);
  ASSERT_FALSE(points.empty());
  size_t matched = 0;
  for (const auto& mesh : ours.meshes) {
    const double m = mesh->importScale;
    for (const Face& face : mesh->faces)
      for (int k = 0; k < 3; ++k) {
        const Vector3& v = mesh->vertices[face.v[k]];
        const double x = double(v.x) * m + double(mesh->headerVector.x) * m;
        const double y = double(v.y) * m + double(mesh->headerVector.y) * m;
        const double z = double(v.z) * m + double(mesh->headerVector.z) * m;
        const double size = std::max({std::fabs(x), std::fabs(y), std::fabs(z), 1.0});
        bool found = false;
        for (const aiVector3D& p : points)
          if (std::fabs(p.x - x) <= 1e-5 * size && std::fabs(p.y - y) <= 1e-5 * size &&
              std::fabs(p.z - z) <= 1e-5 * size) {
            found = true;
            break;
          }
        EXPECT_TRUE(found) << mesh->name << " corner (" << x << ", " << y << ", " << z << ") not seen by assimp";
        matched += found;
      }
  }
  EXPECT_EQ(matched, 3 * (crate.faces.size() + odd.faces.size()));
}

TEST_F(Import3dsTest, ImportedLevelWritesAndReadsBack) {
  SceneSpec scene;
  scene.meshes = {Box("Palm", {5, 0, 0}, {5, 2, 1})};
  NodeSpec palm;
  palm.name = "Palm";
  palm.instance = "Palm-00";
  scene.nodes = {palm};
  ASSERT_TRUE(Write3ds(scene, file("palm.3ds")));
  auto result = testsupport::RunVmtool({"3ds", "import", file("palm.3ds"), file("palm.grf")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  Level level;
  ASSERT_TRUE(ReadLevel(file("palm.grf"), level, SilentMessages()));
  ASSERT_EQ(level.meshes.size(), 1u);
  ASSERT_EQ(level.instanceCount(), 1u);
  EXPECT_EQ(level.instances[0]->name, "Palm-00");
  EXPECT_EQ(level.instances[0]->mesh, level.meshes[0].get());
}

// ---- damaged files -----------------------------------------------------------

class Damaged3dsTest : public FileTest {
 protected:
  std::vector<uint8_t> good() {
    SceneSpec scene;
    scene.materials = {{"Stone", "stone.bmp", "", ""}};
    scene.meshes = {Box("Palm", {5, 0, 0}, {5, 2, 1}, "Stone")};
    NodeSpec palm;
    palm.name = "Palm";
    scene.nodes = {palm};
    EXPECT_TRUE(Write3ds(scene, file("good.3ds")));
    return testsupport::ReadBytes(file("good.3ds"));
  }
  // Offset of the first chunk with this id, walking the containers of a
  // good file (names and face lists skipped where they precede sub-chunks).
  static size_t Find(const std::vector<uint8_t>& bytes, uint16_t id) { return Walk(bytes, 0, bytes.size(), id); }
  static size_t Walk(const std::vector<uint8_t>& b, size_t at, size_t end, uint16_t id) {
    while (at + 6 <= end) {
      const uint16_t chunk = uint16_t(b[at] | (b[at + 1] << 8));
      const uint32_t length = uint32_t(b[at + 2] | (b[at + 3] << 8) | (b[at + 4] << 16) | (uint32_t(b[at + 5]) << 24));
      if (chunk == id) return at;
      if (length < 6) return 0;
      size_t body = at + 6;
      if (chunk == 0x4000)
        while (b[body++]) {
        }
      if (chunk == 0x4120) body += 2 + 8 * size_t(b[body] | (b[body + 1] << 8));
      if (chunk == 0x4D4D || chunk == 0x3D3D || chunk == 0x4000 || chunk == 0x4100 || chunk == 0x4120 ||
          chunk == 0xB000 || chunk == 0xB002)
        if (size_t inner = Walk(b, body, at + length, id)) return inner;
      at += length;
    }
    return 0;
  }
  static void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  }
  static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  }
};

TEST_F(Damaged3dsTest, DamagedChunksAreRefusedWithAReason) {
  const std::vector<uint8_t> base = good();
  ASSERT_GT(base.size(), 100u);
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
  } cases[] = {
      {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
      {"too short", [](std::vector<uint8_t>& b) { b.resize(4); }},
      {"root longer than file", [](std::vector<uint8_t>& b) { Put32(b, 2, uint32_t(b.size() + 100)); }},
      {"zero-length chunk", [](std::vector<uint8_t>& b) { Put32(b, Find(b, 0x4110) + 2, 0); }},
      {"more points than held", [](std::vector<uint8_t>& b) { Put16(b, Find(b, 0x4110) + 6, 60000); }},
      {"more faces than held", [](std::vector<uint8_t>& b) { Put16(b, Find(b, 0x4120) + 6, 60000); }},
      {"face names a missing point", [](std::vector<uint8_t>& b) { Put16(b, Find(b, 0x4120) + 8, 500); }},
      {"material group names a missing face",
       [](std::vector<uint8_t>& b) {
         size_t at = Find(b, 0x4130) + 6;
         while (b[at]) ++at;
         Put16(b, at + 3, 9999);
       }},
      {"track with billions of keys", [](std::vector<uint8_t>& b) { Put32(b, Find(b, 0xB020) + 16, 0xFFFFFFF0u); }},
      {"not a 3DS file", [](std::vector<uint8_t>& b) { Put16(b, 0, 0x1234); }},
      {"background colour of length 0",
       [](std::vector<uint8_t>& b) {
         // A chunk the check does not descend into, holding a sub-chunk of
         // length 0: the reader would walk in place for ever.
         const size_t data = Find(b, 0x3D3D);
         const std::vector<uint8_t> background = {0x00, 0x12, 12, 0, 0, 0, 0x10, 0x00, 0, 0, 0, 0};
         b.insert(b.begin() + long(data) + 6, background.begin(), background.end());
         Put32(b, data + 2, uint32_t(b[data + 2] | (b[data + 3] << 8) | (b[data + 4] << 16)) + 12);
         Put32(b, 2, uint32_t(b.size()));
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = base;
    c.damage(bytes);
    Imported imported = ParseAll(bytes, "bad.3ds");
    EXPECT_FALSE(imported.ok) << c.what;
    EXPECT_NE(imported.ok.message().find("bad.3ds"), std::string::npos) << c.what << ": " << imported.ok.message();
    EXPECT_TRUE(imported.meshes.empty()) << c.what;
    EXPECT_TRUE(imported.said.said().empty()) << c.what << ": " << imported.said.All();
  }
}

// Every shorter piece of a good file is refused under its name, before
// anything is handed on, and the parse says nothing.
TEST_F(Damaged3dsTest, EveryTruncationIsRefusedInMemory) {
  const std::vector<uint8_t> base = good();
  for (size_t size = 0; size < base.size(); ++size) {
    Imported imported = ParseAll(std::vector<uint8_t>(base.begin(), base.begin() + long(size)), "cut.3ds");
    EXPECT_FALSE(imported.ok) << size;
    EXPECT_NE(imported.ok.message().find("cut.3ds"), std::string::npos) << size << ": " << imported.ok.message();
    EXPECT_TRUE(imported.meshes.empty()) << size;
    EXPECT_TRUE(imported.instances.empty()) << size;
    EXPECT_TRUE(imported.said.said().empty()) << size;
  }
  EXPECT_TRUE(Succeeded(ParseAll(base, "whole.3ds").ok));
}

TEST_F(Damaged3dsTest, VmtoolRefusesAndKeepsTheOldOutput) {
  std::vector<uint8_t> bytes = good();
  Put32(bytes, Find(bytes, 0x4110) + 2, 0);
  testsupport::WriteBytes(file("bad.3ds"), bytes);
  testsupport::WriteText(file("old.grf"), "previous content");
  auto result = testsupport::RunVmtool({"3ds", "import", file("bad.3ds"), file("old.grf")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("bad.3ds"), std::string::npos) << result.err;
  EXPECT_EQ(testsupport::ReadText(file("old.grf")), "previous content");
  result = testsupport::RunVmtool({"3ds", "import", file("missing.3ds"), file("old.grf")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("No such file or directory"), std::string::npos) << result.err;
}

// Random changes to a good file never crash the import (run under
// AddressSanitizer for the full effect); each either imports or is refused.
TEST_F(Damaged3dsTest, RandomDamageNeverCrashes) {
  const std::vector<uint8_t> base = good();
  std::mt19937 random(12);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bytes = base;
    const int changes = 1 + int(random() % 8);
    for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = uint8_t(random());
    if (round % 5 == 0) bytes.resize(random() % bytes.size());
    Imported imported = ParseAll(bytes, "fuzz.3ds");
    if (!imported.ok) {
      EXPECT_FALSE(imported.ok.message().empty()) << "round " << round;
    }
  }
  for (int round = 0; round < 50; ++round) {
    std::vector<uint8_t> bytes(random() % 400);
    for (uint8_t& b : bytes) b = uint8_t(random());
    if (bytes.size() >= 6 && round % 2) {
      Put16(bytes, 0, 0x4D4D);
      Put32(bytes, 2, uint32_t(bytes.size()));
    }
    (void)ParseAll(bytes, "noise.3ds");
  }
}

}  // namespace

// ---- files found by fuzzing, and what lib3ds gives up on -------------------

namespace threedsfound {

std::vector<uint8_t> Chunk(uint16_t id, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out = {uint8_t(id), uint8_t(id >> 8)};
  const uint32_t length = uint32_t(body.size() + 6);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(length >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::vector<uint8_t> Text(const std::string& text) {
  std::vector<uint8_t> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

std::vector<uint8_t> Word(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

// A one-triangle file; `object` names the mesh, `extra` goes into the scene
// data, `node` is the keyframer's node list.
std::vector<uint8_t> File(const std::string& object, const std::vector<uint8_t>& extra,
                          const std::vector<uint8_t>& nodes) {
  std::vector<uint8_t> points = Word(3);
  for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) points.push_back(uint8_t(bits >> (8 * i)));
  }
  const auto faces = Join({Word(1), Word(0), Word(1), Word(2), Word(0)});
  const auto mesh = Chunk(0x4100, Join({Chunk(0x4110, points), Chunk(0x4120, faces)}));
  const auto data = Chunk(0x3D3D, Join({extra, Chunk(0x4000, Join({Text(object), mesh}))}));
  return Chunk(0x4D4D, Join({data, nodes.empty() ? nodes : Chunk(0xB000, nodes)}));
}

std::vector<uint8_t> Node(uint16_t id, const std::string& name, uint16_t parent) {
  return Chunk(0xB002, Join({Chunk(0xB030, Word(id)), Chunk(0xB010, Join({Text(name), Word(0), Word(0), Word(parent)}))}));
}

}  // namespace threedsfound

// The 38-byte file fuzzing found: a node whose header follows a chunk of id 0
// (where the reader stops reading the node) is a node of id 0 under parent 0,
// itself; the reader recursed until the stack ran out.
TEST_F(Damaged3dsTest, NodeThatIsItsOwnParentIsRefused) {
  const std::string found = std::string(VM_SOURCE_DIR) + "/fuzz/corpus/threeds/repro-self-parent-38-bytes.3ds";
  ASSERT_EQ(testsupport::ReadBytes(found).size(), 38u);
  testsupport::WriteText(file("old.grf"), "previous content");
  auto result = testsupport::RunVmtool({"3ds", "import", found, file("old.grf")});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find("repro-self-parent-38-bytes.3ds"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("names parent 0"), std::string::npos) << result.err;
  EXPECT_EQ(testsupport::ReadText(file("old.grf")), "previous content");
}

// A chain of 65 000 nodes (the most 16-bit node ids allow), each the parent
// of the next: lib3ds links, evaluates and frees them recursively.
TEST_F(Damaged3dsTest, LongestNodeChainImports) {
  using namespace threedsfound;
  std::vector<uint8_t> nodes;
  for (uint16_t id = 0; id < 65000; ++id) {
    const auto node = Node(id, id == 64999 ? "tri" : "link", id == 0 ? 0xFFFF : uint16_t(id - 1));
    nodes.insert(nodes.end(), node.begin(), node.end());
  }
  testsupport::WriteBytes(file("chain.3ds"), File("tri", {}, nodes));
  auto result = testsupport::RunVmtool({"3ds", "import", file("chain.3ds"), file("chain.grf")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  Level level;
  ASSERT_TRUE(ReadLevel(file("chain.grf"), level, SilentMessages()));
  EXPECT_EQ(level.meshes.size(), 1u);
  EXPECT_EQ(level.instanceCount(), 0u);
  EXPECT_NE(result.err.find("NOTE: 1 of 1 meshes have no instance"), std::string::npos) << result.err;
}

// lib3ds keeps names in 64-byte buffers; a longer name made it give up
// part-way, its process-wide chunk-trace indentation a few characters deeper
// each time, and the 22nd such file in one process overflowed it. 50 of them
// in one process are refused with the name's place.
TEST_F(Damaged3dsTest, FiftyFilesWithLongNamesInOneProcess) {
  using namespace threedsfound;
  const std::string longName(64, 'x');
  const std::vector<std::vector<uint8_t>> files = {
      File(longName, {}, {}),
      File("tri", {}, Node(0, longName, 0xFFFF)),
      File("tri", Chunk(0xAFFF, Chunk(0xA000, Text(longName))), {}),
      File("tri", Chunk(0xAFFF, Join({Chunk(0xA000, Text("m")), Chunk(0xA200, Chunk(0xA300, Text(longName)))})), {}),
      File("tri", Chunk(0x1100, Text(longName)), {}),
      File("tri", {}, Join({Chunk(0xB00A, Join({Word(5), Text(longName), Word(0), Word(0)})), Node(0, "tri", 0xFFFF)})),
  };
  for (int i = 0; i < 50; ++i) {
    const std::vector<uint8_t>& bytes = files[size_t(i) % files.size()];
    testsupport::WriteBytes(file("long.3ds"), bytes);
    Imported imported = ImportAll(file("long.3ds"));
    EXPECT_FALSE(imported.ok) << i;
    EXPECT_NE(imported.ok.message().find("longer than 63 characters"), std::string::npos)
        << i << ": " << imported.ok.message();
  }
  // 63 characters are a name the reader keeps.
  testsupport::WriteBytes(file("name63.3ds"), File(std::string(63, 'x'), {}, Node(0, std::string(63, 'x'), 0xFFFF)));
  Imported imported = ImportAll(file("name63.3ds"));
  ASSERT_TRUE(Succeeded(imported.ok));
  ASSERT_EQ(imported.meshes.size(), 1u);
  EXPECT_EQ(imported.meshes[0]->name, std::string(63, 'x'));
  EXPECT_EQ(imported.instances.size(), 1u);
}

// The file read and the same bytes parsed in memory give the same meshes and
// instances, and the same NOTE, said on the trace channel of the caller's sink
// (nothing on standard error or output).
TEST_F(Import3dsTest, ReadAndParseAgreeAndSayTheNoteToTheSink) {
  using namespace threedsfound;
  const std::vector<uint8_t> bytes =
      File("tri", {}, Join({Node(0, "root", 0xFFFF), Node(1, "tri", 0), Node(2, "tri", 0xFFFF)}));
  testsupport::WriteBytes(file("nested.3ds"), bytes);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Imported read = ImportAll(file("nested.3ds"));
  Imported parsed = ParseAll(bytes, file("nested.3ds"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(Succeeded(read.ok));
  ASSERT_TRUE(Succeeded(parsed.ok));
  ASSERT_EQ(read.meshes.size(), 1u);
  ASSERT_EQ(parsed.meshes.size(), 1u);
  EXPECT_EQ(read.meshes[0]->vertices.size(), parsed.meshes[0]->vertices.size());
  EXPECT_EQ(read.placedNodes, parsed.placedNodes);
  EXPECT_EQ(read.placedNodes, (std::vector<std::string>{"root", "tri"}));
  ASSERT_EQ(parsed.instances.size(), 2u);
  EXPECT_EQ(read.instances[1]->X, parsed.instances[1]->X);
  for (const Imported* imported : {&read, &parsed}) {
    EXPECT_EQ(imported->said.Text(MessageChannel::kOutput), "");
    // Both top-level nodes are placed ("tri" on the mesh), so the nested one
    // leaves no mesh without an instance: no note.
    EXPECT_EQ(imported->said.Text(MessageChannel::kTrace), "");
  }
  // On the calling thread, the same.
  Imported here = KeepAll([&](const AddMeshFn& addMesh, const PlaceInstanceFn& place, MessageSink& say) {
    return Parse3DSOnThisThread(bytes.data(), bytes.size(), "here.3ds", addMesh, place, say);
  });
  ASSERT_TRUE(Succeeded(here.ok));
  EXPECT_EQ(here.placedNodes, parsed.placedNodes);
  ASSERT_EQ(here.instances.size(), 2u);
  EXPECT_EQ(here.instances[1]->X, parsed.instances[1]->X);
  EXPECT_TRUE(here.said.said().empty());
  const std::vector<uint8_t> nested = File("tri", {}, Join({Node(0, "root", 0xFFFF), Node(1, "tri", 0)}));
  Imported noted = ParseAll(nested, "nested.3ds");
  ASSERT_TRUE(Succeeded(noted.ok));
  EXPECT_EQ(noted.said.Text(MessageChannel::kTrace),
            "NOTE: 1 of 1 meshes have no instance: the object nodes naming them are under a parent node, and only "
            "top-level object nodes are placed\n");
  EXPECT_EQ(noted.said.Text(MessageChannel::kOutput), "");
}

// lib3ds keeps the indentation of its chunk trace in a buffer of the process
// that every read it gives up part-way leaves deeper; a few dozen of them
// used to overflow it and end the process. Bytes that pass the chunk check
// but not lib3ds, parsed again and again in one process, are each refused
// the same way, and a good file parses after them.
TEST_F(Import3dsTest, ManyRefusedReadsInOneProcessLeaveTheReaderWhole) {
  if (!ProcessesIsolate()) GTEST_SKIP() << "the reader runs in this process here";
  const std::vector<uint8_t> refused = {
      0x4d, 0x4d, 0x26, 0x00, 0x00, 0x00, 0x00, 0xb0, 0x20, 0x00, 0x00, 0x00, 0x0a, 0xb0, 0x1a, 0x00,
      0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xdc, 0xdc, 0xdc, 0xdc, 0xff, 0xff, 0xff, 0xff, 0xff, 0x12,
      0xff, 0xff, 0x26, 0x00, 0xff, 0xff};
  for (int i = 0; i < 200; ++i) {
    Imported here = KeepAll([&](const AddMeshFn& addMesh, const PlaceInstanceFn& place, MessageSink& say) {
      return Parse3DSOnThisThread(refused.data(), refused.size(), "refused.3ds", addMesh, place, say);
    });
    ASSERT_FALSE(here.ok.ok());
    ASSERT_EQ(here.ok.message(), "refused.3ds: not a 3DS file the reader accepts") << "read " << i;
    ASSERT_TRUE(here.meshes.empty());
  }
  const std::vector<uint8_t> good = threedsfound::File("tri", {}, threedsfound::Node(0, "tri", 0xFFFF));
  Imported parsed = ParseAll(good, "good.3ds");
  ASSERT_TRUE(Succeeded(parsed.ok));
  EXPECT_EQ(parsed.meshes.size(), 1u);
}

// What assimp's 3DS export writes: the object nodes under one root node. The
// meshes come in, without instances, and a NOTE says why.
TEST_F(Import3dsTest, MeshesWhoseNodesHangUnderARootGetANote) {
  using namespace threedsfound;
  const auto nodes = Join({Node(0, "root", 0xFFFF), Node(1, "tri", 0)});
  testsupport::WriteBytes(file("nested.3ds"), File("tri", {}, nodes));
  testsupport::WriteText(file("out.grf"), "previous content");
  auto result = testsupport::RunVmtool({"3ds", "import", file("nested.3ds"), file("out.grf")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("NOTE: 1 of 1 meshes have no instance: the object nodes naming them are under a parent "
                            "node, and only top-level object nodes are placed"),
            std::string::npos)
      << result.err;
  Level level;
  ASSERT_TRUE(ReadLevel(file("out.grf"), level, SilentMessages()));
  EXPECT_EQ(level.meshes.size(), 1u);
  EXPECT_EQ(level.instanceCount(), 0u);
  // A top-level node naming the mesh: placed, no note.
  testsupport::WriteBytes(file("flat.3ds"), File("tri", {}, Node(0, "tri", 0xFFFF)));
  result = testsupport::RunVmtool({"3ds", "import", file("flat.3ds"), file("flat.grf")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err.find("NOTE"), std::string::npos) << result.err;
}
