// A level as a binary glTF 2.0 file.
//
// Layout of the file: node 0 turns the level's Z-up axes into glTF's Y-up
// frame and holds one node per placed instance (translation, rotation from
// the stored Euler angles, uniform scale). Each level mesh with faces is one
// glTF mesh: one vertex per distinct (point, texture coordinate, normal)
// corner in first-use order, one primitive per material. Texture coordinates
// are written with v turned (1 - v), glTF counting rows from the top, and the
// images with their last row first, so that a picture shows as its bitmap did.
#include <png.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "core/TextEncoding.h"
#include "gltf/Gltf.h"
#include "gltf/internal/GltfExtras.h"
#include "gltf/internal/JsonWriter.h"
#include "objects/Objects.h"
#include "verify/Verifier.h"

namespace {

using gltfextras::Json;

constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;

// The binary chunk and the views into it, the views' JSON written as they
// are made.
class BinaryBuffer {
 public:
  // Appends the bytes at a 4-byte boundary and returns the view's index.
  size_t addView(const void* data, size_t size, int target) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    views_.beginObject();
    views_.key("buffer");
    views_.number(int64_t(0));
    views_.key("byteOffset");
    views_.number(uint64_t(bytes_.size()));
    views_.key("byteLength");
    views_.number(uint64_t(size));
    if (target) {
      views_.key("target");
      views_.number(int64_t(target));
    }
    views_.endObject();
    const uint8_t* from = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), from, from + size);
    return viewCount_++;
  }
  void reserve(size_t size) { bytes_.reserve(size); }
  void reserveViews(size_t size) { viewsText_.reserve(size); }
  std::vector<uint8_t>& bytes() { return bytes_; }
  size_t viewCount() const { return viewCount_; }
  // The views, comma-separated, without the brackets around them.
  const std::string& viewsJson() const { return viewsText_; }

 private:
  std::vector<uint8_t> bytes_;
  std::string viewsText_;
  JsonWriter views_{viewsText_};
  size_t viewCount_ = 0;
};

// The digest the import's MeshGeometryDigest (gltf/internal/GltfExtras.h) finds for a
// glTF mesh in the file, taken from the data as it is written: 64-bit FNV-1a
// over, per primitive, its mode, material and each attribute's and the
// indices' accessor (component type, element size, count, bytes).
class GeometryDigest : public gltfextras::Fnv64 {
 public:
  // An accessor of 4-byte components, packed, with the bytes the binary
  // chunk gets for it.
  void accessor(int componentType, size_t components, const void* data, size_t count) {
    word(uint64_t(componentType));
    word(4 * components);
    word(count);
    bytes(data, 4 * components * count);
  }
};

