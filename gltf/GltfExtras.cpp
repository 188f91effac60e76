// The level record in a glTF file's extras: written by the export, read back
// from the file's JSON by the model import and matched with the nodes assimp
// read.
#include "gltf/internal/GltfExtras.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/ByteCursor.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "core/TextEncoding.h"
#include "level/LevelFile.h"
#include "objects/Objects.h"
#include "values/CopyValue.h"

namespace gltfextras {

namespace {

constexpr uint32_t kMaxValueDepth = 64;  // deeper groups are written empty

std::string StripBlenderSuffix(const std::string& name);

// ---- reading JSON fields strictly: a field of the wrong type is a record
// that does not hold together.

// A whole number of at least 0 (a parsed file gives unsigned numbers, a
// tree being built signed ones).
template <typename J>
bool NonNegative(const J& value, uint64_t& out) {
  if (value.is_number_unsigned()) {
    out = value.template get<uint64_t>();
    return true;
  }
  if (!value.is_number_integer() || value.template get<int64_t>() < 0) return false;
  out = uint64_t(value.template get<int64_t>());
  return true;
}

template <typename J>
bool Unsigned(const J& object, const char* key, uint64_t& out) {
  auto it = object.find(key);
  return it != object.end() && NonNegative(*it, out);
}

// A 32-bit word: written signed (SignedWord), read either way.
template <typename J>
bool Word(const J& value, uint32_t& out) {
  uint64_t v = 0;
  if (NonNegative(value, v)) {
    if (v > 0xFFFFFFFFull) return false;
    out = uint32_t(v);
    return true;
  }
  if (!value.is_number_integer() || value.template get<int64_t>() < INT32_MIN) return false;
  out = uint32_t(int32_t(value.template get<int64_t>()));
  return true;
}

template <typename J>
bool Text(const J& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = Utf8ToCp1252(it->template get<std::string>());
  return true;
}

template <typename J>
const J* Record(const J& holder) {
  if (!holder.is_object()) return nullptr;
  auto extras = holder.find("extras");
  if (extras == holder.end() || !extras->is_object()) return nullptr;
  auto record = extras->find(kRecordKey);
  if (record == extras->end() || !record->is_object()) return nullptr;
  return &*record;
}

// The bytes of buffer view `index` of buffer 0.
template <typename J>
bool ViewBytes(const J& root, const std::vector<uint8_t>& bin, uint64_t index, const uint8_t*& data,
               uint64_t& size) {
  auto views = root.find("bufferViews");
  if (views == root.end() || !views->is_array() || index >= views->size()) return false;
  const Json& view = (*views)[size_t(index)];
  uint64_t buffer = 0, offset = 0;
  if (!view.is_object() || !Unsigned(view, "byteLength", size)) return false;
  if (view.contains("buffer") && (!Unsigned(view, "buffer", buffer) || buffer != 0)) return false;
  if (view.contains("byteOffset") && !Unsigned(view, "byteOffset", offset)) return false;
  if (offset > bin.size() || size > bin.size() - offset) return false;
  data = bin.data() + offset;
  return true;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 text (RFC 4648, padded); false for any other text.
bool FromBase64(const std::string& text, std::vector<uint8_t>& out) {
  if (text.size() % 4) return false;
  out.clear();
  out.reserve(text.size() / 4 * 3);
  uint32_t group = 0;
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    uint32_t v = 0;
    if (c >= 'A' && c <= 'Z') v = uint32_t(c - 'A');
    else if (c >= 'a' && c <= 'z') v = uint32_t(c - 'a' + 26);
    else if (c >= '0' && c <= '9') v = uint32_t(c - '0' + 52);
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=' && i + 2 >= text.size()) ++padding;
    else return false;
    if (padding && c != '=') return false;  // text after the padding
    group = group << 6 | v;
    if (i % 4 == 3) {
      const uint8_t bytes[3] = {uint8_t(group >> 16), uint8_t(group >> 8), uint8_t(group)};
      out.insert(out.end(), bytes, bytes + 3 - padding);
      group = 0;
    }
  }
  return true;
}

// Bytes of the record: base64 text (since version 2), or the index of a
// buffer view of the binary chunk (version 1).
template <typename J>
bool RecordBytes(const J& root, const std::vector<uint8_t>& bin, const J& field, std::vector<uint8_t>& out) {
  if (field.is_string()) return FromBase64(field.template get<std::string>(), out);
  uint64_t index = 0, size = 0;
  const uint8_t* data = nullptr;
  if (!NonNegative(field, index) || !ViewBytes(root, bin, index, data, size)) return false;
  out.assign(data, data + size);
  return true;
}

std::vector<uint32_t> Words(const uint8_t* data, uint64_t size) {
  std::vector<uint32_t> words(size_t(size / 4));
  for (size_t i = 0; i < words.size(); ++i) words[i] = LoadU32(data + 4 * i);
  return words;
}

// ---- the geometry digest: 64-bit FNV-1a over the data as stored.

using Digest = Fnv64;

uint64_t ComponentSize(uint64_t type) {
  switch (type) {
    case 5120: case 5121: return 1;
    case 5122: case 5123: return 2;
    case 5125: case 5126: return 4;
    default: return 0;
  }
}

uint64_t ComponentCount(const std::string& type) {
  if (type == "SCALAR") return 1;
  if (type == "VEC2") return 2;
  if (type == "VEC3") return 3;
  if (type == "VEC4" || type == "MAT2") return 4;
  if (type == "MAT3") return 9;
  if (type == "MAT4") return 16;
  return 0;
}

// Where an accessor's elements lie in the binary chunk.
struct AccessorData {
  uint64_t componentType = 0, components = 0, element = 0, count = 0, stride = 0;
  const uint8_t* data = nullptr;  // the first element
};

// False when the accessor cannot be read from `bin`.
template <typename J>
bool LocateAccessor(const J& root, const std::vector<uint8_t>& bin, const J& index, AccessorData& out) {
  auto accessors = root.find("accessors");
  uint64_t at = 0;
  if (!NonNegative(index, at) || accessors == root.end() || !accessors->is_array() || at >= accessors->size())
    return false;
  const J& accessor = (*accessors)[size_t(at)];
  uint64_t view = 0, offset = 0;
  if (!accessor.is_object() || accessor.contains("sparse") || !Unsigned(accessor, "componentType", out.componentType) ||
      !Unsigned(accessor, "count", out.count) || !Unsigned(accessor, "bufferView", view) || !accessor.contains("type") ||
      !accessor["type"].is_string())
    return false;
  if (accessor.contains("byteOffset") && !Unsigned(accessor, "byteOffset", offset)) return false;
  out.components = ComponentCount(accessor["type"].template get<std::string>());
  out.element = ComponentSize(out.componentType) * out.components;
  if (out.element == 0) return false;
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  if (!ViewBytes(root, bin, view, data, size)) return false;
  out.stride = out.element;
  const J& viewJson = root["bufferViews"][size_t(view)];
  if (viewJson.contains("byteStride") && !Unsigned(viewJson, "byteStride", out.stride)) return false;
  if (out.count > 0 && (offset > size || (out.count - 1) > (size - offset) / std::max<uint64_t>(out.stride, 1) ||
                        offset + (out.count - 1) * out.stride + out.element > size))
    return false;
  out.data = data + offset;
  return true;
}

// An accessor's elements into the digest; false when it cannot be read.
template <typename J>
bool DigestAccessor(const J& root, const std::vector<uint8_t>& bin, const J& index, Digest& digest) {
  AccessorData a;
  if (!LocateAccessor(root, bin, index, a)) return false;
  digest.word(a.componentType);
  digest.word(a.element);
  digest.word(a.count);
  for (uint64_t i = 0; i < a.count; ++i) digest.bytes(a.data + i * a.stride, size_t(a.element));
  return true;
}

// Float elements of `components` numbers each, packed.
template <typename J>
bool FloatElements(const J& root, const std::vector<uint8_t>& bin, const J& index, uint64_t components,
                   std::vector<float>& out) {
  AccessorData a;
  if (!LocateAccessor(root, bin, index, a) || a.componentType != 5126 || a.components != components) return false;
  out.resize(size_t(a.count * components));
  for (uint64_t i = 0; i < a.count; ++i)
    for (uint64_t c = 0; c < components; ++c) out[size_t(i * components + c)] = LoadF32(a.data + i * a.stride + 4 * c);
  return true;
}

template <typename J>
bool IndexElements(const J& root, const std::vector<uint8_t>& bin, const J& index, std::vector<uint32_t>& out) {
  AccessorData a;
  if (!LocateAccessor(root, bin, index, a) || a.components != 1) return false;
  out.resize(size_t(a.count));
  for (uint64_t i = 0; i < a.count; ++i) {
    const uint8_t* at = a.data + i * a.stride;
    switch (a.componentType) {
      case 5121: out[size_t(i)] = at[0]; break;
      case 5123: out[size_t(i)] = uint32_t(at[0] | at[1] << 8); break;
      case 5125: out[size_t(i)] = LoadU32(at); break;
      default: return false;
    }
  }
  return true;
}

// The shape of glTF mesh `mesh` as the file holds it; "" when it has other
// primitives than triangles or cannot be read.
template <typename J>
std::string FileShapeDigest(const J& root, const std::vector<uint8_t>& bin, size_t mesh) {
  auto meshes = root.find("meshes");
  if (meshes == root.end() || !meshes->is_array() || mesh >= meshes->size() || !(*meshes)[mesh].is_object()) return "";
  const J& primitives = (*meshes)[mesh].value("primitives", J::array());
  if (!primitives.is_array()) return "";
  std::vector<std::vector<float>> positions(primitives.size()), uvs(primitives.size());
  std::vector<ShapePrimitive> shape(primitives.size());
  for (size_t i = 0; i < primitives.size(); ++i) {
    const J& primitive = primitives[i];
    uint64_t mode = 4, material = 0;
    if (!primitive.is_object() || (primitive.contains("mode") && (!Unsigned(primitive, "mode", mode) || mode != 4)) ||
        primitive.contains("targets") || !primitive.contains("attributes") || !primitive["attributes"].is_object())
      return "";
    const J& attributes = primitive["attributes"];
    if (!attributes.contains("POSITION") || !FloatElements(root, bin, attributes["POSITION"], 3, positions[i])) return "";
    ShapePrimitive& out = shape[i];
    out.positions = positions[i].data();
    out.cornerCount = positions[i].size() / 3;
    if (attributes.contains("TEXCOORD_0")) {
      if (!FloatElements(root, bin, attributes["TEXCOORD_0"], 2, uvs[i]) || uvs[i].size() != out.cornerCount * 2)
        return "";
      out.uvs = uvs[i].data();
    }
    if (primitive.contains("indices")) {
      if (!IndexElements(root, bin, primitive["indices"], out.indices)) return "";
    } else {
      out.indices.resize(out.cornerCount);
      for (size_t k = 0; k < out.cornerCount; ++k) out.indices[k] = uint32_t(k);
    }
    if (primitive.contains("material")) {
      auto materials = root.find("materials");
      if (!Unsigned(primitive, "material", material) || materials == root.end() || !materials->is_array() ||
          material >= materials->size() || !(*materials)[size_t(material)].is_object())
        return "";
      const J& m = (*materials)[size_t(material)];
      const J* extras = m.contains("extras") && m["extras"].is_object() ? &m["extras"] : nullptr;
      if (extras && extras->contains("texture") && (*extras)["texture"].is_string())
        out.material = (*extras)["texture"].template get<std::string>();
      else if (m.contains("name") && m["name"].is_string())
        out.material = StripBlenderSuffix(m["name"].template get<std::string>());
    }
  }
  return ShapeDigest(shape);
}

// ---- values

template <typename J>
std::unique_ptr<Value> ValueFromJson(const J& json, uint32_t depth) {
  if (!json.is_object() || depth > kMaxValueDepth + 1) return nullptr;
  auto value = std::make_unique<Value>(ValueKind::Empty, "");
  if (!Text(json, "name", value->name)) return nullptr;
  if (json.contains("bool") && json["bool"].is_boolean()) {
    value->makeBool(json["bool"].template get<bool>());
  } else if (json.contains("int") && json["int"].is_number_integer()) {
    value->makeInt(int32_t(json["int"].template get<int64_t>()));
  } else if (json.contains("float") && json["float"].is_number()) {
    value->makeFloat(float(json["float"].template get<double>()));
  } else if (json.contains("floatBits")) {
    uint32_t bits = 0;
    if (!Word(json["floatBits"], bits)) return nullptr;
    value->makeFloat(0.0f);
    value->setScalarBits(bits);
  } else if (json.contains("string")) {
    std::string text;
    if (!Text(json, "string", text)) return nullptr;
    value->makeString(text);
  } else if (json.contains("group") && json["group"].is_array()) {
    value->makeGroup();
    for (const J& child : json["group"]) {
      auto made = ValueFromJson(child, depth + 1);
      if (!made) return nullptr;
      value->append(std::move(made));
    }
  } else if (!json.contains("empty")) {
    return nullptr;
  }
  return value;
}

// Turns the level's Z-up axes into glTF's frame: what the export's axes
// node does, so that the comparison works in the level's frame.
void RotationMatrix(const std::array<double, 4>& q, double r[3][3]) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  r[0][0] = 1 - 2 * (y * y + z * z), r[0][1] = 2 * (x * y - z * w), r[0][2] = 2 * (x * z + y * w);
  r[1][0] = 2 * (x * y + z * w), r[1][1] = 1 - 2 * (x * x + z * z), r[1][2] = 2 * (y * z - x * w);
  r[2][0] = 2 * (x * z - y * w), r[2][1] = 2 * (y * z + x * w), r[2][2] = 1 - 2 * (x * x + y * y);
}

std::string StripBlenderSuffix(const std::string& name) {
  // "crate.001": Blender's suffix for a second datablock of one name.
  if (name.size() > 4 && name[name.size() - 4] == '.' && std::isdigit(uint8_t(name[name.size() - 3])) &&
      std::isdigit(uint8_t(name[name.size() - 2])) && std::isdigit(uint8_t(name[name.size() - 1])))
    return name.substr(0, name.size() - 4);
  return name;
}

}  // namespace

