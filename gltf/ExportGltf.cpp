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
#include "gltf/GltfExtras.h"
#include "objects/Objects.h"
#include "verify/VerifierState.h"

namespace {

using gltfextras::Json;

constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;

// The binary chunk and the views into it.
class BinaryBuffer {
 public:
  // Appends the bytes at a 4-byte boundary and returns the view's index.
  size_t addView(const void* data, size_t size, int target) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    Json view = {{"buffer", 0}, {"byteOffset", bytes_.size()}, {"byteLength", size}};
    if (target) view["target"] = target;
    const uint8_t* from = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), from, from + size);
    views_.push_back(std::move(view));
    return views_.size() - 1;
  }
  void reserve(size_t size) { bytes_.reserve(size); }
  std::vector<uint8_t>& bytes() { return bytes_; }
  Json& views() { return views_; }

 private:
  std::vector<uint8_t> bytes_;
  Json views_ = Json::array();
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

class GlbBuilder {
 public:
  GlbBuilder(const GltfTextureSource& textures, const std::string& name) : textures_(textures), name_(name) {}

  bool addMesh(const Mesh& mesh, size_t position, size_t& meshIndex);
  Json finish(const Level& level, const std::vector<long>& meshOfLevelMesh, Json meshRecords);
  // The record of a level mesh: its fields, and its bytes as buffer views.
  Json meshRecord(const Mesh& mesh, long gltfMesh);
  BinaryBuffer& buffer() { return buffer_; }
  // Why the last step that returned false failed.
  const Status& failure() const { return failure_; }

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
  Json accessors_ = Json::array(), meshes_ = Json::array(), materials_ = Json::array();
  Json images_ = Json::array(), textureList_ = Json::array();
  std::unordered_map<uint32_t, std::pair<long, bool>> textureOfKey_;
  Status failure_;
};

size_t GlbBuilder::addAccessor(const void* data, size_t count, const char* type, int componentType, int target,
                               size_t componentsPerElement, bool withBounds) {
  const size_t view = buffer_.addView(data, count * componentsPerElement * 4, target);
  Json accessor = {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}};
  if (withBounds) {
    const float* values = static_cast<const float*>(data);
    Json low = Json::array(), high = Json::array();
    for (size_t a = 0; a < componentsPerElement; ++a) {
      float lo = values[a], hi = values[a];
      for (size_t i = 1; i < count; ++i) {
        lo = std::min(lo, values[i * componentsPerElement + a]);
        hi = std::max(hi, values[i * componentsPerElement + a]);
      }
      low.push_back(double(lo));
      high.push_back(double(hi));
    }
    accessor["min"] = std::move(low);
    accessor["max"] = std::move(high);
  }
  accessors_.push_back(std::move(accessor));
  return accessors_.size() - 1;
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
      images_.push_back({{"name", Cp1252ToUtf8(name)}, {"bufferView", view}, {"mimeType", "image/png"}});
      textureList_.push_back({{"source", images_.size() - 1}});
      textureIndex = long(textureList_.size() - 1);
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
  Json pbr = {{"metallicFactor", 0.0}};
  long textureIndex = -1;
  bool transparent = false;
  if (!source.texture.empty() && !texture(MaterialTextureKey(mesh, source), source.texture, textureIndex, transparent)) return false;
  if (textureIndex >= 0) pbr["baseColorTexture"] = {{"index", textureIndex}};
  else pbr["baseColorFactor"] = {0.8, 0.8, 0.8, 1.0};
  Json out;
  if (!source.texture.empty()) out["name"] = Cp1252ToUtf8(source.texture);
  out["pbrMetallicRoughness"] = std::move(pbr);
  if (transparent) out["alphaMode"] = "MASK";
  out["extras"] = {{"texture", Cp1252ToUtf8(source.texture)},
                   {"map2", Cp1252ToUtf8(source.map2)},
                   {"bumpmap", Cp1252ToUtf8(source.bumpmap)},
                   {"diffuse", DiffuseBits(mesh.values.get())}};
  materials_.push_back(std::move(out));
  materialIndex = long(materials_.size() - 1);
  return true;
}

