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
#include <nlohmann/json.hpp>

#include "../level/LevelTestFiles.h"
#include "../level/RandomLevels.h"
#include "../objects/ThreeDsFixtures.h"
#include "BoxMesh.h"
#include "Validate.h"
#include "TestSupport.h"
#include "core/Endian.h"
#include "core/Status.h"
#include "gltf/Gltf.h"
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
    ASSERT_TRUE(Succeeded(WriteLevel(level, grf)));
    // level copy: read and written again.
    Level read, imported;
    bool ok = ReadLevel(read, grf) && WriteLevel(read, file("copy.grf")) && ExportLevelGltf(read, {}, glb) &&
              ImportModel(imported, glb) && WriteLevel(imported, file("back.grf"));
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
  // scene import
  WriteText(file("hut.txt"), kHutScene);
  auto run = RunVmtool({"scene", "import", file("hut.txt"), file("scene.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectExactRoundTrip(file("scene.grf"), "scene");

  // 3ds import
  ASSERT_TRUE(threeds::Write3ds(threeds::TurnedBoxScene(), file("box.3ds")));
  run = RunVmtool({"3ds", "import", file("box.3ds"), file("3ds.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectExactRoundTrip(file("3ds.grf"), "3ds");

  // Layouts of other writers.
  WriteBytes(file("other.grf"), OtherWritersFile());
  ExpectExactRoundTrip(file("other.grf"), "other");
  WriteBytes(file("broken.grf"), OtherWritersFile(true));
  ExpectExactRoundTrip(file("broken.grf"), "broken");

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
  ASSERT_TRUE(WriteLevel(level, file("nan.grf")));
  testing::internal::GetCapturedStdout();
  ExpectExactRoundTrip(file("nan.grf"), "nan");
  ExpectValid({file("scene.glb"), file("3ds.glb"), file("other.glb"), file("broken.glb"), file("nan.glb")});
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
  ASSERT_TRUE(ReadLevel(plain, file("stripped.grf")));
  ASSERT_TRUE(ReadLevel(original, file("other.grf")));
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
      ASSERT_TRUE(ReadLevel(level, file("out.grf")));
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
  ASSERT_TRUE(ReadLevel(original, file("scene.grf")));
  ASSERT_TRUE(ReadLevel(edited, file("edited.grf")));
  ASSERT_TRUE(ReadLevel(plain, file("plain.grf")));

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