// ---------------------------------------------------------------- export

Json ValueJson(const Value& value, uint32_t depth) {
  Json out = {{"name", Cp1252ToUtf8(value.name)}};
  switch (value.kind) {
    case ValueKind::Bool: out["bool"] = value.boolValue(); break;
    case ValueKind::Int: out["int"] = value.intValue(); break;
    case ValueKind::Float: {
      const float f = value.floatValue();
      if (std::isfinite(f)) out["float"] = double(f);
      else out["floatBits"] = SignedWord(value.scalarBits());
      break;
    }
    case ValueKind::String: out["string"] = Cp1252ToUtf8(value.text); break;
    case ValueKind::Group: {
      Json children = Json::array();
      if (depth < kMaxValueDepth)
        for (const auto& child : value.children)
          if (child) children.push_back(ValueJson(*child, depth + 1));
      out["group"] = std::move(children);
      break;
    }
    default: out["empty"] = nullptr; break;
  }
  return out;
}

Json ValuesJson(const Value* values) {
  Json list = Json::array();
  if (!values) return list;
  if (values->kind == ValueKind::Group) {
    for (const auto& child : values->children)
      if (child) list.push_back(ValueJson(*child, 1));
  } else {
    list.push_back(ValueJson(*values, 1));
  }
  return list;
}