bool GlbBuilder::addMesh(const Mesh& mesh, size_t position, size_t& meshIndex) {
  const bool withUvs = !mesh.uvs.empty(), withNormals = !mesh.normals.empty();
  std::unordered_map<CornerKey, uint32_t, CornerHash> cornerIndex;
  std::vector<CornerKey> corners;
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
  std::vector<float> positions, uvs, normals;
  positions.reserve(corners.size() * 3);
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
  Json attributes;
  attributes["POSITION"] = addAccessor(positions.data(), corners.size(), "VEC3", kFloat, kArrayBuffer, 3, true);
  if (normalsUsable)
    attributes["NORMAL"] = addAccessor(normals.data(), corners.size(), "VEC3", kFloat, kArrayBuffer, 3, false);
  if (withUvs)
    attributes["TEXCOORD_0"] = addAccessor(uvs.data(), corners.size(), "VEC2", kFloat, kArrayBuffer, 2, false);
  Json primitives = Json::array();
  for (const auto& [materialNumber, indices] : indicesOfMaterial) {
    Json primitive = {{"attributes", attributes},
                      {"indices", addAccessor(indices.data(), indices.size(), "SCALAR", kUnsignedInt,
                                              kElementArrayBuffer, 1, false)}};
    long materialIndex;
    if (!material(mesh, materialNumber, materialIndex)) return false;
    if (materialIndex >= 0) primitive["material"] = materialIndex;
    primitives.push_back(std::move(primitive));
  }
  Json out = {{"name", Cp1252ToUtf8(mesh.name)}, {"primitives", std::move(primitives)}};
  out["extras"] = {{"values", gltfextras::ValuesJson(mesh.values.get())},
                   {gltfextras::kRecordKey, {{"version", gltfextras::kLevelRecordVersion}, {"mesh", position}}}};
  meshes_.push_back(std::move(out));
  meshIndex = meshes_.size() - 1;
  return true;
}

Json GlbBuilder::meshRecord(const Mesh& mesh, long gltfMesh) {
  Json header = Json::array(), headerBytes = Json::array(), trailer = Json::array(), materials = Json::array();
  for (float v : {mesh.headerVector.x, mesh.headerVector.y, mesh.headerVector.z}) header.push_back(FloatBits(v));
  for (uint8_t b : mesh.headerBytes) headerBytes.push_back(b);
  for (uint8_t b : mesh.materialTrailer) trailer.push_back(b);
  for (const Material& m : mesh.materials)
    materials.push_back({{"texture", Cp1252ToUtf8(m.texture)},
                         {"map2", Cp1252ToUtf8(m.map2)},
                         {"bumpmap", Cp1252ToUtf8(m.bumpmap)}});
  Json record = {{"name", Cp1252ToUtf8(mesh.name)}, {"format", uint32_t(mesh.format)}, {"headerVector", header},
                 {"headerBytes", headerBytes}, {"materials", materials}, {"materialTrailer", trailer}};
  auto words = [&](const std::vector<uint32_t>& list) {
    std::vector<uint8_t> bytes;
    bytes.reserve(list.size() * 4);
    for (uint32_t w : list) AppendU32(bytes, w);
    return buffer_.addView(bytes.data(), bytes.size(), 0);
  };
  if (!mesh.rawGeometry.empty()) record["geometry"] = words(mesh.rawGeometry);
  if (!mesh.rawMapping.empty()) record["mapping"] = words(mesh.rawMapping);
  if (mesh.values && mesh.values->kind == ValueKind::Group) {
    const std::vector<uint8_t> bytes = gltfextras::ValueBytes(*mesh.values);
    record["values"] = buffer_.addView(bytes.data(), bytes.size(), 0);
  }
  if (gltfMesh >= 0) record["gltfMesh"] = gltfMesh;
  return record;
}

Json GlbBuilder::finish(const Level& level, const std::vector<long>& meshOfLevelMesh, Json meshRecords) {
  std::unordered_map<const Mesh*, long> meshOf, positionOf;
  long position = 0;
  for (size_t i = 0; i < level.meshes.size(); ++i)
    if (level.meshes[i]) {
      meshOf.emplace(level.meshes[i].get(), meshOfLevelMesh[i]);
      positionOf.emplace(level.meshes[i].get(), position++);
    }
  const double half = std::sqrt(0.5);
  Json nodes = Json::array();
  Json children = Json::array();
  nodes.get_ref<Json::array_t&>().reserve(level.instances.size() + 1);
  children.get_ref<Json::array_t&>().reserve(level.instances.size());
  nodes.push_back({{"name", "level axes"}, {"rotation", {-half, 0.0, 0.0, half}}});
  size_t order = 0;
  for (const auto& instance : level.instances) {
    if (!instance) continue;
    std::array<double, 3> t;
    std::array<double, 4> q;
    double s;
    gltfextras::NodePlacement(*instance, t, q, s);
    Json node = {{"name", Cp1252ToUtf8(instance->name)}};
    auto found = instance->mesh ? meshOf.find(instance->mesh) : meshOf.end();
    if (found != meshOf.end() && found->second >= 0) node["mesh"] = found->second;
    node["translation"] = {t[0], t[1], t[2]};
    node["rotation"] = {q[0], q[1], q[2], q[3]};
    node["scale"] = {s, s, s};
    Json record = {{"version", gltfextras::kLevelRecordVersion}, {"order", order++}};
    auto at = instance->mesh ? positionOf.find(instance->mesh) : positionOf.end();
    if (at != positionOf.end()) record["mesh"] = at->second;
    record["name"] = Cp1252ToUtf8(instance->name);
    record["placement"] = {FloatBits(instance->X),  FloatBits(instance->Y),  FloatBits(instance->Z),
                           FloatBits(instance->RX), FloatBits(instance->RY), FloatBits(instance->RZ),
                           FloatBits(instance->S)};
    node["extras"] = {{gltfextras::kRecordKey, std::move(record)}};
    children.push_back(nodes.size());
    nodes.push_back(std::move(node));
  }
  if (!children.empty()) nodes[0]["children"] = std::move(children);
  Json root;
  root["asset"] = {{"version", "2.0"}, {"generator", "vmtool level gltf"}};
  root["scene"] = 0;
  root["scenes"] = {{{"nodes", {0}},
                     {"extras",
                      {{gltfextras::kRecordKey,
                        {{"version", gltfextras::kLevelRecordVersion}, {"meshes", std::move(meshRecords)}}}}}}};
  root["nodes"] = std::move(nodes);
  if (!meshes_.empty()) root["meshes"] = std::move(meshes_);
  if (!materials_.empty()) root["materials"] = std::move(materials_);
  if (!textureList_.empty()) root["textures"] = std::move(textureList_);
  if (!images_.empty()) root["images"] = std::move(images_);
  if (!accessors_.empty()) root["accessors"] = std::move(accessors_);
  if (!buffer_.views().empty()) {
    root["bufferViews"] = std::move(buffer_.views());
    while (buffer_.bytes().size() % 4) buffer_.bytes().push_back(0);
    root["buffers"] = {{{"byteLength", buffer_.bytes().size()}}};
  }
  return root;
}