// PNG bytes of an image through libpng (RGBA when colour 0 is transparent).
bool EncodePng(const TextureImage& image, std::vector<uint8_t>& png) {
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!writer) return false;
  png_infop info = png_create_info_struct(writer);
  if (!info) {
    png_destroy_write_struct(&writer, nullptr);
    return false;
  }
  const int channels = image.transparency ? 4 : 3;
  std::vector<uint8_t> rows(size_t(image.width) * image.height * channels);
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* from = image.pixels.data() + size_t(image.height - 1 - y) * image.width;
    uint8_t* to = rows.data() + size_t(y) * image.width * channels;
    for (uint32_t x = 0; x < image.width; ++x, to += channels) {
      const uint32_t c = from[x];
      const bool known = c < image.colourCount;
      // Palette colours are stored blue, green, red.
      to[0] = known ? image.colours[4 * c + 2] : 0;
      to[1] = known ? image.colours[4 * c + 1] : 0;
      to[2] = known ? image.colours[4 * c + 0] : 0;
      if (channels == 4) to[3] = c == 0 ? 0 : 255;
    }
  }
  std::vector<png_bytep> pointers(image.height);
  for (uint32_t y = 0; y < image.height; ++y) pointers[y] = rows.data() + size_t(y) * image.width * channels;
  png.clear();
  if (setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    return false;
  }
  png_set_write_fn(
      writer, &png,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(writer, info, image.width, image.height, 8, channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(writer, info, pointers.data());
  png_write_png(writer, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&writer, &info);
  return true;
}

struct CornerKey {
  uint32_t v, uv, n;
  bool operator==(const CornerKey& o) const { return v == o.v && uv == o.uv && n == o.n; }
};
struct CornerHash {
  size_t operator()(const CornerKey& k) const {
    return (size_t(k.v) * 0x9E3779B97F4A7C15ull) ^ (size_t(k.uv) * 0xC2B2AE3D27D4EB4Full) ^ (size_t(k.n) + 0x165667B1);
  }
};

// The parts of the JSON that are lists (meshes, materials, textures, images,
// accessors, buffer views) are written as each item is made; the document
// around them is written by BuildChunks once the meshes are made.
class GlbBuilder {
 public:
  GlbBuilder(const GltfTextureSource& textures, const std::string& name) : textures_(textures), name_(name) {}

  bool addMesh(const Mesh& mesh, size_t position, size_t& meshIndex);
  // The nodes (one per filled instance slot, under the axes node).
  void writeNodes(JsonWriter& out, const Level& level, const std::vector<long>& meshOfLevelMesh);
  // The record of a level mesh: its fields, its bytes as base64 text and,
  // for a mesh exported as glTF mesh `gltfMesh`, the digests of that mesh.
  void writeMeshRecord(JsonWriter& out, const Mesh& mesh, long gltfMesh);
  // The lists after the nodes, each when it has items, and the buffer.
  void writeLists(JsonWriter& out);
  BinaryBuffer& buffer() { return buffer_; }
  // Why the last step that returned false failed.
  const Status& failure() const { return failure_; }
  // Room in the lists for a level's meshes, so that they are not moved as
  // they grow.
  void reserveLists(const Level& level) {
    size_t meshes = 0, materials = 0;
    for (const auto& mesh : level.meshes)
      if (mesh && !mesh->faces.empty()) ++meshes, materials += mesh->materials.size();
    accessorsText_.reserve(meshes * 5 * 128);
    meshesText_.reserve(meshes * 512);
    materialsText_.reserve(materials * 256);
    buffer_.reserveViews(meshes * 5 * 72);
  }

 private:
  bool fail(Status failure) {
    failure_ = std::move(failure);
    return false;
  }
  size_t addAccessor(const void* data, size_t count, const char* type, int componentType, int target,
                     size_t componentsPerElement, bool withBounds);
  bool material(const Mesh& mesh, uint32_t index, long& materialIndex);
  bool texture(uint32_t key, const std::string& name, long& textureIndex, bool& transparent);

  const GltfTextureSource& textures_;
  const std::string& name_;
  BinaryBuffer buffer_;
  // Each list's items, comma-separated, and how many.
  std::string accessorsText_, meshesText_, materialsText_, imagesText_, texturesText_;
  JsonWriter accessors_{accessorsText_}, meshes_{meshesText_}, materials_{materialsText_}, images_{imagesText_},
      textureList_{texturesText_};
  size_t accessorCount_ = 0, meshCount_ = 0, materialCount_ = 0, imageCount_ = 0, textureCount_ = 0;
  std::unordered_map<uint32_t, std::pair<long, bool>> textureOfKey_;
  // By glTF mesh: its geometry digest and its ShapeDigest.
  std::vector<std::string> geometryDigests_, shapes_;
  std::vector<uint8_t> scratch_;  // a record's bytes on their way to base64
  // A mesh's distinct corners and their arrays, kept from mesh to mesh.
  std::unordered_map<CornerKey, uint32_t, CornerHash> cornerIndex_;
  std::vector<CornerKey> corners_;
  std::vector<float> positions_, uvs_, normals_;
  Status failure_;
};

size_t GlbBuilder::addAccessor(const void* data, size_t count, const char* type, int componentType, int target,
                               size_t componentsPerElement, bool withBounds) {
  const size_t view = buffer_.addView(data, count * componentsPerElement * 4, target);
  JsonWriter& out = accessors_;
  out.beginObject();
  out.key("bufferView");
  out.number(uint64_t(view));
  out.key("componentType");
  out.number(int64_t(componentType));
  out.key("count");
  out.number(uint64_t(count));
  out.key("type");
  out.string(type);
  if (withBounds) {
    const float* values = static_cast<const float*>(data);
    double low[4] = {}, high[4] = {};
    for (size_t a = 0; a < componentsPerElement; ++a) {
      float lo = values[a], hi = values[a];
      for (size_t i = 1; i < count; ++i) {
        lo = std::min(lo, values[i * componentsPerElement + a]);
        hi = std::max(hi, values[i * componentsPerElement + a]);
      }
      low[a] = double(lo);
      high[a] = double(hi);
    }
    out.key("min");
    out.beginArray();
    for (size_t a = 0; a < componentsPerElement; ++a) out.number(low[a]);
    out.endArray();
    out.key("max");
    out.beginArray();
    for (size_t a = 0; a < componentsPerElement; ++a) out.number(high[a]);
    out.endArray();
  }
  out.endObject();
  return accessorCount_++;
}

bool GlbBuilder::texture(uint32_t key, const std::string& name, long& textureIndex, bool& transparent) {
  auto known = textureOfKey_.find(key);
  if (known != textureOfKey_.end()) {
    textureIndex = known->second.first;
    transparent = known->second.second;
    return true;
  }
  textureIndex = -1;
  transparent = false;
  if (textures_.directory && textures_.swp) {
    TextureImage image;
    const Status extracted = ExtractTexture(*textures_.directory, key, *textures_.swp, image);
    if (extracted && image.width && image.height) {
      std::vector<uint8_t> png;
      if (!EncodePng(image, png)) return fail(Refuse(name_, "cannot encode the image of texture '" + name + "'"));
      const size_t view = buffer_.addView(png.data(), png.size(), 0);
      // Named after the texture, which is how an import finds its name again.
      images_.beginObject();
      images_.key("name");
      images_.string(Cp1252ToUtf8(name));
      images_.key("bufferView");
      images_.number(uint64_t(view));
      images_.key("mimeType");
      images_.string("image/png");
      images_.endObject();
      textureList_.beginObject();
      textureList_.key("source");
      textureList_.number(uint64_t(imageCount_++));
      textureList_.endObject();
      textureIndex = long(textureCount_++);
      transparent = image.transparency;
    } else if (!extracted.message().empty()) {
      return fail(extracted);
    } else if (textures_.withoutImage) {
      textures_.withoutImage->push_back(name);
    }
  }
  textureOfKey_.emplace(key, std::make_pair(textureIndex, transparent));
  return true;
}

bool GlbBuilder::material(const Mesh& mesh, uint32_t index, long& materialIndex) {
  materialIndex = -1;
  if (index >= mesh.materials.size()) return true;  // no material: glTF's default
  const Material& source = mesh.materials[index];
  long textureIndex = -1;
  bool transparent = false;
  if (!source.texture.empty() && !texture(MaterialTextureKey(mesh, source), source.texture, textureIndex, transparent)) return false;
  JsonWriter& out = materials_;
  out.beginObject();
  if (!source.texture.empty()) {
    out.key("name");
    out.string(Cp1252ToUtf8(source.texture));
  }
  out.key("pbrMetallicRoughness");
  out.beginObject();
  out.key("metallicFactor");
  out.number(0.0);
  if (textureIndex >= 0) {
    out.key("baseColorTexture");
    out.beginObject();
    out.key("index");
    out.number(int64_t(textureIndex));
    out.endObject();
  } else {
    out.key("baseColorFactor");
    out.beginArray();
    for (double v : {0.8, 0.8, 0.8, 1.0}) out.number(v);
    out.endArray();
  }
  out.endObject();
  if (transparent) {
    out.key("alphaMode");
    out.string("MASK");
  }
  out.key("extras");
  out.beginObject();
  out.key("texture");
  out.string(Cp1252ToUtf8(source.texture));
  out.key("map2");
  out.string(Cp1252ToUtf8(source.map2));
  out.key("bumpmap");
  out.string(Cp1252ToUtf8(source.bumpmap));
  out.key("diffuse");
  out.number(int64_t(gltfextras::SignedWord(DiffuseBits(mesh.values.get()))));
  out.endObject();
  out.endObject();
  materialIndex = long(materialCount_++);
  return true;
}

bool GlbBuilder::addMesh(const Mesh& mesh, size_t position, size_t& meshIndex) {
  const bool withUvs = !mesh.uvs.empty(), withNormals = !mesh.normals.empty();
  // The lists of the last mesh are reused, their room kept.
  std::unordered_map<CornerKey, uint32_t, CornerHash>& cornerIndex = cornerIndex_;
  std::vector<CornerKey>& corners = corners_;
  // (A table grown large by one mesh is let go: clearing costs its size.)
  if (cornerIndex.bucket_count() > 4096) std::unordered_map<CornerKey, uint32_t, CornerHash>().swap(cornerIndex);
  cornerIndex.clear();
  corners.clear();
  std::map<uint32_t, std::vector<uint32_t>> indicesOfMaterial;
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    const Face& face = mesh.faces[f];
    std::vector<uint32_t>& indices = indicesOfMaterial[face.material];
    for (int k = 0; k < 3; ++k) {
      CornerKey key{face.v[k], withUvs ? face.uv[k] : 0, withNormals ? face.n[k] : 0};
      if (key.v >= mesh.vertices.size() || (withUvs && key.uv >= mesh.uvs.size()) ||
          (withNormals && key.n >= mesh.normals.size()))
        return fail(Refuse(name_, "mesh '" + mesh.name + "': face " + std::to_string(f) +
                                      " names a corner the mesh does not hold"));
      auto inserted = cornerIndex.emplace(key, uint32_t(corners.size()));
      if (inserted.second) corners.push_back(key);
      indices.push_back(inserted.first->second);
    }
  }
  std::vector<float>& positions = positions_;
  std::vector<float>& uvs = uvs_;
  std::vector<float>& normals = normals_;
  positions.clear();
  uvs.clear();
  normals.clear();
  bool normalsUsable = withNormals;
  for (const CornerKey& c : corners) {
    const Vector3& p = mesh.vertices[c.v];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      return fail(Refuse(name_, "mesh '" + mesh.name + "': a point is not a finite number"));
    positions.insert(positions.end(), {p.x, p.y, p.z});
    if (withUvs) uvs.insert(uvs.end(), {mesh.uvs[c.uv].u, 1.0f - mesh.uvs[c.uv].v});
    if (normalsUsable) {
      const Vector3& n = mesh.normals[c.n];
      const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
      if (!(length > 1e-12) || !std::isfinite(length)) {
        normalsUsable = false;  // a viewer then makes its own
        continue;
      }
      normals.insert(normals.end(), {float(n.x / length), float(n.y / length), float(n.z / length)});
    }
  }
  GeometryDigest digest;
  // The accessors in the order the file has always listed them: the
  // attributes, then per primitive its indices (and its material).
  const size_t positionAccessor =
      addAccessor(positions.data(), corners.size(), "VEC3", kFloat, kArrayBuffer, 3, true);
  long normalAccessor = -1, uvAccessor = -1;
  if (normalsUsable)
    normalAccessor =
        long(addAccessor(normals.data(), corners.size(), "VEC3", kFloat, kArrayBuffer, 3, false));
  if (withUvs)
    uvAccessor = long(addAccessor(uvs.data(), corners.size(), "VEC2", kFloat, kArrayBuffer, 2, false));
  std::string primitives;
  JsonWriter list(primitives);
  std::vector<gltfextras::ShapePrimitive> shape;
  digest.word(indicesOfMaterial.size());
  for (const auto& [materialNumber, indices] : indicesOfMaterial) {
    gltfextras::ShapePrimitive part;
    part.positions = positions.data();
    part.uvs = withUvs ? uvs.data() : nullptr;
    part.cornerCount = corners.size();
    part.indices = indices;
    if (materialNumber < mesh.materials.size()) part.material = Cp1252ToUtf8(mesh.materials[materialNumber].texture);
    shape.push_back(std::move(part));
    const size_t indexAccessor =
        addAccessor(indices.data(), indices.size(), "SCALAR", kUnsignedInt, kElementArrayBuffer, 1, false);
    long materialIndex;
    if (!material(mesh, materialNumber, materialIndex)) return false;
    list.beginObject();
    list.key("attributes");
    list.beginObject();
    list.key("POSITION");
    list.number(uint64_t(positionAccessor));
    if (normalAccessor >= 0) {
      list.key("NORMAL");
      list.number(int64_t(normalAccessor));
    }
    if (uvAccessor >= 0) {
      list.key("TEXCOORD_0");
      list.number(int64_t(uvAccessor));
    }
    list.endObject();
    list.key("indices");
    list.number(uint64_t(indexAccessor));
    if (materialIndex >= 0) {
      list.key("material");
      list.number(int64_t(materialIndex));
    }
    list.endObject();
    // Mode 4 (triangles), the material, the attributes, the indices.
    digest.word(4);
    digest.word(materialIndex >= 0 ? uint64_t(materialIndex) : ~uint64_t(0));
    digest.word(1);
    digest.accessor(kFloat, 3, positions.data(), corners.size());
    digest.word(normalAccessor >= 0);
    if (normalAccessor >= 0) digest.accessor(kFloat, 3, normals.data(), corners.size());
    digest.word(uvAccessor >= 0);
    if (uvAccessor >= 0) digest.accessor(kFloat, 2, uvs.data(), corners.size());
    digest.word(1);
    digest.accessor(kUnsignedInt, 1, indices.data(), indices.size());
  }
  JsonWriter& out = meshes_;
  out.beginObject();
  out.key("name");
  out.string(Cp1252ToUtf8(mesh.name));
  out.key("primitives");
  out.beginArray();
  out.raw(primitives);
  out.endArray();
  out.key("extras");
  out.beginObject();
  out.key("values");
  out.raw(gltfextras::ValuesJson(mesh.values.get()).dump(-1, ' ', false, Json::error_handler_t::replace));
  out.key(gltfextras::kRecordKey);
  out.beginObject();
  out.key("version");
  out.number(int64_t(gltfextras::kLevelRecordVersion));
  out.key("mesh");
  out.number(uint64_t(position));
  out.endObject();
  out.endObject();
  out.endObject();
  shapes_.push_back(gltfextras::ShapeDigest(shape));
  geometryDigests_.push_back(digest.hex());
  meshIndex = meshCount_++;
  return true;
}