void NodePlacement(const Instance& instance, std::array<double, 3>& translation, std::array<double, 4>& rotation,
                   double& scale) {
  const float position[3] = {instance.X, instance.Y, instance.Z};
  for (int a = 0; a < 3; ++a) translation[a] = std::isfinite(position[a]) ? double(position[a]) : 0.0;
  rotation = {0.0, 0.0, 0.0, 1.0};
  if (std::isfinite(instance.RX) && std::isfinite(instance.RY) && std::isfinite(instance.RZ)) {
    const Quaternion q = EulerToQuaternion(Vector3(instance.RX, instance.RY, instance.RZ));
    if (std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w))
      rotation = {double(q.x), double(q.y), double(q.z), double(q.w)};
  }
  scale = std::isfinite(instance.S) ? double(instance.S) : 1.0;
}

template <typename AnyJson>
std::string MeshGeometryDigest(const AnyJson& root, const std::vector<uint8_t>& bin, size_t mesh) {
  using J = AnyJson;
  auto meshes = root.find("meshes");
  if (meshes == root.end() || !meshes->is_array() || mesh >= meshes->size() || !(*meshes)[mesh].is_object())
    return "";
  const J& primitives = (*meshes)[mesh].value("primitives", J::array());
  if (!primitives.is_array()) return "";
  Digest digest;
  digest.word(primitives.size());
  for (const J& primitive : primitives) {
    if (!primitive.is_object()) return "";
    uint64_t mode = 4, material = ~uint64_t(0);
    if (primitive.contains("mode") && !Unsigned(primitive, "mode", mode)) return "";
    if (primitive.contains("material") && !Unsigned(primitive, "material", material)) return "";
    if (primitive.contains("targets")) return "";
    digest.word(mode);
    digest.word(material);
    const J attributes = primitive.value("attributes", J::object());
    if (!attributes.is_object()) return "";
    for (const char* name : {"POSITION", "NORMAL", "TEXCOORD_0"}) {
      auto it = attributes.find(name);
      digest.word(it != attributes.end());
      if (it != attributes.end() && !DigestAccessor(root, bin, *it, digest)) return "";
    }
    digest.word(primitive.contains("indices"));
    if (primitive.contains("indices") && !DigestAccessor(root, bin, primitive["indices"], digest)) return "";
  }
  return digest.hex();
}

