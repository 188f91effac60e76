// `level gltf` then `model import` of the untouched file gives back the GRF
// `level copy` writes, byte for byte: on generated levels of every kind of
// content, on levels made by `scene import` and `3ds import`, on mesh layouts
// other writers use, and on placements that are no finite number (whose
// files the Khronos validator accepts). Without the level record, a
// material's texture name comes from its name, then from its image's name.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>

#include "../level/LevelTestFiles.h"
#include "../level/RandomLevels.h"
#include "../objects/ThreeDsFixtures.h"
#include "Blender.h"
#include "BoxMesh.h"
#include "Validate.h"
#include "TestSupport.h"
#include "core/Endian.h"
#include "core/Status.h"
#include "gltf/Gltf.h"
#include "gltf/internal/GltfExtras.h"
#include "level/Level.h"
#include "level/LevelFile.h"

using testsupport::ReadBytes;
using testsupport::RunVmtool;
using testsupport::WriteBytes;
using testsupport::WriteText;

namespace {

using namespace leveltest;

class GltfRoundTrip : public testsupport::FileTest {
 protected:
  // `level copy` and `level gltf` + `model import` of `grf`: the same bytes.
  void ExpectExactRoundTrip(const std::string& grf, const std::string& stem) {
    auto run = RunVmtool({"level", "copy", grf, file(stem + "-copy.grf")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = RunVmtool({"level", "gltf", grf, file(stem + ".glb")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = RunVmtool({"model", "import", file(stem + ".glb"), file(stem + "-back.grf")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> copy = ReadBytes(file(stem + "-copy.grf"));
    ASSERT_FALSE(copy.empty());
    EXPECT_TRUE(ReadBytes(file(stem + "-back.grf")) == copy) << stem << ": the imported level differs from the copy";
  }

  void ExpectValid(const std::vector<std::string>& files) { gltftest::ExpectValid(files); }

  // Levels made by `scene import` and `3ds import`, with mesh layouts of
  // other writers, and with placements that are no finite number: their
  // stems (STEM.grf in the folder).
  std::vector<std::string> MakeImportedAndOddLevels();

  // The hut scene with `objects` added to its objects, imported (parts.grf)
  // and exported (parts.glb).
  void ExportHutLevel(const std::string& objects);
};

const char kHutScene[] =
            "[materials]\n"
            "m = \"Thatch\", \"thatch.bmp\", \"\", \"\"\n"
            "[geometry]\n"
            "m = \"Hut\", (0, 0, 0), (1, 0, 0)\n"
            "v = -1, 0, 0\nv = 1, 0, 0, 0\nv = 0, 2, 0, 0\nv = 0, 0, 1\n"
            "t = 0, 0\nt = 1, 0\nt = 0.5, 1\nn = 0, 0, 1\n"
            "f = 1, 2, 3, 1, 2, 3, 1, 1, 1, \"Thatch\"\n"
            "f = 1, 3, 4, 1, 3, 2, 1, 1, 1, 1\n"
            "[objects]\n"
            "o = \"Hut-00\", \"Hut\", (10, 0, 5), (0, 90, 0), 1\n"
            "o = \"Crate\", box, (3, 0, 3), (0, 0, 45), (1, 2, 3)\n"
            "o = \"Ball\", sphere, (-3, 1, 0), (0, 0, 0), 0.5\n"
            "[values]\n"
            "group Hut = {\n    string Class = \"CInstance\"\n    float Diffuse = 0.5\n}\n";

// A wedged mesh as other writers lay it out: a polygon of five corners, a
// position no wedge uses, two wedges sharing a position, UVs and normals of
// their own; and an indexed mesh with a point no face uses and materials.
// `broken`: the indexed mesh's first point is no number and a face names a
// point it does not hold (read and copied as they are).
std::vector<uint8_t> OtherWritersFile(bool broken = false) {
  ContainerBuilder b;
  b.section(".header", 0x1, Words({0x0ACEBABE, 0x8000000F}));
  const uint32_t region = b.section(".region", 0x2, {});

  const uint32_t fan = b.nextId();
  b.section("Fan", 0x4, Words({b.name("Fan"), fan + 1, 0, 0, 0, 0, 0}));
  std::vector<uint8_t> g = Words({0, 1, 0x00010203});
  PutF(g, {0.5f, -0.25f, 2.0f});
  Put(g, {6, 5, 6, 8, 2});  // positions, wedges, indices, 8, polygons
  for (uint32_t i = 0; i < 6; ++i) PutF(g, {float(i), float(i * i) / 4, 0.5f * i});
  const uint32_t positionOfWedge[5] = {0, 1, 2, 3, 1};  // position 4 unused, 1 shared
  for (uint32_t i = 0; i < 5; ++i) {
    Put(g, {positionOfWedge[i]});
    PutF(g, {0, float(i) / 5, 1, float(i) / 8, 0.75f});
    Put(g, {1, 0});
  }
  Put(g, {0, 1, 2, 3, 4, 0});  // the last index belongs to no polygon
  Put(g, {5, 0});
  PutF(g, {0, 0, 1, 0.125f});
  Put(g, {0, 7, 0, 0});
  Put(g, {2, 3});  // a polygon of two corners: no face
  PutF(g, {0, 1, 0, 0});
  Put(g, {0, 4, 0, 0});
  g.resize(g.size() + 96, 0x11);
  b.section(".geometry", 0x8, g);

  const uint32_t box = b.nextId();
  b.section("Slab", 0x4, Words({b.name("Slab"), box + 1, box + 2, 0, 0, 0, 0}));
  std::vector<uint8_t> i;
  PutF(i, {1, 2, 3});
  Put(i, {5, 2, 6, 8, 9, 8, 7});  // 5 points (one unused), 2 faces
  for (uint32_t p = 0; p < 5; ++p)
    PutF(i, {broken && p == 0 ? std::numeric_limits<float>::quiet_NaN() : float(p), float(p % 2), float(p / 2)});
  Put(i, {0, 1, 2, 2, 1, broken ? 9u : 3u});
  PutF(i, {0, 0, 1, 0, 0, 1});
  for (int k = 0; k < 6; ++k) PutF(i, {0, 0, 1});
  i.resize(i.size() + 96, 0);
  b.section(".geometry", 0x8, i);
  std::vector<uint8_t> mapping = Words({box + 3, 3, 2});
  PutF(mapping, {0, 0, 1, 0, 0.5f, 1});
  Put(mapping, {0, 1, 2, 2, 1, 0, 0, 1});
  b.section(".mapping", 0x10, mapping);
  std::vector<uint8_t> materials = Words({2, b.name("Map\\demo\\rock"), b.name("slab"), b.name(""), b.name(""),
                                          b.name("rough"), b.name(""), 128, 128, 128, 128, 128, 128});
  for (uint8_t k = 0; k < 20; ++k) materials.push_back(uint8_t(k * 7));
  b.section(".material", 0x20, materials);

  const uint32_t values = b.section(".valuetable", 0x2000, EmptyValueTable());
  std::vector<uint8_t> r = Words({3});
  PutInstance(r, fan, b.name("Fan-00"), 1.0f, 0, 0);
  PutInstance(r, box, b.name("Slab-00"), -2.0f, 0, 0);
  PutInstance(r, fan, b.name("Fan-01"), 4.0f, 0, 0);
  Put(r, {values});
  b.bytesOf(region) = r;
  return b.build();
}

std::vector<std::string> GltfRoundTrip::MakeImportedAndOddLevels() {
  WriteText(file("hut.txt"), kHutScene);
  auto run = RunVmtool({"scene", "import", file("hut.txt"), file("scene.grf")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(threeds::Write3ds(threeds::TurnedBoxScene(), file("box.3ds")));
  run = RunVmtool({"3ds", "import", file("box.3ds"), file("3ds.grf")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  WriteBytes(file("other.grf"), OtherWritersFile());
  WriteBytes(file("broken.grf"), OtherWritersFile(true));

  // Placements that are no number and no finite number: the file is valid
  // glTF and the words come back.
  Level level;
  level.meshes.push_back(TriangleMesh("t", MeshFormatWedged));
  level.meshes.push_back(TriangleMesh("empty", MeshFormatIndexed));
  level.meshes[1]->faces.clear();
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float placements[4][7] = {{nan, 1, 2, 0, 0, 0.5f, 1},
                                  {1, -inf, 2, nan, 0, 0, 2},
                                  {0, 0, 0, 0.25f, 0.5f, 0.75f, inf},
                                  {nan, nan, nan, nan, nan, nan, nan}};
  for (int i = 0; i < 4; ++i) {
    auto instance = std::make_unique<Instance>();
    instance->name = "odd-" + std::to_string(i);
    instance->mesh = level.meshes[size_t(i % 2)].get();
    std::copy(placements[i], placements[i] + 7, &instance->X);
    level.instances.push_back(std::move(instance));
  }
  testing::internal::CaptureStdout();
  EXPECT_TRUE(WriteLevel(level, file("nan.grf"), SilentMessages()));
  testing::internal::GetCapturedStdout();
  return {"scene", "3ds", "other", "broken", "nan"};
}

void GltfRoundTrip::ExportHutLevel(const std::string& objects) {
  std::string scene = kHutScene;
  scene.insert(scene.find("[values]"), objects);
  WriteText(file("parts.txt"), scene);
  auto run = RunVmtool({"scene", "import", file("parts.txt"), file("parts.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = RunVmtool({"level", "gltf", file("parts.grf"), file("parts.glb")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
}

// A binary glTF with its JSON and binary chunk changed by `edit`.
void EditGlb(const std::string& from, const std::string& to,
             const std::function<void(nlohmann::ordered_json&, std::vector<uint8_t>&)>& edit) {
  const std::vector<uint8_t> glb = ReadBytes(from);
  ASSERT_GE(glb.size(), 20u);
  const uint32_t jsonLength = LoadU32(glb.data() + 12);
  auto root = nlohmann::ordered_json::parse(glb.begin() + 20, glb.begin() + 20 + jsonLength);
  std::vector<uint8_t> bin;
  if (glb.size() > 28 + jsonLength) bin.assign(glb.begin() + 28 + jsonLength, glb.end());
  edit(root, bin);
  std::string json = root.dump();
  while (json.size() % 4) json += ' ';
  while (bin.size() % 4) bin.push_back(0);
  std::vector<uint8_t> out;
  AppendU32(out, 0x46546C67);
  AppendU32(out, 2);
  AppendU32(out, uint32_t(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size())));
  AppendU32(out, uint32_t(json.size()));
  AppendU32(out, 0x4E4F534A);
  out.insert(out.end(), json.begin(), json.end());
  if (!bin.empty()) {
    AppendU32(out, uint32_t(bin.size()));
    AppendU32(out, 0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
  }
  WriteBytes(to, out);
}

using gltftest::PlacedCorners;

// Every corner of `a` has one of `b` within `tolerance`, and as many.
bool SameCorners(const std::vector<std::array<double, 3>>& a, const std::vector<std::array<double, 3>>& b,
                 double tolerance) {
  if (a.size() != b.size() || a.empty()) return false;
  std::vector<bool> used(b.size(), false);
  for (const auto& p : a) {
    bool found = false;
    for (size_t i = 0; i < b.size() && !found; ++i)
      if (!used[i] && std::fabs(p[0] - b[i][0]) <= tolerance && std::fabs(p[1] - b[i][1]) <= tolerance &&
          std::fabs(p[2] - b[i][2]) <= tolerance)
        used[i] = found = true;
    if (!found) return false;
  }
  return true;
}

// The placement words of an instance.
std::vector<uint32_t> Words(const Instance& instance) {
  std::vector<uint32_t> out;
  for (const float* v = &instance.X; v <= &instance.S; ++v) out.push_back(FloatBits(*v));
  return out;
}

}  // namespace

TEST_F(GltfRoundTrip, GeneratedLevelsComeBackByteForByte) {
  RandomLevels random(20261218, true);
  std::vector<std::string> files;
  int nonFinite = 0, faceless = 0, unused = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Level level;
    random.fill(level);
    const std::string grf = file("r" + std::to_string(round) + ".grf");
    const std::string glb = file("r" + std::to_string(round) + ".glb");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Succeeded(WriteLevel(level, grf, SilentMessages())));
    // level copy: read and written again.
    Level read, imported;
    bool ok = ReadLevel(grf, read, SilentMessages()) && WriteLevel(read, file("copy.grf"), SilentMessages()) &&
              ExportLevelGltf(read, {}, glb) && ImportModel(imported, glb, SilentMessages()) &&
              WriteLevel(imported, file("back.grf"), SilentMessages());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ReadBytes(file("back.grf")) == ReadBytes(file("copy.grf")));
    files.push_back(glb);
    for (const auto& instance : read.instances)
      for (const float* v = &instance->X; v <= &instance->S; ++v) nonFinite += !std::isfinite(*v);
    for (const auto& mesh : read.meshes) {
      faceless += mesh->faces.empty();
      bool used = false;
      for (const auto& instance : read.instances) used = used || instance->mesh == mesh.get();
      unused += !used;
    }
  }
  // The kinds of content the rounds were meant to hold.
  EXPECT_GT(nonFinite, 0);
  EXPECT_GT(faceless, 0);
  EXPECT_GT(unused, 0);
  ExpectValid(files);
}

TEST_F(GltfRoundTrip, ImportedLevelsOtherWritersAndNonFinitePlacementsComeBackByteForByte) {
  const std::vector<std::string> stems = MakeImportedAndOddLevels();
  std::vector<std::string> glbs;
  for (const std::string& stem : stems) {
    ExpectExactRoundTrip(file(stem + ".grf"), stem);
    glbs.push_back(file(stem + ".glb"));
  }
  ExpectValid(glbs);
}

// Without the level record (another tool's file keeps the materials'
// extras), the file imports as any model, material names from the extras.
TEST_F(GltfRoundTrip, MaterialExtrasNameTexturesWithoutTheLevelRecord) {
  WriteBytes(file("other.grf"), OtherWritersFile());
  auto run = RunVmtool({"level", "gltf", file("other.grf"), file("o.glb")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Without the record the same file imports as any model.
  std::vector<uint8_t> glb = ReadBytes(file("o.glb"));
  const uint32_t jsonLength = LoadU32(glb.data() + 12);
  std::string json(reinterpret_cast<const char*>(glb.data() + 20), jsonLength);
  for (size_t at = json.find("\"veldmark\""); at != std::string::npos; at = json.find("\"veldmark\"", at + 1))
    json.replace(at, 10, "\"unmarked\"");
  std::vector<uint8_t> stripped(glb.begin(), glb.begin() + 20);
  stripped.insert(stripped.end(), json.begin(), json.end());
  stripped.insert(stripped.end(), glb.begin() + 20 + jsonLength, glb.end());
  WriteBytes(file("stripped.glb"), stripped);
  run = RunVmtool({"model", "import", file("stripped.glb"), file("stripped.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Level plain, original;
  ASSERT_TRUE(ReadLevel(file("stripped.grf"), plain, SilentMessages()));
  ASSERT_TRUE(ReadLevel(file("other.grf"), original, SilentMessages()));
  EXPECT_NE(ReadBytes(file("stripped.grf")), ReadBytes(file("other.grf")));
  ASSERT_EQ(plain.instanceCount(), 3u);
  // The material names come from the materials' extras, folder part and all.
  const Mesh* slab = plain.findMesh("Slab");
  ASSERT_TRUE(slab);
  ASSERT_EQ(slab->materials.size(), 2u);
  EXPECT_EQ(slab->materials[0].texture, "Map\\demo\\rock");
  EXPECT_EQ(slab->materials[0].bumpmap, "rough");
  EXPECT_EQ(slab->materials[1].texture, "slab");
}

// Without a level record, a material's texture name is its name (less a
// Blender ".001" suffix), then its image's name without folder and
// extension: glTF and OBJ alike.
TEST_F(GltfRoundTrip, WithoutTheRecordTexturesAreNamedAfterMaterialThenImage) {
  const std::string triangle =
      "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\","
      "\"min\":[0,0,0],\"max\":[1,1,0]}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],"
      "\"buffers\":[{\"byteLength\":36,\"uri\":\"data:application/octet-stream;base64,"
      "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA\"}]";
  auto gltf = [&](const std::string& material, const std::string& image) {
    std::string text = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
                       "\"nodes\":[{\"mesh\":0,\"name\":\"N\"}],"
                       "\"meshes\":[{\"name\":\"M\",\"primitives\":[{\"attributes\":{\"POSITION\":0},\"material\":0}]}],"
                       "\"materials\":[{" + material;
    if (!image.empty()) {
      text += std::string(material.empty() ? "" : ",") +
              "\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],"
              "\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"" + image + "\"}],";
    } else {
      text += "}],";
    }
    return text + triangle + "}";
  };
  auto obj = [](const std::string& material, const std::string& image) {
    return std::make_pair("mtllib t.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl " + material + "\nf 1 2 3\n",
                          "newmtl " + material + "\nKd 1 1 1\n" + (image.empty() ? "" : "map_Kd " + image + "\n"));
  };
  struct Case {
    const char* what;
    std::string gltfMaterial, objMaterial, image, texture;
  };
  const Case cases[] = {
      {"the material's full name", "\"name\":\"Map\\\\demo\\\\rock\"", "Map\\demo\\rock", "", "Map\\demo\\rock"},
      {"a Blender suffix removed", "\"name\":\"crate.001\"", "crate.001", "other.png", "crate"},
      {"only three digits are a suffix", "\"name\":\"v1.5\"", "v1.5", "", "v1.5"},
      {"no material name: the image's", "", "", "tex/crate.bmp", "crate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The one material's texture name of the model's import.
    auto expectTexture = [&](const std::string& model, const char* kind) {
      SCOPED_TRACE(kind);
      auto run = RunVmtool({"model", "import", file(model), file("out.grf")});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      Level level;
      ASSERT_TRUE(ReadLevel(file("out.grf"), level, SilentMessages()));
      ASSERT_EQ(level.meshes.size(), 1u);
      ASSERT_EQ(level.meshes[0]->materials.size(), 1u);
      EXPECT_EQ(level.meshes[0]->materials[0].texture, c.texture);
    };
    WriteText(file("t.gltf"), gltf(c.gltfMaterial, c.image));
    expectTexture("t.gltf", "glTF");
    if (c.objMaterial.empty()) continue;  // OBJ materials always have a name
    const auto [objText, mtlText] = obj(c.objMaterial, c.image);
    WriteText(file("t.obj"), objText);
    WriteText(file("t.mtl"), mtlText);
    expectTexture("t.obj", "OBJ");
  }
}

// A moved node takes its new placement, a mesh whose glTF geometry was edited
// takes the new geometry under its name and values; the rest keeps its words
// and bytes.
TEST_F(GltfRoundTrip, EditedNodesAndGeometryComeBackEditedTheRestAsRecorded) {
  WriteText(file("hut.txt"), kHutScene);
  auto run = RunVmtool({"scene", "import", file("hut.txt"), file("scene.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = RunVmtool({"level", "gltf", file("scene.grf"), file("s.glb")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  long hutMesh = -1;
  EditGlb(file("s.glb"), file("edited.glb"), [&](nlohmann::ordered_json& root, std::vector<uint8_t>& bin) {
    for (auto& node : root["nodes"])
      if (node["name"] == "Ball") node["translation"][0] = node["translation"][0].get<double>() + 5.0;
    for (size_t m = 0; m < root["meshes"].size(); ++m)
      if (root["meshes"][m]["name"] == "Hut") hutMesh = long(m);
    ASSERT_GE(hutMesh, 0);
    // The first point of the hut, one unit further along x.
    const auto& accessor = root["accessors"][root["meshes"][size_t(hutMesh)]["primitives"][0]["attributes"]["POSITION"].get<size_t>()];
    const size_t at = root["bufferViews"][accessor["bufferView"].get<size_t>()]["byteOffset"].get<size_t>();
    StoreU32(bin.data() + at, FloatBits(BitsFloat(LoadU32(bin.data() + at)) + 1.0f));
    root["accessors"][root["meshes"][size_t(hutMesh)]["primitives"][0]["attributes"]["POSITION"].get<size_t>()]["max"][0] =
        accessor["max"][0].get<double>() + 1.0;
  });
  // The same edits without the record: as any model.
  EditGlb(file("edited.glb"), file("plain.glb"), [](nlohmann::ordered_json& root, std::vector<uint8_t>&) {
    root["scenes"][0]["extras"].erase("veldmark");
  });
  run = RunVmtool({"model", "import", file("edited.glb"), file("edited.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = RunVmtool({"model", "import", file("plain.glb"), file("plain.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Level original, edited, plain;
  ASSERT_TRUE(ReadLevel(file("scene.grf"), original, SilentMessages()));
  ASSERT_TRUE(ReadLevel(file("edited.grf"), edited, SilentMessages()));
  ASSERT_TRUE(ReadLevel(file("plain.grf"), plain, SilentMessages()));

  ASSERT_EQ(edited.instances.size(), original.instances.size());
  ASSERT_EQ(edited.meshes.size(), original.meshes.size());
  for (size_t i = 0; i < original.instances.size(); ++i) {
    const Instance& was = *original.instances[i];
    const Instance& now = *edited.instances[i];
    SCOPED_TRACE(was.name);
    EXPECT_EQ(now.name, was.name);
    EXPECT_EQ(now.mesh->name, was.mesh->name);
    if (was.name == "Ball") {
      EXPECT_NEAR(now.X, was.X + 5.0f, 1e-5);
      EXPECT_TRUE(SameCorners(PlacedCorners(edited, "Ball"), PlacedCorners(plain, "Ball"), 1e-4));
    } else if (was.mesh->name != "Hut") {
      EXPECT_EQ(Words(now), Words(was));
    }
    if (was.mesh->name != "Hut") {
      EXPECT_EQ(now.mesh->rawGeometry, was.mesh->rawGeometry);
    } else {
      EXPECT_NE(now.mesh->rawGeometry, was.mesh->rawGeometry);
      // The edited geometry, placed as the model import places it, with the
      // recorded values.
      EXPECT_FALSE(SameCorners(PlacedCorners(edited, was.name), PlacedCorners(original, was.name), 1e-4));
      EXPECT_TRUE(SameCorners(PlacedCorners(edited, was.name), PlacedCorners(plain, was.name), 1e-4));
      ASSERT_TRUE(now.mesh->values);
      const Value* cls = now.mesh->values->find("Class");
      ASSERT_TRUE(cls);
      EXPECT_EQ(cls->text, "CInstance");
    }
  }
}

// Through Blender, the modders' tool: `level gltf`, Blender's glTF import and
// its glTF export with custom properties (extras) ticked, nothing changed,
// then `model import`: the GRF `level copy` writes, byte for byte. Blender
// lays every mesh out anew (corner order, index size, attribute order),
// reorders nodes and meshes by name, and keeps no buffer view no accessor
// uses; the record travels in the extras.
TEST_F(GltfRoundTrip, AnUnchangedLevelComesBackFromBlenderByteForByte) {
  REQUIRE_PEER(gltftest::kBlender);
  std::vector<std::string> stems = MakeImportedAndOddLevels();
  RandomLevels random(20261219, true);
  for (int round = 0; round < 8; ++round) {
    Level level;
    random.fill(level);
    const std::string stem = "random" + std::to_string(round);
    testing::internal::CaptureStdout();
    const Status written = WriteLevel(level, file(stem + ".grf"), SilentMessages());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(written) << written.message();
    stems.push_back(stem);
  }
  std::string script = gltftest::kThroughBlender;
  for (const std::string& stem : stems) {
    auto run = RunVmtool({"level", "gltf", file(stem + ".grf"), file(stem + ".glb")});
    ASSERT_EQ(run.exitCode, 0) << stem << run.err;
    run = RunVmtool({"level", "copy", file(stem + ".grf"), file(stem + "-copy.grf")});
    ASSERT_EQ(run.exitCode, 0) << stem << run.err;
    script += "through_blender(folder + '/" + stem + ".glb', folder + '/" + stem + "-blender.glb')\n";
  }
  auto blender = gltftest::RunBlender(dir.path(), script);
  ASSERT_EQ(blender.exitCode, 0) << blender.out << blender.err;
  for (const std::string& stem : stems) {
    SCOPED_TRACE(stem);
    auto run = RunVmtool({"model", "import", file(stem + "-blender.glb"), file(stem + "-back.grf")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadBytes(file(stem + "-back.grf")) == ReadBytes(file(stem + "-copy.grf")))
        << "the level back from Blender differs from the copy";
  }
}

// Edits made in Blender come back as edits, and nothing else changes: a
// moved, a turned and a scaled node take their new placements, a renamed
// one its new name, a mesh whose
// points were moved its new geometry under its name and values, values
// edited as custom properties the new values, a deleted object is gone, an
// object added at Blender's scene root comes in in the level's frame, a
// node scaled unevenly gets a mesh of its own with a NOTE; the untouched
// instance keeps its name, mesh bytes and placement words bit for bit.
// Every placed corner is where Blender shows it.
TEST_F(GltfRoundTrip, EditsMadeInBlenderComeBackAsEditsTheRestAsRecorded) {
  REQUIRE_PEER(gltftest::kBlender);
  ASSERT_NO_FATAL_FAILURE(ExportHutLevel("o = \"Hut-01\", \"Hut\", (20, 0, 5), (0, 0, 0), 1\n"
                                         "o = \"Rock\", box, (0, -6, 0), (0, 0, 0), (2, 1, 1)\n"
                                         "o = \"Gone\", box, (0, -12, 0), (0, 0, 0), 1\n"
                                         "o = \"Wall\", box, (0, 10, 0), (0, 0, 30), 1\n"));
  auto blender = gltftest::RunBlender(dir.path(), std::string(gltftest::kThroughBlender) + R"(
from mathutils import Matrix
def edit():
    o = bpy.data.objects
    o['Hut-01'].matrix_world = Matrix.Translation((5, 0, 0)) @ o['Hut-01'].matrix_world
    o['Hut-01'].name = 'Hut-07'
    o['Crate'].matrix_world = o['Crate'].matrix_world @ Matrix.Rotation(0.3, 4, 'Z')
    o['Ball'].scale = o['Ball'].scale * 2
    o['Rock'].data.vertices[0].co.x += 1
    bpy.data.objects.remove(o['Gone'], do_unlink=True)
    o['Wall'].scale = (4, 0.5, 1)
    o['Hut-00'].data['values'][1]['float'] = 0.75
    copy = o['Crate'].copy()  # as Shift+D does: the object and its mesh copied, custom properties too
    copy.data = o['Crate'].data.copy()
    copy.location.x += 3
    o['Crate'].users_collection[0].objects.link(copy)
    bpy.ops.mesh.primitive_cube_add(size=2, location=(1, 2, 3))
    cube = bpy.context.active_object
    cube.name = 'NewCube'
    cube.data.name = 'NewCube'
    bpy.context.view_layer.update()
    with open(folder + '/corners.txt', 'w') as out:
        for ob in bpy.data.objects:
            if ob.type == 'MESH':
                for v in ob.data.vertices:
                    p = ob.matrix_world @ v.co
                    print(ob.name, p.x, p.y, p.z, file=out)
through_blender(folder + '/parts.glb', folder + '/edited.glb', edit)
)");
  ASSERT_EQ(blender.exitCode, 0) << blender.out << blender.err;
  auto run = RunVmtool({"model", "import", file("edited.glb"), file("edited.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("NOTE: node \"Wall\" has a non-uniform scale"), std::string::npos) << run.err;
  Level original, edited;
  ASSERT_TRUE(ReadLevel(file("parts.grf"), original, SilentMessages()));
  ASSERT_TRUE(ReadLevel(file("edited.grf"), edited, SilentMessages()));

  // The instances in their order, the deleted one gone, the new one last.
  std::vector<std::string> names, expected;
  for (const auto& instance : original.instances)
    if (instance->name != "Gone") expected.push_back(instance->name == "Hut-01" ? "Hut-07" : instance->name);
  expected.push_back("Crate.001");  // the copy: a new object
  expected.push_back("NewCube");
  for (const auto& instance : edited.instances) names.push_back(instance->name);
  EXPECT_EQ(names, expected);
  EXPECT_FALSE(edited.findMesh("Gone") && !original.findMesh("Gone")) << "no mesh made for the deleted object";

  auto instanceOf = [](const Level& level, const std::string& name) -> const Instance* {
    for (const auto& instance : level.instances)
      if (instance->name == name) return instance.get();
    return nullptr;
  };
  // Untouched: everything bit for bit; the hut's mesh with the new Diffuse.
  const Instance* hut = instanceOf(edited, "Hut-00");
  ASSERT_TRUE(hut);
  EXPECT_EQ(Words(*hut), Words(*instanceOf(original, "Hut-00")));
  EXPECT_EQ(hut->mesh->rawGeometry, instanceOf(original, "Hut-00")->mesh->rawGeometry);
  ASSERT_TRUE(hut->mesh->values);
  ASSERT_TRUE(hut->mesh->values->find("Diffuse"));
  EXPECT_EQ(hut->mesh->values->find("Diffuse")->floatValue(), 0.75f);
  EXPECT_EQ(hut->mesh->values->find("Class")->text, "CInstance");
  // Moved and renamed: the shared mesh kept, the new position and name.
  const Instance* moved = instanceOf(edited, "Hut-07");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->mesh, hut->mesh);
  EXPECT_NEAR(moved->X, 25.0f, 1e-5);
  // The edited rock: new geometry, its name.
  const Instance* rock = instanceOf(edited, "Rock");
  ASSERT_TRUE(rock);
  EXPECT_EQ(rock->mesh->name, "Rock");
  EXPECT_NE(rock->mesh->rawGeometry, instanceOf(original, "Rock")->mesh->rawGeometry);
  // Under the export's "level axes" node Blender's local Y and Z are the
  // level's Z and Y: its scale (4, 0.5, 1) is 4 x 1 x 0.5 along the turned
  // wall's own sides (no shear from the float noise of the turn).
  EXPECT_EQ(instanceOf(edited, "Wall")->mesh->name, "Wall-4x1x0.5");
  EXPECT_EQ(instanceOf(edited, "NewCube")->RX, 0.0f) << "no turn the object did not have";

  // Every placed corner where Blender shows it, and every Blender point placed.
  std::map<std::string, std::vector<std::array<double, 3>>> shown;
  std::istringstream lines(testsupport::ReadText(file("corners.txt")));
  std::string name;
  for (std::array<double, 3> p; lines >> name >> p[0] >> p[1] >> p[2];) shown[name].push_back(p);
  ASSERT_EQ(shown.size(), expected.size());
  auto near = [](const std::array<double, 3>& p, const std::vector<std::array<double, 3>>& list) {
    for (const auto& q : list)
      if (std::fabs(p[0] - q[0]) + std::fabs(p[1] - q[1]) + std::fabs(p[2] - q[2]) < 1e-4) return true;
    return false;
  };
  for (const auto& [object, corners] : shown) {
    SCOPED_TRACE(object);
    const auto placed = PlacedCorners(edited, object);
    ASSERT_FALSE(placed.empty());
    for (const auto& p : placed) EXPECT_TRUE(near(p, corners)) << p[0] << " " << p[1] << " " << p[2];
    for (const auto& p : corners) EXPECT_TRUE(near(p, placed)) << p[0] << " " << p[1] << " " << p[2];
  }
}

// Blender's FBX and OBJ exports hold no extras, so no level record: the
// level comes back as any model would, and keeps what those formats hold.
// Both keep the instances' names in order, the texture names (Blender names
// each material after its texture) and the placed geometry; FBX keeps mesh
// names and sharing, OBJ writes each object's points placed, as a mesh of
// its own named after it. Values, header fields and bump-map names need the
// record.
TEST_F(GltfRoundTrip, BlenderFbxAndObjExportsKeepNamesTexturesAndPlacedGeometry) {
  REQUIRE_PEER(gltftest::kBlender);
  ASSERT_NO_FATAL_FAILURE(ExportHutLevel("o = \"Hut-01\", \"Hut\", (20, 0, 5), (0, 0, 0), 1\n"));
  auto blender = gltftest::RunBlender(dir.path(), std::string(gltftest::kThroughBlender) + R"(
through_blender(folder + '/parts.glb', folder + '/parts.fbx', kind='FBX')
through_blender(folder + '/parts.glb', folder + '/parts.obj', kind='OBJ')
)");
  ASSERT_EQ(blender.exitCode, 0) << blender.out << blender.err;
  Level original;
  ASSERT_TRUE(ReadLevel(file("parts.grf"), original, SilentMessages()));
  for (const char* kind : {"fbx", "obj"}) {
    SCOPED_TRACE(kind);
    const bool fbx = std::string(kind) == "fbx";
    auto run = RunVmtool({"model", "import", file(std::string("parts.") + kind), file(std::string(kind) + ".grf")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Level back;
    ASSERT_TRUE(ReadLevel(file(std::string(kind) + ".grf"), back, SilentMessages()));
    ASSERT_EQ(back.instances.size(), original.instances.size());
    for (size_t i = 0; i < original.instances.size(); ++i) {
      const Instance& was = *original.instances[i];
      const Instance& now = *back.instances[i];
      SCOPED_TRACE(was.name);
      EXPECT_EQ(now.name, was.name);
      EXPECT_EQ(now.mesh->name, fbx ? was.mesh->name : was.name);
      if (!was.mesh->materials.empty()) {
        ASSERT_FALSE(now.mesh->materials.empty());
        EXPECT_EQ(now.mesh->materials[0].texture, was.mesh->materials[0].texture);
      }
      // Within 2e-3: the hut is turned a quarter turn about Y, where the
      // Euler pitch, asin(s), loses half the digits of the float noise a
      // placement read from a transform carries (1e-7 in s, 4e-4 radians).
      EXPECT_TRUE(SameCorners(PlacedCorners(back, was.name), PlacedCorners(original, was.name), 2e-3));
    }
    const Mesh* hut0 = back.instances[0]->mesh;
    const Mesh* hut1 = back.instances[3]->mesh;
    EXPECT_EQ(hut0 == hut1, fbx) << "FBX keeps the sharing, OBJ does not";
  }
}

// A node's name is the instance's new name only when the user renamed it,
// not when Blender named it on its own.
TEST(RecordedInstanceName, BlendersOwnNamesAreNoRenaming) {
  const std::string longName(70, 'x');
  struct Case {
    std::string recorded, node, expected;
  } cases[] = {
      {"Tree-00", "Tree-00", "Tree-00"},
      {"Tree-00", "Tree-07", "Tree-07"},               // renamed
      {"Tree", "Tree.001", "Tree"},                    // a second "Tree"
      {"Tree", "Tree.1", "Tree.1"},                    // no suffix of Blender's
      {"", "Object", ""},                              // Blender names the unnamed
      {longName, longName.substr(0, 63), longName},    // cut to 63 bytes
      {longName, longName.substr(0, 59) + ".001", longName},
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},  // the same name in UTF-8
      {"Rock", "\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},       // renamed, back in Windows-1252
  };
  for (const Case& c : cases) {
    gltfextras::RecordedInstance recorded;
    recorded.name = c.recorded;
    EXPECT_EQ(gltfextras::InstanceName(c.node, recorded), c.expected) << c.recorded << " / " << c.node;
  }
}