void PutWord(std::vector<uint8_t>& out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(word >> (8 * i)));
}

// The two chunks of the file: the JSON text (padded with spaces) and the
// binary buffer (padded with zeros).
Status BuildChunks(const Level& level, const GltfTextureSource& textures, const std::string& name, std::string& json,
                   std::vector<uint8_t>& bin) {
  GlbBuilder builder(textures, name);
  // Room for every corner's point, normal, texture coordinate and index, so
  // that the buffer of a large level is not moved as it grows.
  size_t corners = 0;
  for (const auto& mesh : level.meshes)
    if (mesh) corners += mesh->faces.size() * 3;
  builder.buffer().reserve(corners * 36 + level.meshes.size() * 32);
  std::vector<long> meshOfLevelMesh(level.meshes.size(), -1);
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
  // The level record: every mesh in level order, the bytes after the
  // geometry in the binary chunk.
  Json records = Json::array();
  for (size_t i = 0; i < level.meshes.size(); ++i)
    if (level.meshes[i]) records.push_back(builder.meshRecord(*level.meshes[i], meshOfLevelMesh[i]));
  Json root = builder.finish(level, meshOfLevelMesh, std::move(records));
  // Each mesh's geometry digest, over the data as the file holds it.
  for (Json& record : root["scenes"][0]["extras"][gltfextras::kRecordKey]["meshes"])
    if (record.contains("gltfMesh"))
      record["geometryDigest"] =
          gltfextras::MeshGeometryDigest(root, builder.buffer().bytes(), record["gltfMesh"].get<size_t>());
  json = root.dump(-1, ' ', false, Json::error_handler_t::replace);
  while (json.size() % 4) json += ' ';
  bin = std::move(builder.buffer().bytes());
  return Status();
}

// The 12-byte file header and the JSON chunk's header; the binary chunk's
// header follows the JSON when there is a buffer.
Status ChunkHeaders(const std::string& json, const std::vector<uint8_t>& bin, const std::string& name,
                    std::vector<uint8_t>& head, std::vector<uint8_t>& binHead) {
  const uint64_t total = 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
  if (total > 0xFFFFFFFFull) return Refuse(name, "the level is too large for one binary glTF file");
  head.clear();
  binHead.clear();
  PutWord(head, 0x46546C67);  // "glTF"
  PutWord(head, 2);
  PutWord(head, uint32_t(total));
  PutWord(head, uint32_t(json.size()));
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
  std::string json;
  std::vector<uint8_t> bin, head, binHead;
  if (Status s = BuildChunks(level, textures, name, json, bin); !s) return s;
  if (Status s = ChunkHeaders(json, bin, name, head, binHead); !s) return s;
  glb = std::move(head);
  glb.insert(glb.end(), json.begin(), json.end());
  glb.insert(glb.end(), binHead.begin(), binHead.end());
  glb.insert(glb.end(), bin.begin(), bin.end());
  return Status();
}

Status ExportLevelGltf(const Level& level, const GltfTextureSource& textures, const std::string& path) {
  std::string json;
  std::vector<uint8_t> bin, head, binHead;
  if (Status s = BuildChunks(level, textures, path, json, bin); !s) return s;
  if (Status s = ChunkHeaders(json, bin, path, head, binHead); !s) return s;
  SafeOutputFile out;
  if (Status s = out.open(path); !s) return s;
  if (Status s = out.write(head.data(), head.size()); !s) return s;
  if (Status s = out.write(json.data(), json.size()); !s) return s;
  if (Status s = out.write(binHead.data(), binHead.size()); !s) return s;
  if (Status s = out.write(bin.data(), bin.size()); !s) return s;
  return out.commit();
}