template std::string MeshGeometryDigest<Json>(const Json&, const std::vector<uint8_t>&, size_t);
template std::string MeshGeometryDigest<ReadJson>(const ReadJson&, const std::vector<uint8_t>&, size_t);

std::string Fnv64::hex() const {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
  return text;
}

std::string ShapeDigest(const std::vector<ShapePrimitive>& primitives) {
  // A corner: the point's bits (a zero of either sign as +0), the texture
  // coordinates rounded to 1/4096, present or not.
  using Corner = std::array<int64_t, 6>;
  struct Triangle {
    std::array<Corner, 3> corners;
    const std::string* material;
    bool operator<(const Triangle& o) const {
      return corners != o.corners ? corners < o.corners : *material < *o.material;
    }
  };
  std::vector<Triangle> triangles;
  for (const ShapePrimitive& primitive : primitives) {
    if (primitive.indices.size() % 3) return "";
    for (size_t t = 0; t < primitive.indices.size(); t += 3) {
      Triangle triangle{{}, &primitive.material};
      for (size_t k = 0; k < 3; ++k) {
        const uint32_t i = primitive.indices[t + k];
        if (i >= primitive.cornerCount) return "";
        Corner& c = triangle.corners[k];
        for (size_t a = 0; a < 3; ++a) c[a] = FloatBits(primitive.positions[3 * size_t(i) + a] + 0.0f);
        c[3] = primitive.uvs != nullptr;
        for (size_t a = 0; a < 2 && primitive.uvs; ++a) {
          const double v = std::round(double(primitive.uvs[2 * size_t(i) + a]) * 4096.0);
          c[4 + a] = std::isfinite(v) ? int64_t(std::max(-1e15, std::min(1e15, v))) : INT64_MAX;
        }
      }
      // The same triangle from any of its corners, turning the same way.
      const size_t first = size_t(std::min_element(triangle.corners.begin(), triangle.corners.end()) -
                                  triangle.corners.begin());
      std::rotate(triangle.corners.begin(), triangle.corners.begin() + long(first), triangle.corners.end());
      triangles.push_back(triangle);
    }
  }
  std::sort(triangles.begin(), triangles.end());
  Digest digest;
  digest.word(triangles.size());
  for (const Triangle& triangle : triangles) {
    for (const Corner& c : triangle.corners)
      for (int64_t v : c) digest.word(uint64_t(v));
    digest.word(triangle.material->size());
    digest.bytes(triangle.material->data(), triangle.material->size());
  }
  return digest.hex();
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = uint32_t(bytes[i]) << 16;
    if (n > 1) group |= uint32_t(bytes[i + 1]) << 8;
    if (n > 2) group |= bytes[i + 2];
    for (size_t k = 0; k < 4; ++k) text += k <= n ? kBase64[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

std::vector<uint8_t> ValueBytes(const Value& group) {
  std::unique_ptr<Value> copy = CopyValue(group);
  std::vector<uint8_t> bytes;
  WriteValueTable({copy.get()}, bytes);
  return bytes;
}

// ---------------------------------------------------------------- import

bool ReadGltfJson(const std::string& path, ReadJson& root, std::vector<uint8_t>& bin) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, bytes, uint64_t(1) << 31).ok()) return false;
  const char* jsonBegin = nullptr;
  size_t jsonSize = 0;
  bool binary = false;
  if (bytes.size() >= 20 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
    // The chunks were checked against the file before assimp read it.
    binary = true;
    ByteCursor in(bytes);
    uint32_t ignored = 0, length = 0, chunkLength = 0, type = 0;
    (void)(in.u32(ignored) && in.u32(ignored) && in.u32(length));
    ByteCursor chunks(bytes.data(), std::min<size_t>(length, bytes.size()));
    (void)chunks.skip(12);
    for (int index = 0; chunks.u32(chunkLength) && chunks.u32(type); ++index) {
      const uint8_t* at = chunks.here();
      if (!chunks.skip(chunkLength)) return false;
      if (index == 0 && type == 0x4E4F534A) jsonBegin = reinterpret_cast<const char*>(at), jsonSize = chunkLength;
      if (index == 1 && type == 0x004E4942) bin.assign(at, at + chunkLength);
    }
    if (!jsonBegin) return false;
  } else {
    // A text glTF is a JSON object: other formats are not parsed.
    const size_t first = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())
                             .find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (first == std::string_view::npos || bytes[first] != '{') return false;
    jsonBegin = reinterpret_cast<const char*>(bytes.data());
    jsonSize = bytes.size();
  }
  root = ReadJson::parse(jsonBegin, jsonBegin + jsonSize, nullptr, false);
  if (root.is_discarded() || !root.is_object() || !root.contains("asset")) return false;
  if (!binary) {
    // A text glTF: its first buffer's file beside it (a data URI is left out).
    auto buffers = root.find("buffers");
    if (buffers != root.end() && buffers->is_array() && !buffers->empty() && (*buffers)[0].is_object()) {
      std::string uri;
      if (Text((*buffers)[0], "uri", uri) && uri.find(':') == std::string::npos && !uri.empty() && uri[0] != '/') {
        const size_t slash = path.find_last_of("/\\");
        const std::string beside = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + uri;
        if (!ReadFileBytes(beside, bin, uint64_t(1) << 31)) bin.clear();
      }
    }
  }
  return true;
}