void GlbBuilder::writeMeshRecord(JsonWriter& out, const Mesh& mesh, long gltfMesh) {
  out.beginObject();
  out.key("name");
  out.string(Cp1252ToUtf8(mesh.name));
  out.key("format");
  out.number(uint32_t(mesh.format));
  out.key("headerVector");
  out.beginArray();
  for (float v : {mesh.headerVector.x, mesh.headerVector.y, mesh.headerVector.z})
    out.number(int64_t(gltfextras::SignedWord(FloatBits(v))));
  out.endArray();
  out.key("headerBytes");
  out.beginArray();
  for (uint8_t b : mesh.headerBytes) out.number(uint64_t(b));
  out.endArray();
  out.key("materials");
  out.beginArray();
  for (const Material& m : mesh.materials) {
    out.beginObject();
    out.key("texture");
    out.string(Cp1252ToUtf8(m.texture));
    out.key("map2");
    out.string(Cp1252ToUtf8(m.map2));
    out.key("bumpmap");
    out.string(Cp1252ToUtf8(m.bumpmap));
    out.endObject();
  }
  out.endArray();
  out.key("materialTrailer");
  out.beginArray();
  for (uint8_t b : mesh.materialTrailer) out.number(uint64_t(b));
  out.endArray();
  // The bytes as base64 text inside the record, where they travel with it
  // through tools that rewrite the file's buffers (Blender keeps extras).
  auto words = [&](const char* key, const std::vector<uint32_t>& list) {
    scratch_.resize(list.size() * 4);
    for (size_t i = 0; i < list.size(); ++i) StoreU32(scratch_.data() + 4 * i, list[i]);
    out.key(key);
    out.base64(scratch_.data(), scratch_.size());
  };
  if (!mesh.rawGeometry.empty()) words("geometry", mesh.rawGeometry);
  if (!mesh.rawMapping.empty()) words("mapping", mesh.rawMapping);
  if (mesh.values && mesh.values->kind == ValueKind::Group) {
    const std::vector<uint8_t> bytes = gltfextras::ValueBytes(*mesh.values);
    out.key("values");
    out.base64(bytes.data(), bytes.size());
  }
  // Each mesh's digests, over the data as the file holds it.
  if (gltfMesh >= 0) {
    out.key("geometryDigest");
    out.string(geometryDigests_[size_t(gltfMesh)]);
    out.key("shapeDigest");
    out.string(shapes_[size_t(gltfMesh)]);
  }
  out.endObject();
}

