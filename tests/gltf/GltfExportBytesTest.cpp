// The bytes of the glTF export, pinned: the digests below are those of the
// files the export wrote when its JSON was still built as a document tree and
// then dumped; the export that writes its JSON as it goes must give the same
// bytes. Besides, its JSON chunk must be exactly what nlohmann-json writes
// for the same document (parsed and dumped again).
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "../level/RandomLevels.h"
#include "TestSupport.h"
#include "core/Endian.h"
#include "bench/GeneratedLevel.h"
#include "core/Status.h"
#include "gltf/Gltf.h"
#include "level/Level.h"
#include "level/LevelFile.h"

namespace {

std::string Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001B3ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// A level as the benchmarks make it: meshes of four triangles, wedged and
// indexed in turn, two materials on two meshes of three, a value group on
// each, ten instances a mesh.
void MakeGeneratedLevel(Level& level, int instances) {
  const int meshCount = instances / 10 > 0 ? instances / 10 : 1;
  AddGeneratedMeshes(level, meshCount);
  for (int i = 0; i < instances; ++i) {
    Mesh* mesh = level.meshes[size_t(i % meshCount)].get();
    auto instance = std::make_unique<Instance>();
    instance->name = mesh->name + "-" + std::to_string(i / meshCount);
    instance->mesh = mesh;
    instance->X = float(i) * 0.37f;
    instance->Y = float(i % 100) - 50.5f;
    instance->Z = 1e-7f * float(i);
    instance->RZ = float(i % 360);
    instance->S = 1.0f + float(i % 3) / 3.0f;
    level.instances.push_back(std::move(instance));
  }
}

// Names and texts that need escapes or conversion: quotes, backslashes,
// control bytes, Windows-1252 letters and a byte that code page leaves
// undefined; an empty name; values of every kind.
void MakeOddNamesLevel(Level& level) {
  const std::vector<std::string> names = {"quote\"d", "back\\slash", "tab\there", std::string("ctl\x01\x1f", 5),
                                          "caf\xE9", "\x80uro", "\x81", "", "plain"};
  for (size_t m = 0; m < names.size(); ++m) {
    auto mesh = std::make_unique<Mesh>(names[m]);
    mesh->vertices = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, float(m))};
    mesh->uvs = {Uv(0, 0), Uv(1, 0), Uv(0, 1)};
    mesh->normals = {Vector3(0, 0, 1), Vector3(0, 0, 1), Vector3(0, 0, 1)};
    Face face;
    for (uint32_t k = 0; k < 3; ++k) face.v[k] = face.uv[k] = face.n[k] = k;
    mesh->faces.push_back(face);
    mesh->materials.push_back({names[(m + 1) % names.size()], names[(m + 2) % names.size()], "b\xE4ump"});
    mesh->values = std::make_unique<Value>(ValueKind::Group, names[m]);
    mesh->values->child("Class").makeString(names[(m + 3) % names.size()]);
    mesh->values->child(names[(m + 4) % names.size()]).makeBool(m % 2 == 0);
    mesh->values->setFloat("F", std::numeric_limits<float>::denorm_min() * float(m));
    mesh->values->child("E").makeEmpty();
    level.meshes.push_back(std::move(mesh));
  }
  for (size_t i = 0; i < 3 * names.size(); ++i) {
    auto instance = std::make_unique<Instance>();
    instance->name = names[i % names.size()];
    instance->mesh = level.meshes[(i * 7) % names.size()].get();
    instance->X = -0.0f;
    instance->Y = 1e30f * float(i);
    instance->Z = float(i) / 3.0f;
    instance->RX = 0.1f * float(i);
    instance->S = i == 4 ? std::numeric_limits<float>::infinity() : 2.5f;
    level.instances.push_back(std::move(instance));
  }
}

struct Export {
  Status ok;
  std::vector<uint8_t> glb;
};

Export ExportOf(const Level& level) {
  Export out;
  out.ok = BuildLevelGlb(level, GltfTextureSource(), "level.glb", out.glb);
  return out;
}

// The JSON chunk of a binary glTF file, without its padding.
std::string JsonChunk(const std::vector<uint8_t>& glb) {
  if (glb.size() < 20) return "";
  const uint32_t length = LoadU32(glb.data() + 12);
  std::string json(reinterpret_cast<const char*>(glb.data() + 20), length);
  while (!json.empty() && json.back() == ' ') json.pop_back();
  return json;
}