std::string TextureFromNames(const std::string& materialName, const std::string& imagePath) {
  std::string name = StripBlenderSuffix(materialName);
  if (!name.empty()) return name;
  const size_t slash = imagePath.find_last_of("/\\");
  std::string file = slash == std::string::npos ? imagePath : imagePath.substr(slash + 1);
  const size_t dot = file.rfind('.');
  if (dot != std::string::npos && dot > 0) file.erase(dot);
  return file;
}

std::string InstanceName(const std::string& nodeName, const RecordedInstance& recorded) {
  const std::string name = Utf8ToCp1252(nodeName);
  if (recorded.name.empty() || name == recorded.name) return recorded.name;
  const std::string stem = StripBlenderSuffix(name);
  if (stem == recorded.name) return recorded.name;
  const std::string utf8 = Cp1252ToUtf8(recorded.name), utf8Stem = StripBlenderSuffix(nodeName);
  if (utf8.size() > 59 && !utf8Stem.empty() && utf8.compare(0, utf8Stem.size(), utf8Stem) == 0) return recorded.name;
  return name;
}

void LevelRecord::read(const std::string& path, const aiScene& scene) {
  active_ = false;
  ReadJson root;
  std::vector<uint8_t> bin;
  if (!ReadGltfJson(path, root, bin)) return;

  // Materials: assimp keeps the file's order.
  auto materials = root.find("materials");
  if (materials != root.end() && materials->is_array()) {
    materials_.resize(std::min<size_t>(materials->size(), scene.mNumMaterials));
    for (size_t i = 0; i < materials_.size(); ++i) {
      const ReadJson& material = (*materials)[i];
      if (!material.is_object() || !material.contains("extras") || !material["extras"].is_object()) continue;
      const ReadJson& extras = material["extras"];
      auto out = std::make_unique<Material>();
      if (!Text(extras, "texture", out->texture)) continue;
      if (extras.contains("map2") && !Text(extras, "map2", out->map2)) continue;
      if (extras.contains("bumpmap") && !Text(extras, "bumpmap", out->bumpmap)) continue;
      materials_[i] = std::move(out);
    }
  }

  if (!readRecord(root, bin)) {
    meshes_.clear();
    instances_.clear();
    return;
  }
  // The nodes as assimp read them, paired with the file's: one scene root
  // becomes assimp's root, several are children of a root of its own.
  const size_t nodeCount = root["nodes"].size();
  uint64_t sceneIndex = 0;
  if (root.contains("scene") && !Unsigned(root, "scene", sceneIndex)) return;
  const ReadJson& sceneJson = root["scenes"][size_t(sceneIndex)];
  const ReadJson& roots = sceneJson.value("nodes", ReadJson::array());
  if (!scene.mRootNode || !roots.is_array()) return;
  std::vector<const ReadJson*> rootList;
  for (const ReadJson& r : roots) {
    if (!r.is_number_unsigned() || r.template get<uint64_t>() >= nodeCount) return;
    rootList.push_back(&r);
  }
  if (rootList.size() == 1) {
    if (!pair(scene.mRootNode, root, rootList[0]->template get<size_t>(), 0)) return;
  } else {
    if (scene.mRootNode->mNumChildren != rootList.size()) return;
    for (size_t i = 0; i < rootList.size(); ++i)
      if (!pair(scene.mRootNode->mChildren[i], root, rootList[i]->template get<size_t>(), 0)) return;
  }
  // The geometry of each glTF mesh as the file holds it now.
  const size_t meshCount = root.contains("meshes") && root["meshes"].is_array() ? root["meshes"].size() : 0;
  digestOfMesh_.resize(meshCount);
  for (size_t m = 0; m < meshCount; ++m) digestOfMesh_[m] = MeshGeometryDigest(root, bin, m);
  // Each glTF mesh's recorded mesh, from its own extras (the first glTF
  // mesh of a recorded mesh gives its values: edited there, they replace
  // the recorded ones).
  recordedOfMesh_.assign(meshCount, -1);
  shapeOfMesh_.assign(meshCount, std::string());
  for (size_t m = 0; m < meshCount; ++m) {
    const ReadJson& gltfMesh = root["meshes"][m];
    const ReadJson* r = Record(gltfMesh);
    uint64_t position = 0;
    if (!r || !Unsigned(*r, "mesh", position) || position >= meshes_.size()) continue;
    recordedOfMesh_[m] = long(position);
    RecordedMesh& mesh = meshes_[size_t(position)];
    // Rewritten by another tool: unchanged when its shape is.
    if (digestOfMesh_[m] != mesh.digest && !mesh.shape.empty()) shapeOfMesh_[m] = FileShapeDigest(root, bin, m);
    if (mesh.valuesJson.is_null() && gltfMesh["extras"].contains("values"))
      mesh.valuesJson = gltfMesh["extras"]["values"];
  }
  // A node copied in another tool carries a copy of its record (Blender
  // copies custom properties with the object): the node named as the
  // record names the instance keeps it (else the first), the copies are new
  // objects.
  std::map<size_t, std::vector<size_t>> nodesOfOrder;
  for (size_t n = 0; n < instanceOfNode_.size(); ++n)
    if (instanceOfNode_[n] >= 0) nodesOfOrder[instances_[size_t(instanceOfNode_[n])].order].push_back(n);
  for (const auto& [order, claimants] : nodesOfOrder) {
    if (claimants.size() < 2) continue;
    size_t keeper = claimants[0];
    for (size_t n : claimants) {
      const ReadJson& node = root["nodes"][n];
      if (node.contains("name") && node["name"].is_string() &&
          Utf8ToCp1252(node["name"].template get<std::string>()) == instances_[size_t(instanceOfNode_[n])].name) {
        keeper = n;
        break;
      }
    }
    for (size_t n : claimants)
      if (n != keeper) instanceOfNode_[n] = -1;
  }
  active_ = true;
}