void GlbBuilder::writeNodes(JsonWriter& out, const Level& level, const std::vector<long>& meshOfLevelMesh) {
  // By level mesh: its glTF mesh (or -1) and its position in the record.
  std::unordered_map<const Mesh*, std::pair<long, long>> meshOf;
  meshOf.reserve(level.meshes.size());
  long position = 0;
  for (size_t i = 0; i < level.meshes.size(); ++i)
    if (level.meshes[i]) meshOf.emplace(level.meshes[i].get(), std::make_pair(meshOfLevelMesh[i], position++));
  const double half = std::sqrt(0.5);
  out.beginArray();
  out.beginObject();
  out.key("name");
  out.string("level axes");
  out.key("rotation");
  out.beginArray();
  for (double v : {-half, 0.0, 0.0, half}) out.number(v);
  out.endArray();
  size_t filled = 0;
  for (const auto& instance : level.instances)
    if (instance) ++filled;
  if (filled > 0) {
    out.key("children");
    out.beginArray();
    for (size_t i = 1; i <= filled; ++i) out.number(uint64_t(i));
    out.endArray();
  }
  out.endObject();
  size_t order = 0;
  for (const auto& instance : level.instances) {
    if (!instance) continue;
    std::array<double, 3> t;
    std::array<double, 4> q;
    double s;
    gltfextras::NodePlacement(*instance, t, q, s);
    const std::string name = Cp1252ToUtf8(instance->name);
    out.beginObject();
    out.key("name");
    out.string(name);
    auto found = instance->mesh ? meshOf.find(instance->mesh) : meshOf.end();
    if (found != meshOf.end() && found->second.first >= 0) {
      out.key("mesh");
      out.number(int64_t(found->second.first));
    }
    out.key("translation");
    out.beginArray();
    for (double v : t) out.number(v);
    out.endArray();
    out.key("rotation");
    out.beginArray();
    for (double v : q) out.number(v);
    out.endArray();
    out.key("scale");
    out.beginArray();
    for (int k = 0; k < 3; ++k) out.number(s);
    out.endArray();
    out.key("extras");
    out.beginObject();
    out.key(gltfextras::kRecordKey);
    out.beginObject();
    out.key("version");
    out.number(int64_t(gltfextras::kLevelRecordVersion));
    out.key("order");
    out.number(uint64_t(order++));
    if (found != meshOf.end()) {
      out.key("mesh");
      out.number(int64_t(found->second.second));
    }
    out.key("name");
    out.string(name);
    out.key("placement");
    out.beginArray();
    for (float v : {instance->X, instance->Y, instance->Z, instance->RX, instance->RY, instance->RZ, instance->S})
      out.number(int64_t(gltfextras::SignedWord(FloatBits(v))));
    out.endArray();
    out.endObject();
    out.endObject();
    out.endObject();
  }
  out.endArray();
}