void ExpectTheLibrarysOwnDump(const std::vector<uint8_t>& glb, const std::string& what) {
  const std::string json = JsonChunk(glb);
  const auto parsed = nlohmann::ordered_json::parse(json, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << what;
  EXPECT_EQ(parsed.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), json) << what;
}

// Digests of the export of RandomLevels(seed, seed % 2 == 1), seed 0 up.
const char* const kRandomDigests[] = {
    "f4b65f1b5d3ef131", "74c75a2aa73e2ad5", "dce73326e8786f78", "087524a255b62ddb",
    "9c5ee7864963a7f0", "bc046d1e2a63c655", "0c6220a625970ab4", "88c83dd238bacf00",
    "7196ff7b036ddba6", "88c83dd238bacf00", "004c00d838542977", "88c83dd238bacf00",
    "88c83dd238bacf00", "2e32b41a6e37ae95", "e497697b6d07d1f3", "31095f2a84ed6886",
    "daf2764864281c46", "5b8fb057cd10ca5b", "2778a8051a4c73a0", "88c83dd238bacf00",
    "2ebc6452d650395c", "88c83dd238bacf00", "f36c4f27e9ff0083", "0c026dfcfd558c94",
    "3a1b1b96701c7de8", "38b9161538507828", "46724cc83a78ec22", "7100e873e5c838ff",
    "3afdb8f0dc75f2ee", "c7a46d804127fae0", "376b1ccea808093d", "cff5926ede5ea490",
    "5fdc882d8258fb24", "6e9c78d92d27756d", "88c83dd238bacf00", "32cd53998c8b9119",
    "ad81588ebffa2e35", "9317329839fd7dec", "3593d30a8ddf9e2c", "902dacc0949d7aea",
};

}  // namespace

TEST(GltfExportBytes, RandomLevelsGiveTheBytesTheyGaveBefore) {
  std::string digests;
  size_t mismatches = 0;
  for (uint32_t seed = 0; seed < std::size(kRandomDigests); ++seed) {
    Level level;
    leveltest::RandomLevels(seed, seed % 2 == 1).fill(level);
    const Export out = ExportOf(level);
    const std::string digest = out.ok ? Fnv1a(out.glb) : "refused";
    digests += "\"" + digest + "\", ";
    if (digest != kRandomDigests[seed]) ++mismatches;
    if (out.ok) ExpectTheLibrarysOwnDump(out.glb, "seed " + std::to_string(seed));
  }
  EXPECT_EQ(mismatches, 0u) << "now: " << digests;
}

TEST(GltfExportBytes, GeneratedOddAndReadBackLevelsGiveTheBytesTheyGaveBefore) {
  struct Case {
    const char* what;
    void (*make)(Level&);
    bool readBack;  // through a GRF first: the meshes carry their bytes
    const char* digest;
  };
  const Case cases[] = {
      {"generated", [](Level& l) { MakeGeneratedLevel(l, 600); }, false, "1bf8028ef666fb71"},
      {"generated, read back", [](Level& l) { MakeGeneratedLevel(l, 600); }, true, "61e5bf11fa5b9f74"},
      {"odd names", MakeOddNamesLevel, false, "0b4497dd14dc128a"},
      {"odd names, read back", MakeOddNamesLevel, true, "ec6dd568b2959798"},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    Level level;
    c.make(level);
    if (c.readBack) {
      const std::string path = dir.path() + "/level.grf";
      testing::internal::CaptureStdout();
      const Status written = WriteLevel(level, path, SilentMessages());
      Level back;
      const Status read = ReadLevel(path, back, SilentMessages());
      testing::internal::GetCapturedStdout();
      ASSERT_TRUE(written && read) << c.what << ": " << written.message() << read.message();
      std::swap(level.meshes, back.meshes);
      std::swap(level.instances, back.instances);
    }
    const Export out = ExportOf(level);
    ASSERT_TRUE(out.ok) << c.what << ": " << out.ok.message();
    EXPECT_EQ(Fnv1a(out.glb), c.digest) << c.what;
    ExpectTheLibrarysOwnDump(out.glb, c.what);
  }
}