bool LevelRecord::pair(const aiNode* top, const ReadJson& root, size_t topJson, size_t) {
  // Depth first without recursion: nodes may nest deeply.
  const ReadJson& nodes = root["nodes"];
  std::vector<std::pair<const aiNode*, size_t>> work{{top, topJson}};
  size_t visited = 0;
  while (!work.empty()) {
    auto [node, index] = work.back();
    work.pop_back();
    if (++visited > 4 * nodes.size() + 16) return false;  // a node listed under several parents, over and over
    const ReadJson& json = nodes[index];
    if (!json.is_object()) return false;
    // assimp names a node without a name after its place in the file.
    if (json.contains("name") && (!json["name"].is_string() || (!json["name"].template get<std::string>().empty() &&
                                                                json["name"].template get<std::string>() != node->mName.C_Str())))
      return false;
    const ReadJson& children = json.value("children", ReadJson::array());
    if (!children.is_array() || children.size() != node->mNumChildren) return false;
    long mesh = -1;
    if (json.contains("mesh")) {
      uint64_t m = 0;
      if (!Unsigned(json, "mesh", m)) return false;
      mesh = long(m);
    }
    if ((mesh >= 0) != (node->mNumMeshes > 0)) return false;
    nodeOf_[node] = index;
    meshOfNode_[index] = mesh;
    for (size_t i = 0; i < children.size(); ++i) {
      if (!children[i].is_number_unsigned() || children[i].template get<uint64_t>() >= nodes.size()) return false;
      work.emplace_back(node->mChildren[i], children[i].template get<size_t>());
    }
  }
  return true;
}