void GlbBuilder::writeLists(JsonWriter& out) {
  auto list = [&out](const char* key, size_t count, const std::string& items) {
    if (count == 0) return;
    out.key(key);
    out.beginArray();
    out.raw(items);
    out.endArray();
  };
  list("meshes", meshCount_, meshesText_);
  list("materials", materialCount_, materialsText_);
  list("textures", textureCount_, texturesText_);
  list("images", imageCount_, imagesText_);
  list("accessors", accessorCount_, accessorsText_);
  if (buffer_.viewCount() > 0) {
    list("bufferViews", buffer_.viewCount(), buffer_.viewsJson());
    while (buffer_.bytes().size() % 4) buffer_.bytes().push_back(0);
    out.key("buffers");
    out.beginArray();
    out.beginObject();
    out.key("byteLength");
    out.number(uint64_t(buffer_.bytes().size()));
    out.endObject();
    out.endArray();
  }
}

void PutWord(std::vector<uint8_t>& out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(word >> (8 * i)));
}

// The glTF meshes of the level's meshes with faces, their accessors and
// materials, and the binary chunk; by level mesh, the glTF mesh made of it
// or -1. False (refused) when a mesh cannot be stated in glTF.
Status MakeMeshes(GlbBuilder& builder, const Level& level, std::vector<long>& meshOfLevelMesh) {
  // Room for every corner's point, normal, texture coordinate and index, so
  // that the buffer of a large level is not moved as it grows.
  size_t corners = 0;
  for (const auto& mesh : level.meshes)
    if (mesh) corners += mesh->faces.size() * 3;
  builder.buffer().reserve(corners * 36 + level.meshes.size() * 32);
  builder.reserveLists(level);
  meshOfLevelMesh.assign(level.meshes.size(), -1);
  size_t position = 0;
  for (size_t i = 0; i < level.meshes.size(); ++i) {
    const Mesh* mesh = level.meshes[i].get();
    if (!mesh) continue;
    if (mesh->faces.empty()) {  // no triangles: its instances are bare nodes
      ++position;
      continue;
    }
    size_t index;
    if (!builder.addMesh(*mesh, position++, index)) {
      // Geometry glTF cannot state (a corner the mesh does not hold, a point
      // that is no finite number): a mesh read from a GRF travels as its
      // bytes alone, its instances as bare nodes; any other is refused.
      if (mesh->rawGeometry.empty()) return builder.failure().ok() ? Status::Failed() : builder.failure();
      continue;
    }
    meshOfLevelMesh[i] = long(index);
  }
  return Status();
}

