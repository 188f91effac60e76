// glTF export and model import: the Khronos validator and assimp as peers,
// the export -> import round trip, and 3DS files written by lib3ds converted
// by assimp's own command into glTF and OBJ.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "../objects/ThreeDsFixtures.h"
#include "core/Messages.h"
#include "Blender.h"
#include "BoxMesh.h"
#include "Validate.h"
#include "TestSupport.h"
#include "core/Bitmap.h"
#include "core/Status.h"
#include "gltf/Gltf.h"
#include "level/Level.h"
#include "level/LevelFile.h"

using testsupport::RunVmtool;

namespace {

struct Point {
  double x, y, z;
};

// Every face corner of the instances of that name, placed: position + S * R
// * vertex, with R from the stored Euler angles.
std::vector<Point> PlacedCorners(const Level& level, const std::string& instanceName) {
  std::vector<Point> out;
  for (const auto& p : gltftest::PlacedCorners(level, instanceName)) out.push_back({p[0], p[1], p[2]});
  return out;
}

// The same placed corners on both sides (as multisets), to `tolerance`
// relative to the size of the geometry.
void ExpectSameGeometry(const Level& a, const Level& b, const std::string& instanceName, double tolerance = 2e-5) {
  const std::vector<Point> pa = PlacedCorners(a, instanceName), pb = PlacedCorners(b, instanceName);
  ASSERT_EQ(pa.size(), pb.size()) << instanceName;
  ASSERT_FALSE(pa.empty()) << instanceName;
  double size = 1.0;
  for (const Point& p : pa) size = std::max({size, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  std::vector<bool> used(pb.size(), false);
  for (const Point& p : pa) {
    size_t best = pb.size();
    double bestDistance = 1e300;
    for (size_t i = 0; i < pb.size(); ++i) {
      if (used[i]) continue;
      const double d = std::max({std::fabs(p.x - pb[i].x), std::fabs(p.y - pb[i].y), std::fabs(p.z - pb[i].z)});
      if (d < bestDistance) bestDistance = d, best = i;
    }
    ASSERT_LT(bestDistance, tolerance * size)
        << instanceName << ": corner (" << p.x << ", " << p.y << ", " << p.z << ") not found";
    used[best] = true;
  }
}

Instance& Place(Level& level, Mesh* mesh, const std::string& name, Vector3 position, Vector3 euler, float s) {
  auto instance = std::make_unique<Instance>();
  instance->name = name;
  instance->mesh = mesh;
  instance->X = position.x, instance->Y = position.y, instance->Z = position.z;
  instance->RX = euler.x, instance->RY = euler.y, instance->RZ = euler.z;
  instance->S = s;
  level.instances.push_back(std::move(instance));
  return *level.instances.back();
}


// The key `tex key` gives a texture name.
std::string TextureKey(const std::string& name) {
  std::string out = RunVmtool({"tex", "key", name}).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The colour (blue, green, red) of every pixel of an 8-bit BMP, bottom row
// first; with `zeroIsClear`, colour 0 stands for "transparent" whatever its
// value.
std::vector<uint32_t> PixelColours(const std::string& bmp, bool zeroIsClear, uint32_t* width = nullptr) {
  BmpInfo info;
  std::vector<uint8_t> pixels, palette;
  EXPECT_TRUE(Succeeded(ReadBmp8(bmp, info, pixels, &palette, SilentMessages())));
  if (width) *width = uint32_t(info.width);
  const size_t padded = (size_t(info.width) + 3) / 4 * 4;
  std::vector<uint32_t> colours;
  for (int32_t y = 0; y < info.height; ++y)
    for (int32_t x = 0; x < info.width; ++x) {
      const uint8_t index = pixels[size_t(y) * padded + size_t(x)];
      if (zeroIsClear && index == 0) {
        colours.push_back(0xFFFFFFFFu);
        continue;
      }
      const uint8_t* c = &palette[size_t(index) * 4];
      colours.push_back(uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16);
    }
  return colours;
}

class GltfTest : public testsupport::FileTest {
 protected:
  // Two meshes, four instances (one name in Windows-1252), an empty slot.
  void MakeLevel(const std::string& path) {
    Level level;
    level.meshes.push_back(gltftest::BoxMesh("Crate-00", 1.0f, 0.5f, 0.25f, "crate"));
    level.meshes.push_back(gltftest::BoxMesh("Tower-00", 0.3f, 0.3f, 1.0f, "stone"));
    Mesh* crate = level.meshes[0].get();
    Mesh* tower = level.meshes[1].get();
    Place(level, crate, "Crate-00", {10, 20, 30}, {0, 0, 0}, 1.0f);
    Place(level, crate, "Crate-01", {-5, 2.5f, 0.75f}, {0.3f, -0.6f, 2.5f}, 2.5f);
    level.instances.emplace_back();  // an empty slot
    Place(level, tower, "T\xfcrm\x80-00", {100, -40, 7}, {-1.2f, 0.2f, -3.0f}, 0.125f);
    Place(level, tower, "Tower-02", {0, 0, 0}, {1.5f, 1.2f, 0.4f}, 40.0f);
    ASSERT_TRUE(WriteLevel(level, path, SilentMessages()));
  }

  void ExpectValid(const std::vector<std::string>& files) { gltftest::ExpectValid(files); }

  void Export(const std::vector<std::string>& args) {
    std::vector<std::string> all{"level", "gltf"};
    all.insert(all.end(), args.begin(), args.end());
    auto result = RunVmtool(all);
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }

  void Import(const std::string& model, const std::string& grf) {
    auto result = RunVmtool({"model", "import", model, grf});
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }

  // A texture directory with two images, "crate" (opaque) and "stone" (colour 0 transparent).
  void MakeTextures(const std::string& pid, const std::string& swp) {
    auto result = RunVmtool({"tex", "new", pid, swp});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (int t = 0; t < 2; ++t) {
      BmpInfo info;
      info.width = 8 + 8 * t;
      info.height = 4 + 4 * t;
      info.paletteCount = 16;
      std::vector<uint8_t> pixels(size_t(info.width) * info.height), palette(16 * 4);
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 7 + i / info.width) % 16);
      for (int c = 0; c < 16; ++c) {
        palette[4 * c] = uint8_t(c * 16);
        palette[4 * c + 1] = uint8_t(255 - c * 8);
        palette[4 * c + 2] = uint8_t(c * 5 + 3);
      }
      const std::string name = t ? "stone" : "crate";
      ASSERT_TRUE(WriteBmp8(file(name + ".bmp"), info, pixels, palette, SilentMessages()));
      std::vector<std::string> add{"tex", "add", pid, swp, file(name + ".bmp"), "--name", name};
      if (t) add.push_back("--transparent");
      result = RunVmtool(add);
      ASSERT_EQ(result.exitCode, 0) << result.err;
    }
  }
};

TEST_F(GltfTest, ExportPassesTheValidatorAndIsTheSameEachTime) {
  MakeLevel(file("l.grf"));
  MakeTextures(file("l.pid"), file("l.swp"));
  Export({file("l.grf"), file("a.glb")});
  Export({file("l.grf"), file("b.glb")});
  Export({file("l.grf"), file("t.glb"), "--pid", file("l.pid"), "--swp", file("l.swp")});
  Export({file("l.grf"), file("u.glb"), "--pid", file("l.pid"), "--swp", file("l.swp")});
  ExpectValid({file("a.glb"), file("t.glb")});
  EXPECT_EQ(testsupport::ReadBytes(file("a.glb")), testsupport::ReadBytes(file("b.glb")));
  EXPECT_EQ(testsupport::ReadBytes(file("t.glb")), testsupport::ReadBytes(file("u.glb")));
  // An empty level is a valid file too.
  Level empty;
  ASSERT_TRUE(WriteLevel(empty, file("e.grf"), SilentMessages()));
  Export({file("e.grf"), file("e.glb")});
  ExpectValid({file("e.glb")});
}

TEST_F(GltfTest, AssimpReadsTheSameTrianglesAndMeshedNodes) {
  MakeLevel(file("l.grf"));
  Export({file("l.grf"), file("l.glb")});
  Level level;
  ASSERT_TRUE(ReadLevel(file("l.grf"), level, SilentMessages()));
  size_t triangles = 0, meshed = 0;
  for (const auto& instance : level.instances)
    if (instance && instance->mesh) triangles += instance->mesh->faces.size(), ++meshed;

  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(file("l.glb"), 0);
  ASSERT_TRUE(scene) << importer.GetErrorString();
  size_t seenTriangles = 0, seenMeshed = 0;
  std::vector<const aiNode*> work{scene->mRootNode};
  while (!work.empty()) {
    const aiNode* node = work.back();
    work.pop_back();
    for (unsigned i = 0; i < node->mNumChildren; ++i) work.push_back(node->mChildren[i]);
    if (node->mNumMeshes) ++seenMeshed;
    for (unsigned m = 0; m < node->mNumMeshes; ++m) seenTriangles += scene->mMeshes[node->mMeshes[m]]->mNumFaces;
  }
  EXPECT_EQ(seenTriangles, triangles);
  EXPECT_EQ(seenMeshed, meshed);
}

TEST_F(GltfTest, ExportThenImportKeepsNamesAndPlacedGeometry) {
  MakeLevel(file("l.grf"));
  MakeTextures(file("l.pid"), file("l.swp"));
  Export({file("l.grf"), file("l.glb"), "--pid", file("l.pid"), "--swp", file("l.swp")});
  Import(file("l.glb"), file("back.grf"));
  Level before, after;
  ASSERT_TRUE(ReadLevel(file("l.grf"), before, SilentMessages()));
  ASSERT_TRUE(ReadLevel(file("back.grf"), after, SilentMessages()));
  std::vector<std::string> names, backNames;
  for (const auto& instance : before.instances)
    if (instance) names.push_back(instance->name + "/" + instance->mesh->name);
  for (const auto& instance : after.instances)
    if (instance) backNames.push_back(instance->name + "/" + instance->mesh->name);
  EXPECT_EQ(backNames, names);
  ASSERT_EQ(after.meshes.size(), 2u);
  EXPECT_EQ(after.meshes[0]->name, "Crate-00");
  EXPECT_EQ(after.meshes[1]->name, "Tower-00");
  // The textured material comes back under its texture's name.
  ASSERT_EQ(after.meshes[0]->materials.size(), 2u);
  EXPECT_EQ(after.meshes[0]->materials[0].texture, "crate");
  for (const auto& instance : before.instances)
    if (instance) ExpectSameGeometry(before, after, instance->name);
  // Texture coordinates come back as stored (the export turns v for glTF,
  // assimp turns it back).
  for (const Face& face : after.meshes[0]->faces)
    for (int k = 0; k < 3; ++k) {
      const Uv& uv = after.meshes[0]->uvs[face.uv[k]];
      EXPECT_TRUE((uv.u == 0 || uv.u == 1) && (uv.v == 0 || uv.v == 1)) << uv.u << ", " << uv.v;
    }
}

TEST_F(GltfTest, EmbeddedImagesAreTheBitmapsWithTheirPalette) {
  REQUIRE_PEER(testsupport::kSystemPython);
  MakeLevel(file("l.grf"));
  MakeTextures(file("l.pid"), file("l.swp"));
  Export({file("l.grf"), file("l.glb"), "--pid", file("l.pid"), "--swp", file("l.swp")});
  // PIL decodes each embedded PNG and compares it with the bitmap it came
  // from: the same picture, top row first; transparent where colour 0 is.
  const std::string script = R"(
import io, json, struct, sys
from PIL import Image
data = open(sys.argv[1], 'rb').read()
n = struct.unpack_from('<I', data, 12)[0]
doc = json.loads(data[20:20 + n])
binary = data[20 + n + 8:]
names = {'crate': 0, 'stone': 1}
seen = 0
for material in doc['materials']:
    if 'baseColorTexture' not in material['pbrMetallicRoughness']:
        continue
    image = doc['images'][doc['textures'][material['pbrMetallicRoughness']['baseColorTexture']['index']]['source']]
    view = doc['bufferViews'][image['bufferView']]
    png = Image.open(io.BytesIO(binary[view['byteOffset']:view['byteOffset'] + view['byteLength']]))
    bmp = Image.open(sys.argv[2] + '/' + material['name'] + '.bmp')
    transparent = material['name'] == 'stone'
    assert png.mode == ('RGBA' if transparent else 'RGB'), png.mode
    assert png.size == bmp.size, (png.size, bmp.size)
    assert (material.get('alphaMode') == 'MASK') == transparent
    for y in range(bmp.size[1]):
        for x in range(bmp.size[0]):
            index = bmp.getpixel((x, y))
            want = tuple(bmp.getpalette()[3 * index:3 * index + 3])
            got = png.getpixel((x, y))
            assert got[:3] == want, (x, y, got, want)
            if transparent:
                assert got[3] == (0 if index == 0 else 255), (x, y, got)
    seen += 1
assert seen >= 2, seen
print('ok', seen)
)";
  testsupport::WriteText(file("check.py"), script);
  auto result = testsupport::Run({testsupport::kSystemPython, file("check.py"), file("l.glb"), dir.path()});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

// A level's textures out as embedded images and back in as textures: each
// key of the level extracts to the same picture from the new pair (colour 0
// where the texture was transparent), and the verifier finds every texture.
TEST_F(GltfTest, ImportedImagesBecomeTheSameTexturesAgain) {
  MakeLevel(file("l.grf"));
  MakeTextures(file("l.pid"), file("l.swp"));
  Export({file("l.grf"), file("l.glb"), "--pid", file("l.pid"), "--swp", file("l.swp")});
  auto result = RunVmtool({"model", "import", file("l.glb"), file("back.grf"), "--pid", file("n.pid"), "--swp",
                           file("n.swp")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* name : {"crate", "stone"}) {
    SCOPED_TRACE(name);
    const std::string key = TextureKey(name);
    result = RunVmtool({"tex", "extract", file("l.pid"), file("l.swp"), key, file(std::string(name) + "-a.bmp")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    result = RunVmtool({"tex", "extract", file("n.pid"), file("n.swp"), key, file(std::string(name) + "-b.bmp")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const bool clear = std::string(name) == "stone";
    EXPECT_EQ(PixelColours(file(std::string(name) + "-b.bmp"), clear),
              PixelColours(file(std::string(name) + "-a.bmp"), clear));
  }
  result = RunVmtool({"level", "verify", file("back.grf"), "--pid", file("n.pid")});
  EXPECT_EQ(result.out.find("might be missing texture"), std::string::npos) << result.out;
}

// The same object through lib3ds's 3DS, then assimp's conversions.
TEST_F(GltfTest, ModelsConvertedByAssimpImportAsThe3dsImportDoes) {
  REQUIRE_PEER("/usr/bin/assimp");
  ASSERT_TRUE(threeds::Write3ds(threeds::TurnedBoxScene(), file("box.3ds")));
  auto result = RunVmtool({"3ds", "import", file("box.3ds"), file("3ds.grf")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  Level reference;
  ASSERT_TRUE(ReadLevel(file("3ds.grf"), reference, SilentMessages()));
  ASSERT_EQ(reference.instanceCount(), 1u);
  // The 3DS file itself too: assimp's own 3DS reader beside lib3ds.
  for (const char* format : {"gltf", "obj", "3ds"}) {
    SCOPED_TRACE(format);
    const std::string model = file(std::string("box.") + format);
    if (std::string(format) != "3ds") {
      result = testsupport::Run({"/usr/bin/assimp", "export", file("box.3ds"), model});
      ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    }
    Import(model, file(std::string(format) + ".grf"));
    Level imported;
    ASSERT_TRUE(ReadLevel(file(std::string(format) + ".grf"), imported, SilentMessages()));
    ASSERT_EQ(imported.instanceCount(), 1u);
    imported.instances[0]->name = reference.instances[0]->name;
    ExpectSameGeometry(reference, imported, reference.instances[0]->name);
  }
}

TEST_F(GltfTest, UnreadableModelsAreRefusedAndNothingIsWritten) {
  testsupport::WriteText(file("junk.gltf"), "{ this is not json");
  testsupport::WriteText(file("points.obj"), "v 0 0 0\nv 1 0 0\n");
  testsupport::WriteText(file("old.grf"), "previous bytes");
  for (const char* model : {"missing.obj", "junk.gltf", "points.obj"}) {
    SCOPED_TRACE(model);
    auto result = RunVmtool({"model", "import", file(model), file("old.grf")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(model), std::string::npos) << result.err;
    EXPECT_EQ(testsupport::ReadText(file("old.grf")), "previous bytes");
  }
  auto result = RunVmtool({"level", "gltf", file("missing.grf"), file("old.grf")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(testsupport::ReadText(file("old.grf")), "previous bytes");
  result = RunVmtool({"level", "gltf", file("old.grf"), file("old.grf")});
  EXPECT_EQ(result.exitCode, 1);
  result = RunVmtool({"level", "gltf", file("l.grf"), file("o.glb"), "--pid", file("l.pid")});
  EXPECT_EQ(result.exitCode, 2);
}

// Textures the given directory holds no image for are named on standard
// error with their count; the export still succeeds, those materials
// untextured, and it reads nothing but writes OUT.
TEST_F(GltfTest, TexturesWithoutAnImageAreNamed) {
  MakeLevel(file("l.grf"));
  MakeTextures(file("l.pid"), file("l.swp"));
  ASSERT_EQ(RunVmtool({"tex", "new", file("none.pid"), file("none.swp")}).exitCode, 0);
  Export({file("l.grf"), file("plain.glb")});
  struct Case {
    const char* pid;
    const char* swp;
    std::vector<std::string> named, notNamed;
    size_t count;
  } cases[] = {
      {"none.pid", "none.swp", {"'crate'", "'stone'"}, {}, 2},
      {"l.pid", "l.swp", {}, {"crate", "stone"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pid);
    std::vector<std::vector<uint8_t>> inputs;
    for (const std::string& input : {file("l.grf"), file(c.pid), file(c.swp)}) inputs.push_back(testsupport::ReadBytes(input));
    const std::vector<std::string> args{"level", "gltf", file("l.grf"), file("t.glb"), "--pid", file(c.pid), "--swp",
                                        file(c.swp)};
    auto result = RunVmtool(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    if (c.count) {
      EXPECT_NE(result.err.find(file(c.pid)), std::string::npos) << result.err;
      EXPECT_NE(result.err.find("no image for " + std::to_string(c.count) + " textures"), std::string::npos)
          << result.err;
      // Without images the file is the plain export.
      EXPECT_EQ(testsupport::ReadBytes(file("t.glb")), testsupport::ReadBytes(file("plain.glb")));
    } else {
      EXPECT_EQ(result.err, "");
      EXPECT_NE(testsupport::ReadBytes(file("t.glb")), testsupport::ReadBytes(file("plain.glb")));
    }
    for (const std::string& name : c.named) EXPECT_NE(result.err.find(name), std::string::npos) << result.err;
    for (const std::string& name : c.notNamed) EXPECT_EQ(result.err.find(name), std::string::npos) << result.err;
    size_t i = 0;
    for (const std::string& input : {file("l.grf"), file(c.pid), file(c.swp)})
      EXPECT_EQ(testsupport::ReadBytes(input), inputs[i++]) << input;
  }
}

TEST_F(GltfTest, PointsThatAllCoincideKeepScaleOne) {
  // An OBJ is read in assimp's Y-up frame: its (2, 3, 4) is the level's
  // (2, -4, 3), its points turned into the level's axes.
  testsupport::WriteText(file("dot.obj"), "o Dot\nv 2 3 4\nv 2 3 4\nv 2 3 4\nf 1 2 3\n");
  Import(file("dot.obj"), file("dot.grf"));
  Level level;
  ASSERT_TRUE(ReadLevel(file("dot.grf"), level, SilentMessages()));
  ASSERT_EQ(level.meshes.size(), 1u);
  const Mesh& mesh = *level.meshes[0];
  for (const Vector3& v : mesh.vertices) EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0);
  EXPECT_EQ(mesh.headerVector.x, 2.0f);
  EXPECT_EQ(mesh.headerVector.y, -4.0f);
  EXPECT_EQ(mesh.headerVector.z, 3.0f);
  ASSERT_EQ(level.instanceCount(), 1u);
  const Instance& dot = *level.instances[0];
  EXPECT_FLOAT_EQ(dot.S, 1.0f);
  EXPECT_NEAR(dot.X, 2.0f, 1e-6);
  EXPECT_NEAR(dot.Y, -4.0f, 1e-6);
  EXPECT_NEAR(dot.Z, 3.0f, 1e-6);
}

TEST_F(GltfTest, FacesNamingMissingCornersAreRefused) {
  struct Case {
    const char* what;
    void (*damage)(Mesh&);
  } cases[] = {
      {"point", [](Mesh& m) { m.faces[3].v[1] = 8; }},
      {"texture coordinate", [](Mesh& m) { m.faces[0].uv[2] = 4; }},
      {"normal", [](Mesh& m) { m.faces[11].n[0] = 6; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Level level;
    level.meshes.push_back(gltftest::BoxMesh("Crate-00", 1, 1, 1, "crate"));
    Place(level, level.meshes[0].get(), "Crate-00", {0, 0, 0}, {0, 0, 0}, 1);
    std::vector<uint8_t> glb;
    ASSERT_TRUE(BuildLevelGlb(level, GltfTextureSource(), "l.glb", glb));
    c.damage(*level.meshes[0]);
    const Status refused = BuildLevelGlb(level, GltfTextureSource(), "l.glb", glb);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.message().find("Crate-00"), std::string::npos) << refused.message();
  }
}

}  // namespace

namespace {

// A name written in a UTF-8 scene reaches glTF as that same UTF-8 text: the
// scene's names become Windows-1252 in the level, and the export turns them
// back once (not a second time, as "GrÃ¼n").
TEST_F(GltfTest, AUtf8SceneNameReachesGltfAsItWasWritten) {
  testsupport::WriteText(file("baum.txt"),
                         "[objects]\no = \"Baum Gr\xc3\xbcn\", box, (0, 0, 0), (0, 0, 0), (1, 1, 1)\n");
  auto result = RunVmtool({"scene", "import", file("baum.txt"), file("baum.grf")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  Export({file("baum.grf"), file("baum.glb")});
  const std::vector<uint8_t> glb = testsupport::ReadBytes(file("baum.glb"));
  const std::string bytes(glb.begin(), glb.end());
  EXPECT_NE(bytes.find("\"Baum Gr\xc3\xbcn\""), std::string::npos);
  EXPECT_EQ(bytes.find("Gr\xc3\x83\xc2\xbc"), std::string::npos);
  ExpectValid({file("baum.glb")});

  // Imported back, the name is the level's again.
  Import(file("baum.glb"), file("back.grf"));
  Level back;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(ReadLevel(file("back.grf"), back, SilentMessages()));
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(back.instances.empty());
  EXPECT_EQ(back.instances[0]->name, "Baum Gr\xfcn");
}

}  // namespace

namespace {

// ---- model import: names, nesting, declared sizes ---------------------------

// A glTF whose one mesh hangs at the end of a chain of `depth` nodes.
std::string NestedGltf(int depth) {
  std::string nodes;
  for (int i = 0; i + 1 < depth; ++i) nodes += "{\"children\":[" + std::to_string(i + 1) + "]},";
  return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[" + nodes +
         "{\"mesh\":0,\"name\":\"Deep\"}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],"
         "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\","
         "\"min\":[0,0,0],\"max\":[1,1,0]}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],"
         "\"buffers\":[{\"byteLength\":36,\"uri\":\"data:application/octet-stream;base64,"
         "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA\"}]}";
}

class ModelImportTest : public testsupport::FileTest {
 protected:
  // Runs a Python script in Blender, headless (gltftest::RunBlender).
  testsupport::RunResult RunBlender(const std::string& body) { return gltftest::RunBlender(dir.path(), body); }

  // The colour (blue, green, red) of every pixel of a picture as PIL reads
  // it, bottom row first as the bitmaps hold them.
  std::vector<uint32_t> PilColours(const std::string& picture) {
    testsupport::WriteText(file("pixels.py"),
                           "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
                           "im = im.transpose(Image.FLIP_TOP_BOTTOM)\n"
                           "print(' '.join('%d' % (b | g << 8 | r << 16) for r, g, b in im.getdata()))\n");
    std::vector<uint32_t> colours;
    std::istringstream words(testsupport::Run({testsupport::kSystemPython, file("pixels.py"), picture}).out);
    for (uint32_t colour; words >> colour;) colours.push_back(colour);
    return colours;
  }

  // Runs the import into a new level; the level read back on success.
  testsupport::RunResult Import(const std::string& model, Level& level) {
    auto result = RunVmtool({"model", "import", model, file("out.grf")});
    if (result.exitCode == 0) {
      EXPECT_TRUE(ReadLevel(file("out.grf"), level, SilentMessages()));
    }
    return result;
  }
};

// Files that name nothing (PLY, binary STL) and a 3DS read through assimp
// (meshes "0", "1" under nodes of their own names): every mesh and instance
// has a name, and the level passes the verifier's name checks.
TEST_F(ModelImportTest, MeshesAndNodesWithoutNamesAreNamed) {
  REQUIRE_PEER("/usr/bin/assimp");
  testsupport::WriteText(file("box.obj"),
                         "o Box\nv -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nf 1 2 3\nf 1 3 4\n"
                         "o Rock\nv 3 0 0\nv 4 0 0\nv 3 1 0\nf 5 6 7\n");
  struct Case {
    const char* model;
    const char* exportFormat;  // for assimp's -f, or "" by extension
    std::vector<std::string> meshes, instances;
  } cases[] = {
      {"box.ply", "", {"box"}, {"box"}},
      {"box.stl", "stlb", {"box"}, {"box"}},
      {"box.3ds", "", {"Box_Box_0", "Rock_Rock_1"}, {"Box_Box_0", "Rock_Rock_1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    std::vector<std::string> args = {"/usr/bin/assimp", "export", file("box.obj"), file(c.model)};
    if (*c.exportFormat) args.push_back(std::string("-f") + c.exportFormat);
    auto made = testsupport::Run(args);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    Level level;
    auto result = Import(file(c.model), level);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> meshes, instances;
    for (const auto& mesh : level.meshes) meshes.push_back(mesh->name);
    for (const auto& instance : level.instances)
      if (instance) instances.push_back(instance->name);
    EXPECT_EQ(meshes, c.meshes);
    EXPECT_EQ(instances, c.instances);
    auto verified = RunVmtool({"level", "verify", file("out.grf")});
    EXPECT_EQ(verified.out.find("has no name"), std::string::npos) << verified.out;
    EXPECT_EQ(verified.out.find("does not match its mesh name"), std::string::npos) << verified.out;
  }
}

// assimp's glTF reader recurses once a nesting level: 20 000 levels overran
// the main thread's stack; 100 000 import on the reader's own.
TEST_F(ModelImportTest, DeeplyNestedNodesImport) {
  for (int depth : {20000, 100000}) {
    SCOPED_TRACE(depth);
    const std::string model = file("deep" + std::to_string(depth) + ".gltf");
    testsupport::WriteText(model, NestedGltf(depth));
    Level level;
    auto result = Import(model, level);
    ASSERT_EQ(result.exitCode, 0) << result.err.substr(0, 2000);
    ASSERT_EQ(level.instanceCount(), 1u);
    EXPECT_EQ(level.instances[0]->name, "Deep");
  }
}

// Files whose headers declare more than they hold are refused before the
// model library reads them (it would allocate what they claim): the GLB
// found by fuzzing claimed a 2.6 GB JSON chunk in 20 bytes. A face without
// corners is refused before assimp's triangulation sees it.
// A model's images beside it (a PNG ImageMagick wrote, and a JPEG in a
// folder the material names with Windows separators) become its textures in
// a new directory and page file, extracting to the pixels PIL reads; an image
// that is not there refuses the import, and nothing is written.
TEST_F(ModelImportTest, TheImagesOfItsMaterialsBecomeTextures) {
  REQUIRE_PEER("/usr/bin/convert");
  REQUIRE_PEER(testsupport::kSystemPython);
  std::filesystem::create_directory(file("tex"));
  ASSERT_EQ(testsupport::Run({"/usr/bin/convert", "-size", "24x16", "gradient:red-blue", file("crate.png")}).exitCode,
            0);
  ASSERT_EQ(testsupport::Run({"/usr/bin/convert", "-size", "32x32", "plasma:fractal", "-quality", "90",
                              file("tex/stone.jpg")}).exitCode,
            0);
  testsupport::WriteText(file("box.mtl"), "newmtl Wood\nmap_Kd crate.png\nnewmtl Stone\nmap_Kd tex\\stone.jpg\n");
  testsupport::WriteText(file("box.obj"),
                         "mtllib box.mtl\no Box\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\n"
                         "vt 0 1\nusemtl Wood\nf 1/1 2/2 3/3\nusemtl Stone\nf 1/1 3/3 4/4\n");
  auto result = RunVmtool({"model", "import", file("box.obj"), file("box.grf"), "--pid", file("box.pid"), "--swp",
                           file("box.swp")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  result = RunVmtool({"level", "verify", file("box.grf"), "--pid", file("box.pid")});
  EXPECT_EQ(result.out.find("might be missing texture"), std::string::npos) << result.out;
  // PIL's pixels of each image, bottom row first as the bitmaps hold them.
  // Each texture is named after its material.
  for (auto [image, material] : {std::pair{"crate.png", "Wood"}, std::pair{"tex/stone.jpg", "Stone"}}) {
    SCOPED_TRACE(image);
    const std::string name = std::string(image).substr(std::string(image).find_last_of('/') + 1);
    const std::string key = TextureKey(material);
    result = RunVmtool({"tex", "extract", file("box.pid"), file("box.swp"), key, file("out.bmp")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<uint32_t> expected = PilColours(file(image));
    const std::vector<uint32_t> got = PixelColours(file("out.bmp"), false);
    ASSERT_EQ(got.size(), expected.size());
    if (name == "crate.png") {
      EXPECT_EQ(got, expected) << "fewer than 256 colours are kept exactly";
    } else {
      double squared = 0;  // a photograph's colours are quantised: close, not equal
      for (size_t i = 0; i < got.size(); ++i)
        for (int shift : {0, 8, 16}) {
          const double d = double((got[i] >> shift) & 0xFF) - double((expected[i] >> shift) & 0xFF);
          squared += d * d;
        }
      const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / double(got.size() * 3)));
      EXPECT_GT(psnr, 30.0);
    }
  }

  // An image that is not there: nothing is written, and an existing pair is
  // kept as it was.
  std::filesystem::remove(file("tex/stone.jpg"));
  const auto before = testsupport::FolderFiles(dir.path());
  result = RunVmtool({"model", "import", file("box.obj"), file("box2.grf"), "--pid", file("box.pid"), "--swp",
                      file("box.swp")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("its image \"tex\\stone.jpg\" is neither in the model nor a file beside it"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(testsupport::FolderFiles(dir.path()), before);
  result = RunVmtool({"model", "import", file("box.obj"), file("box2.grf"), "--pid", file("box.pid")});
  EXPECT_EQ(result.exitCode, 2) << "--pid and --swp go together";
}

// A textured model from Blender, the modders' own tool, comes in textured
// in one command: the image Blender embedded in its glTF is the texture the
// verifier finds, with the pixels Blender saved.
TEST_F(ModelImportTest, ABlenderModelComesInTextured) {
  REQUIRE_PEER("/usr/bin/blender");
  REQUIRE_PEER(testsupport::kSystemPython);
  auto made = RunBlender(R"(bpy.ops.mesh.primitive_cube_add(size=2, location=(1, 2, 3))
cube = bpy.context.active_object
cube.name = 'Crate'
image = bpy.data.images.new('planks', width=16, height=16)
image.pixels = [v for y in range(16) for x in range(16) for v in (x / 15, y / 15, 0.5, 1.0)]
image.filepath_raw = folder + '/planks.png'
image.file_format = 'PNG'
image.save()
material = bpy.data.materials.new('Wood')
material.use_nodes = True
texture = material.node_tree.nodes.new('ShaderNodeTexImage')
texture.image = image
material.node_tree.links.new(texture.outputs['Color'], material.node_tree.nodes['Principled BSDF'].inputs['Base Color'])
cube.data.materials.append(material)
bpy.ops.export_scene.gltf(filepath=folder + '/crate.glb', export_format='GLB')
)");
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  std::filesystem::rename(file("planks.png"), file("saved.png"));  // the image comes from the model alone
  auto result = RunVmtool({"model", "import", file("crate.glb"), file("crate.grf"), "--pid", file("crate.pid"),
                           "--swp", file("crate.swp")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  result = RunVmtool({"level", "verify", file("crate.grf"), "--pid", file("crate.pid")});
  EXPECT_EQ(result.out.find("might be missing texture"), std::string::npos) << result.out;
  // The texture is named after the material.
  result = RunVmtool({"tex", "extract", file("crate.pid"), file("crate.swp"), TextureKey("Wood"), file("out.bmp")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(PixelColours(file("out.bmp"), false), PilColours(file("saved.png")));
}

// Blender's FBX at its default settings is in centimetres; its glTF and
// COLLADA in metres: each comes back as the same object, placed alike and of
// the same size.
TEST_F(ModelImportTest, BlenderFbxComesBackTheSizeOfItsGltf) {
  REQUIRE_PEER("/usr/bin/blender");
  auto made = RunBlender(R"(bpy.ops.mesh.primitive_cube_add(size=2, location=(4, -2, 1), rotation=(0, 0, 0.5), scale=(3, 3, 3))
bpy.context.active_object.name = 'Tower'
bpy.ops.export_scene.fbx(filepath=folder + '/tower.fbx')
bpy.ops.export_scene.gltf(filepath=folder + '/tower.glb', export_format='GLB')
bpy.ops.wm.collada_export(filepath=folder + '/tower.dae')
)");
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  for (const char* model : {"tower.glb", "tower.fbx", "tower.dae"}) {
    SCOPED_TRACE(model);
    Level level;
    auto result = Import(file(model), level);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(level.instances.size(), 1u);
    const Instance& tower = *level.instances[0];
    EXPECT_NEAR(tower.X, 4, 1e-4);
    EXPECT_NEAR(tower.Y, -2, 1e-4);
    EXPECT_NEAR(tower.Z, 1, 1e-4);
    EXPECT_NEAR(tower.S, 3, 1e-4) << "half the cube's side";
  }
}

// Objects made in Blender: one unrotated, one turned about Z, and two walls
// scaled 4 x 1 x 0.5 sharing one mesh, another scaled otherwise. Each comes
// in in the level's own frame (no turn an object did not have), the walls
// with their scale in a mesh of their own (one per scale), named so, with a
// NOTE; the placed corners are Blender's.
TEST_F(ModelImportTest, BlenderObjectsComeInInTheLevelsFrameWithTheirScale) {
  REQUIRE_PEER("/usr/bin/blender");
  auto made = RunBlender(R"(def cube(name, location, rotation=(0, 0, 0), scale=(1, 1, 1), mesh=None):
    bpy.ops.mesh.primitive_cube_add(size=2, location=location, rotation=rotation)
    o = bpy.context.active_object
    o.name = name
    o.scale = scale
    if mesh:
        o.data = mesh
    else:
        o.data.name = name
    return o
cube('Box', (1, 2, 3))
cube('Turned', (-5, 0, 0), rotation=(0, 0, 0.5))
wall = cube('Wall', (0, 10, 0), scale=(4, 1, 0.5))
cube('Wall2', (0, 20, 0), scale=(4, 1, 0.5), mesh=wall.data)
cube('Wall3', (0, 30, 0), scale=(2, 1, 1), mesh=wall.data)
bpy.context.view_layer.update()
with open(folder + '/corners.txt', 'w') as out:
    for o in bpy.data.objects:
        for v in o.data.vertices:
            p = o.matrix_world @ v.co
            print(o.name, p.x, p.y, p.z, file=out)
bpy.ops.export_scene.gltf(filepath=folder + '/scene.glb', export_format='GLB')
)");
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  Level level;
  auto result = Import(file("scene.glb"), level);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::map<std::string, const Instance*> instances;
  for (const auto& instance : level.instances) instances[instance->name] = instance.get();
  ASSERT_EQ(instances.size(), 5u);
  EXPECT_EQ(instances["Box"]->RX, 0.0f);
  EXPECT_EQ(instances["Box"]->RY, 0.0f);
  EXPECT_EQ(instances["Box"]->RZ, 0.0f);
  EXPECT_NEAR(instances["Turned"]->RX, 0, 1e-6);
  EXPECT_NEAR(instances["Turned"]->RY, 0, 1e-6);
  EXPECT_NEAR(instances["Turned"]->RZ, 0.5, 1e-6);
  EXPECT_EQ(instances["Wall"]->mesh->name, "Wall-4x1x0.5");
  EXPECT_EQ(instances["Wall2"]->mesh, instances["Wall"]->mesh) << "one mesh per mesh and scale";
  EXPECT_EQ(instances["Wall3"]->mesh->name, "Wall-2x1x1");
  EXPECT_EQ(level.meshes.size(), 4u);
  for (const char* wall : {"Wall", "Wall2", "Wall3"})
    EXPECT_NE(result.err.find("NOTE: node \"" + std::string(wall) + "\" has a non-uniform scale"), std::string::npos)
        << result.err;
  EXPECT_EQ(result.err.find("NOTE: node \"Box\""), std::string::npos) << result.err;
  // Every placed corner is one of Blender's corners of that object.
  std::map<std::string, std::vector<Point>> blender;
  std::istringstream lines(testsupport::ReadText(file("corners.txt")));
  std::string name;
  for (Point p; lines >> name >> p.x >> p.y >> p.z;) blender[name].push_back(p);
  for (const auto& [object, corners] : blender) {
    SCOPED_TRACE(object);
    const std::vector<Point> placed = PlacedCorners(level, object);
    ASSERT_FALSE(placed.empty());
    for (const Point& p : placed) {
      double nearest = 1e9;
      for (const Point& c : corners)
        nearest = std::min(nearest, std::fabs(p.x - c.x) + std::fabs(p.y - c.y) + std::fabs(p.z - c.z));
      EXPECT_LT(nearest, 1e-4) << p.x << " " << p.y << " " << p.z;
    }
  }
}

// A file on which the model library itself crashes (here an MD5 mesh that
// declares a triangle it never gives, which ends `assimp info` on a
// segmentation fault): the import refuses the file and the program goes on,
// however many such files one process meets.
TEST_F(ModelImportTest, AFaultInsideTheModelLibraryIsARefusal) {
  REQUIRE_PEER("/usr/bin/assimp");
  const std::string crashing =
      "MD5Version 10\nnumJoints 1\nnumMeshes 1\njoints {\n\"root\" -1 ( 0 0 0 ) ( 0 0 0 )\n}\nmesh {\n"
      "numverts 3\nvert 0 ( 0 0 ) 0 1\nvert 1 ( 1 0 ) 1 1\nvert 2 ( 0 1 ) 2 1\nnumtris 1\nnumweights 3\n"
      "weight 0 0 1.0 ( 0 0 0 )\nweight 1 0 1.0 ( 1 0 0 )\nweight 2 0 1.0 ( 0 1 0 )\n}\n";
  testsupport::WriteText(file("crash.md5mesh"), crashing);
  const auto peer = testsupport::Run({"/usr/bin/assimp", "info", file("crash.md5mesh")});
  ASSERT_GT(peer.exitCode, 128) << "the model library no longer crashes on the file; find another";

  testsupport::WriteText(file("out.grf"), "previous bytes");
  const auto before = testsupport::FolderFiles(dir.path());
  auto result = RunVmtool({"model", "import", file("crash.md5mesh"), file("out.grf")});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_NE(result.err.find(file("crash.md5mesh") + ": the model library crashed on this file: Segmentation fault"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(testsupport::FolderFiles(dir.path()), before) << "nothing written, nothing left behind";

  // In one process: the refusal, the level as it was, and the next file
  // imports.
  testsupport::WriteText(file("ok.off"), "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  Level level;
  for (int i = 0; i < 3; ++i) {
    const Status refused = ImportModel(level, file("crash.md5mesh"), SilentMessages());
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.message().find("crashed on this file"), std::string::npos) << refused.message();
    EXPECT_TRUE(level.meshes.empty() && level.instances.empty());
  }
  ASSERT_TRUE(Succeeded(ImportModel(level, file("ok.off"), SilentMessages())));
  EXPECT_EQ(level.meshes.size(), 1u);
  EXPECT_EQ(level.instances.size(), 1u);
}

TEST_F(ModelImportTest, DeclaredSizesBeyondTheFileAreRefusedAtOnce) {
  const std::string found = std::string(VM_SOURCE_DIR) + "/fuzz/corpus/model/repro-glb-claims-2.6GB-json-20-bytes.glb";
  std::vector<uint8_t> glb = testsupport::ReadBytes(found);
  ASSERT_EQ(glb.size(), 20u);
  testsupport::WriteBytes(file("found.glb"), glb);
  std::vector<uint8_t> longer = glb;
  longer[8] = 0xFF, longer[9] = 0xFF;  // the header's own length past the file
  testsupport::WriteBytes(file("header.glb"), longer);
  const std::string ply =
      "ply\nformat binary_little_endian 1.0\nelement vertex 1000000000\nproperty float x\nproperty float y\n"
      "property float z\nend_header\n" + std::string(36, '\0');
  testsupport::WriteText(file("huge.ply"), ply);
  testsupport::WriteText(file("huge-text.ply"),
                         "ply\nformat ascii 1.0\nelement vertex 1000000000\nproperty float x\nproperty float y\n"
                         "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n");
  testsupport::WriteText(file("huge.off"), "OFF\n1000000000 1000000000 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  // A damaged PLY header whose face reads as a list of no corners: assimp's
  // triangulation asserted on it and ended the process; and a header with no
  // end, which assimp's reader read past its buffer.
  const std::string corpus = std::string(VM_SOURCE_DIR) + "/fuzz/corpus/model/";
  testsupport::WriteBytes(file("corners.ply"), testsupport::ReadBytes(corpus + "repro-face-without-corners.ply"));
  testsupport::WriteBytes(file("unended.ply"), testsupport::ReadBytes(corpus + "repro-ply-header-without-end.ply"));
  testsupport::WriteBytes(file("first.ply"), testsupport::ReadBytes(corpus + "repro-ply-first-line-not-ply.ply"));
  testsupport::WriteBytes(file("long.off"), testsupport::ReadBytes(corpus + "repro-off-count-past-64-bits.off"));
  testsupport::WriteBytes(file("tail.off"), testsupport::ReadBytes(corpus + "repro-off-count-followed-by-bytes.off"));
  // A well-formed file with a face of no corners.
  testsupport::WriteText(file("zero.ply"),
                         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                         "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n"
                         "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n0\n");
  struct Case {
    const char* model;
    const char* words;
  } cases[] = {
      {"found.glb", "GLB chunk 0 at offset 12 claims 2617247488 bytes, 0 remain"},
      {"header.glb", "the GLB header claims"},
      {"huge.ply", "the PLY header declares elements of at least 12000000000 bytes, 36 follow it"},
      {"huge-text.ply", "the PLY header declares elements of at least 3000000000 bytes"},
      {"huge.off", "the OFF header declares 1000000000 points and 1000000000 faces"},
      {"corners.ply", "PLY header line 3 is malformed"},
      {"unended.ply", "the PLY header has no end_header line"},
      {"first.ply", "the PLY header has no end_header line"},
      {"zero.ply", "has no corners"},
      {"long.off", "the OFF header's count 155555555555555555555555... is too large"},
      {"tail.off", "the OFF header's count 155555555555555555555555... is too large"},
  };
  const uint64_t kLimit = uint64_t(64 + 256) << 20;  // the reader's stack is reserved address space
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    testsupport::WriteText(file("out.grf"), "previous bytes");
    auto result = testsupport::RunVmtoolWithMemoryLimit({"model", "import", file(c.model), file("out.grf")}, kLimit);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(file(c.model)), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.words), std::string::npos) << result.err;
    EXPECT_EQ(testsupport::ReadText(file("out.grf")), "previous bytes");
  }
  // The same files within what they hold import.
  testsupport::WriteText(file("ok.off"), "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  Level level;
  auto result = Import(file("ok.off"), level);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(level.meshes.size(), 1u);
}

}  // namespace