bool LevelRecord::readRecord(const ReadJson& root, const std::vector<uint8_t>& bin) {
  auto scenes = root.find("scenes");
  uint64_t sceneIndex = 0;
  if (root.contains("scene") && !Unsigned(root, "scene", sceneIndex)) return false;
  if (scenes == root.end() || !scenes->is_array() || sceneIndex >= scenes->size()) return false;
  const ReadJson* record = Record((*scenes)[size_t(sceneIndex)]);
  uint64_t version = 0;
  if (!record || !Unsigned(*record, "version", version) || version < kOldestLevelRecordVersion ||
      version > kLevelRecordVersion)
    return false;
  auto meshes = record->find("meshes");
  if (meshes == record->end() || !meshes->is_array()) return false;
  for (const ReadJson& m : *meshes) {
    RecordedMesh mesh;
    uint64_t number = 0;
    if (!m.is_object() || !Text(m, "name", mesh.name) || !Unsigned(m, "format", number) || number > 0xFFFFFFFFull)
      return false;
    mesh.format = uint32_t(number);
    const ReadJson& headerVector = m.value("headerVector", ReadJson());
    const ReadJson& headerBytes = m.value("headerBytes", ReadJson());
    if (!headerVector.is_array() || headerVector.size() != 3 || !headerBytes.is_array() || headerBytes.size() != 3)
      return false;
    for (int i = 0; i < 3; ++i) {
      uint32_t b = 0;
      if (!Word(headerVector[size_t(i)], mesh.headerVector[i]) || !Word(headerBytes[size_t(i)], b) || b > 255)
        return false;
      mesh.headerBytes[i] = uint8_t(b);
    }
    const ReadJson& materials = m.value("materials", ReadJson::array());
    if (!materials.is_array()) return false;
    for (const ReadJson& material : materials) {
      Material out;
      if (!material.is_object() || !Text(material, "texture", out.texture) || !Text(material, "map2", out.map2) ||
          !Text(material, "bumpmap", out.bumpmap))
        return false;
      mesh.materials.push_back(std::move(out));
    }
    const ReadJson& trailer = m.value("materialTrailer", ReadJson());
    if (!trailer.is_array() || trailer.size() != sizeof(Mesh().materialTrailer)) return false;
    for (const ReadJson& b : trailer) {
      uint32_t v = 0;
      if (!Word(b, v) || v > 255) return false;
      mesh.trailer.push_back(uint8_t(v));
    }
    std::vector<uint8_t> bytes;
    if (m.contains("geometry")) {
      if (!RecordBytes(root, bin, m["geometry"], bytes) || bytes.size() % 4) return false;
      mesh.hasGeometry = true;
      mesh.geometry = Words(bytes.data(), bytes.size());
    }
    if (m.contains("mapping")) {
      if (!RecordBytes(root, bin, m["mapping"], bytes) || bytes.size() % 4) return false;
      mesh.hasMapping = true;
      mesh.mapping = Words(bytes.data(), bytes.size());
    }
    if (m.contains("values") && !RecordBytes(root, bin, m["values"], mesh.valueBytes)) return false;
    // A mesh with faces was written as a glTF mesh whose geometry the digest
    // states (version 1 also gave its index, which rewriting tools change).
    if (m.contains("geometryDigest") && !Text(m, "geometryDigest", mesh.digest)) return false;
    if (m.contains("shapeDigest") && !Text(m, "shapeDigest", mesh.shape)) return false;
    meshes_.push_back(std::move(mesh));
  }

  // Instances, on their nodes.
  auto nodes = root.find("nodes");
  if (nodes == root.end() || !nodes->is_array()) return false;
  instanceOfNode_.assign(nodes->size(), -1);
  meshOfNode_.assign(nodes->size(), -1);
  for (size_t n = 0; n < nodes->size(); ++n) {
    const ReadJson* r = Record((*nodes)[n]);
    if (!r) continue;
    RecordedInstance instance;
    uint64_t number = 0;
    if (!Unsigned(*r, "order", number) || !Text(*r, "name", instance.name)) return false;
    instance.order = size_t(number);
    if (r->contains("mesh")) {
      if (!Unsigned(*r, "mesh", number) || number >= meshes_.size()) return false;
      instance.mesh = long(number);
    }
    const ReadJson& placement = r->value("placement", ReadJson());
    if (!placement.is_array() || placement.size() != 7) return false;
    for (size_t k = 0; k < 7; ++k)
      if (!Word(placement[k], instance.words[k])) return false;
    for (int k : {0, 1, 2, 6}) {
      const float v = BitsFloat(instance.words[k]);
      if (std::isfinite(v)) size_ = std::max(size_, double(std::fabs(v)));
    }
    instanceOfNode_[n] = long(instances_.size());
    instances_.push_back(std::move(instance));
  }
  return true;
}