// The JSON chunk, padded with spaces, written as it is made: the scene with
// the level record (every mesh in level order), the nodes, then the lists;
// the binary chunk (padded with zeros) into `bin`.
void WriteDocument(GlbBuilder& builder, const Level& level, const std::vector<long>& meshOfLevelMesh,
                   JsonWriter& out, std::vector<uint8_t>& bin) {
  out.beginObject();
  out.key("asset");
  out.beginObject();
  out.key("version");
  out.string("2.0");
  out.key("generator");
  out.string("vmtool level gltf");
  out.endObject();
  out.key("scene");
  out.number(int64_t(0));
  out.key("scenes");
  out.beginArray();
  out.beginObject();
  out.key("nodes");
  out.beginArray();
  out.number(int64_t(0));
  out.endArray();
  out.key("extras");
  out.beginObject();
  out.key(gltfextras::kRecordKey);
  out.beginObject();
  out.key("version");
  out.number(int64_t(gltfextras::kLevelRecordVersion));
  out.key("meshes");
  out.beginArray();
  for (size_t i = 0; i < level.meshes.size(); ++i)
    if (level.meshes[i]) builder.writeMeshRecord(out, *level.meshes[i], meshOfLevelMesh[i]);
  out.endArray();
  out.endObject();
  out.endObject();
  out.endObject();
  out.endArray();
  out.key("nodes");
  builder.writeNodes(out, level, meshOfLevelMesh);
  builder.writeLists(out);
  out.endObject();
  out.padTo4();
  bin = std::move(builder.buffer().bytes());
}

// The 12-byte file header and the JSON chunk's header; the binary chunk's
// header follows the JSON when there is a buffer.
Status ChunkHeaders(uint64_t jsonSize, const std::vector<uint8_t>& bin, const std::string& name,
                  std::vector<uint8_t>& head, std::vector<uint8_t>& binHead) {
  const uint64_t total = 12 + 8 + jsonSize + (bin.empty() ? 0 : 8 + bin.size());
  if (total > 0xFFFFFFFFull) return Refuse(name, "the level is too large for one binary glTF file");
  head.clear();
  binHead.clear();
  PutWord(head, 0x46546C67);  // "glTF"
  PutWord(head, 2);
  PutWord(head, uint32_t(total));
  PutWord(head, uint32_t(jsonSize));
  PutWord(head, 0x4E4F534A);  // "JSON"
  if (!bin.empty()) {
    PutWord(binHead, uint32_t(bin.size()));
    PutWord(binHead, 0x004E4942);  // "BIN\0"
  }
  return Status();
}

}  // namespace

Status BuildLevelGlb(const Level& level, const GltfTextureSource& textures, const std::string& name,
                     std::vector<uint8_t>& glb) {
  GlbBuilder builder(textures, name);
  std::vector<long> meshOfLevelMesh;
  if (Status s = MakeMeshes(builder, level, meshOfLevelMesh); !s) return s;
  std::string json;
  JsonWriter out(json);
  std::vector<uint8_t> bin, head, binHead;
  WriteDocument(builder, level, meshOfLevelMesh, out, bin);
  if (Status s = ChunkHeaders(json.size(), bin, name, head, binHead); !s) return s;
  glb = std::move(head);
  glb.insert(glb.end(), json.begin(), json.end());
  glb.insert(glb.end(), binHead.begin(), binHead.end());
  glb.insert(glb.end(), bin.begin(), bin.end());
  return Status();
}