const Material* LevelRecord::material(unsigned assimpIndex) const {
  return assimpIndex < materials_.size() ? materials_[assimpIndex].get() : nullptr;
}

const RecordedInstance* LevelRecord::instanceOf(const aiNode* node) const {
  auto it = nodeOf_.find(node);
  if (it == nodeOf_.end() || instanceOfNode_[it->second] < 0) return nullptr;
  return &instances_[size_t(instanceOfNode_[it->second])];
}

bool LevelRecord::geometryUnchanged(const aiNode* node, const RecordedInstance& instance) const {
  if (instance.mesh < 0) return false;
  const RecordedMesh& recorded = meshes_[size_t(instance.mesh)];
  auto it = nodeOf_.find(node);
  if (it == nodeOf_.end()) return false;
  const long mesh = meshOfNode_[it->second];
  if (mesh < 0) return recorded.digest.empty();  // a mesh without faces, and still none
  if (size_t(mesh) >= recordedOfMesh_.size() || recordedOfMesh_[size_t(mesh)] != instance.mesh) return false;
  if (!recorded.hasGeometry) return false;  // a mesh never stored: its geometry is the glTF one
  if (!recorded.digest.empty() && digestOfMesh_[size_t(mesh)] == recorded.digest) return true;
  return !recorded.shape.empty() && shapeOfMesh_[size_t(mesh)] == recorded.shape;
}

bool LevelRecord::placementUnchanged(const Matrix& world, const RecordedInstance& recorded) const {
  Instance instance;
  float* numbers[7] = {&instance.X, &instance.Y, &instance.Z, &instance.RX, &instance.RY, &instance.RZ, &instance.S};
  for (int k = 0; k < 7; ++k) *numbers[k] = BitsFloat(recorded.words[k]);
  std::array<double, 3> t;
  std::array<double, 4> q;
  double s = 1.0;
  NodePlacement(instance, t, q, s);
  double r[3][3];
  RotationMatrix(q, r);
  const double tolerance = 1e-6 * size_;
  for (int row = 0; row < 3; ++row) {
    if (!(std::fabs(world[row][3] - t[size_t(row)]) <= tolerance)) return false;
    for (int c = 0; c < 3; ++c)
      if (!(std::fabs(world[row][c] - r[row][c] * s) <= tolerance)) return false;
  }
  return true;
}

std::unique_ptr<Value> LevelRecord::values(const RecordedMesh& mesh) const {
  std::unique_ptr<Value> fromBytes;
  if (!mesh.valueBytes.empty()) {
    std::vector<std::unique_ptr<Value>> topLevel;
    if (ParseValueTable(mesh.valueBytes.data(), mesh.valueBytes.size(), std::string(), topLevel).ok() &&
        topLevel.size() == 1 && topLevel[0]->kind == ValueKind::Group)
      fromBytes = std::move(topLevel[0]);
  }
  if (mesh.valuesJson.is_null() || (fromBytes && ReadJson(ValuesJson(fromBytes.get())) == mesh.valuesJson)) return fromBytes;
  // Edited in the file: the group as its JSON states it, under the recorded
  // group's name.
  if (!mesh.valuesJson.is_array()) return fromBytes;
  if (!fromBytes && mesh.valuesJson.empty()) return nullptr;
  auto group = std::make_unique<Value>(ValueKind::Group, fromBytes ? fromBytes->name : std::string());
  group->makeGroup();
  for (const ReadJson& child : mesh.valuesJson) {
    auto made = ValueFromJson(child, 1);
    if (!made) return fromBytes;
    group->append(std::move(made));
  }
  return group;
}

void LevelRecord::recordedFields(size_t position, Mesh& mesh) const {
  const RecordedMesh& recorded = meshes_[position];
  mesh.name = recorded.name;
  mesh.values = values(recorded);
  mesh.format = recorded.format == MeshFormatIndexed ? MeshFormatIndexed : MeshFormatWedged;
  mesh.SetHeaderBytes(recorded.headerBytes[0], recorded.headerBytes[1], recorded.headerBytes[2]);
}

std::unique_ptr<Mesh> LevelRecord::exactMesh(size_t position) const {
  const RecordedMesh& recorded = meshes_[position];
  auto mesh = std::make_unique<Mesh>(recorded.name);
  recordedFields(position, *mesh);
  mesh->format = MeshFormat(recorded.format);
  mesh->headerVector = Vector3(BitsFloat(recorded.headerVector[0]), BitsFloat(recorded.headerVector[1]),
                               BitsFloat(recorded.headerVector[2]));
  mesh->materials = recorded.materials;
  std::memcpy(mesh->materialTrailer, recorded.trailer.data(), sizeof mesh->materialTrailer);
  mesh->rawGeometry = recorded.geometry;
  mesh->rawMapping = recorded.mapping;
  return mesh;
}

}  // namespace gltfextras