Status ExportLevelGltf(const Level& level, const GltfTextureSource& textures, const std::string& path) {
  GlbBuilder builder(textures, path);
  std::vector<long> meshOfLevelMesh;
  if (Status s = MakeMeshes(builder, level, meshOfLevelMesh); !s) return s;
  SafeOutputFile file;
  if (Status s = file.open(path); !s) return s;
  // The headers' place; they are written when the chunks' sizes are known.
  const uint8_t room[20] = {};
  if (Status s = file.write(room, sizeof room); !s) return s;
  std::string buffer;
  JsonWriter out(buffer, &file);
  std::vector<uint8_t> bin, head, binHead;
  WriteDocument(builder, level, meshOfLevelMesh, out, bin);
  if (Status s = out.flush(); !s) return s;  // refused, the file dropped
  if (Status s = ChunkHeaders(out.size(), bin, path, head, binHead); !s) return s;
  if (Status s = file.write(binHead.data(), binHead.size()); !s) return s;
  if (Status s = file.write(bin.data(), bin.size()); !s) return s;
  if (std::fseek(file.file(), 0, SEEK_SET) != 0) return Refuse(path, std::string("cannot write: ") + std::strerror(errno));
  if (Status s = file.write(head.data(), head.size()); !s) return s;
  return file.commit();
}
