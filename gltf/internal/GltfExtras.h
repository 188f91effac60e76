// The level record a glTF file made by `level gltf` carries in its `extras`:
// what a level holds that glTF has no field for (the exact placement words,
// instance order, mesh bytes, values, header fields, material names), so that
// an unchanged file imports to the level it was made from, byte for byte.
// docs/gltf.md describes the form (version kLevelRecordVersion).
//
// Internal to gltf/: the export writes the record, the model import reads it
// from the file's JSON (assimp does not hand extras over).
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "level/Level.h"

struct aiNode;
struct aiScene;

namespace gltfextras {

using Json = nlohmann::ordered_json;  // as written: the keys in the order given
using ReadJson = nlohmann::json;      // as read: the keys sorted, a lighter tree
using Matrix = std::array<std::array<double, 4>, 4>;  // [row][column]

constexpr int kLevelRecordVersion = 2;
// The oldest version the import still reads (its bytes in buffer views).
constexpr int kOldestLevelRecordVersion = 1;
// The key of the record inside each `extras` object.
constexpr const char* kRecordKey = "veldmark";

// ---- export

// The value tree as JSON ({"name": ..., "int": ...}); groups nest to 64 levels.
Json ValueJson(const Value& value, uint32_t depth);
// The value group of a mesh as the list its glTF mesh's `extras.values` holds.
Json ValuesJson(const Value* values);

// The placement a node states for an instance: the stored numbers where they
// are finite, a finite stand-in where they are not (translation component 0,
// no rotation, scale 1). The import compares a node against the same.
void NodePlacement(const Instance& instance, std::array<double, 3>& translation, std::array<double, 4>& rotation,
                   double& scale);

// The digest (16 hex digits) of glTF mesh `mesh`'s geometry as the file
// stores it: per primitive its mode, material, POSITION, NORMAL, TEXCOORD_0
// and index data. Empty when an accessor cannot be read from `bin`.
template <typename AnyJson>
std::string MeshGeometryDigest(const AnyJson& root, const std::vector<uint8_t>& bin, size_t mesh);

// 64-bit FNV-1a, the hash of the record's digests (words little-endian).
class Fnv64 {
 public:
  void bytes(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash_ = (hash_ ^ p[i]) * 0x100000001B3ull;
  }
  void word(uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
    bytes(b, 8);
  }
  // 16 hex digits.
  std::string hex() const;

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

// The shape of a glTF mesh, whatever the layout a writer gives it: its
// triangles as sets of corners (the point's exact numbers, the texture
// coordinates to 1/4096) with their material's texture name, in no
// particular order. A tool that reads and writes the mesh unchanged
// (Blender) keeps it; any edit of points, coordinates, faces or materials
// changes it. Normals are not part of it.
struct ShapePrimitive {
  const float* positions = nullptr;  // 3 a corner
  const float* uvs = nullptr;        // 2 a corner, as glTF holds them; null: none
  size_t cornerCount = 0;
  std::vector<uint32_t> indices;     // 3 a triangle
  std::string material;              // its texture name (UTF-8); "" none
};
// 16 hex digits; "" when a primitive's indices name corners it does not have.
std::string ShapeDigest(const std::vector<ShapePrimitive>& primitives);

// The bytes of a value group as a one-group value table, and back.
std::vector<uint8_t> ValueBytes(const Value& group);

// A 32-bit word as the record writes it: the same bits as a signed number,
// which tools that hold extras in 32-bit signed integers (Blender) keep.
inline int32_t SignedWord(uint32_t word) { return int32_t(word); }

// Bytes as base64 text (RFC 4648, padded), as the record carries them.
std::string Base64(const std::vector<uint8_t>& bytes);

// ---- import

// The file's JSON and binary buffer: a binary glTF's two chunks, or a text
// glTF and the file its first buffer names (none for a data URI). False when
// the file is not glTF or its JSON does not parse.
[[nodiscard]] bool ReadGltfJson(const std::string& path, ReadJson& root, std::vector<uint8_t>& bin);

// The texture name of a material without a record: its name without a
// Blender ".001"-style suffix, else the image's file name without folder and
// extension.
std::string TextureFromNames(const std::string& materialName, const std::string& imagePath);

struct RecordedInstance {
  size_t order = 0;
  long mesh = -1;  // position in the recorded meshes; -1 none
  std::string name;
  uint32_t words[7] = {};  // X, Y, Z, RX, RY, RZ, S as stored
};

// The name of a recorded instance whose node is named `nodeName` (UTF-8):
// the node's when the user renamed it, else the recorded one. Names Blender
// gives on its own are no renaming: a second object of one name gets a
// ".001"-style suffix, a long name is cut to 63 bytes, an empty one gets a
// name.
std::string InstanceName(const std::string& nodeName, const RecordedInstance& recorded);

// The record of a file, paired with the nodes assimp read.
class LevelRecord {
 public:
  // Reads the record of a glTF file. A file that is not glTF, has no record,
  // one of another version or one that does not hold together, or whose
  // nodes assimp did not read as the file has them, leaves it inactive: the
  // file is then imported as any model.
  void read(const std::string& path, const aiScene& scene);
  [[nodiscard]] bool active() const { return active_; }

  // The materials' recorded names by assimp's material index (glTF files
  // only; also without a level record); null when a material has none.
  const Material* material(unsigned assimpIndex) const;

  // The instance record of a node; null when it has none.
  const RecordedInstance* instanceOf(const aiNode* node) const;
  // True when the node's glTF mesh is the one exported for the recorded mesh,
  // with the same geometry (or neither has one).
  [[nodiscard]] bool geometryUnchanged(const aiNode* node, const RecordedInstance& instance) const;
  // True when the node's whole transform (`world`, in the level's axes) is
  // the one the export wrote for the recorded placement, within 1e-6 of the
  // level's size.
  [[nodiscard]] bool placementUnchanged(const Matrix& world, const RecordedInstance& instance) const;

  size_t meshCount() const { return meshes_.size(); }
  // The recorded mesh with its recorded bytes, name, materials and values.
  std::unique_ptr<Mesh> exactMesh(size_t position) const;
  // Name, values, header fields and format of a recorded mesh onto `mesh`.
  void recordedFields(size_t position, Mesh& mesh) const;

 private:
  struct RecordedMesh {
    std::string name;
    uint32_t format = MeshFormatWedged;
    uint32_t headerVector[3] = {};
    uint8_t headerBytes[3] = {};
    std::vector<Material> materials;
    std::vector<uint8_t> trailer;
    bool hasGeometry = false, hasMapping = false;
    std::vector<uint32_t> geometry, mapping;
    std::vector<uint8_t> valueBytes;
    ReadJson valuesJson;
    std::string digest;  // empty: the mesh had no glTF mesh (no faces)
    std::string shape;   // its ShapeDigest as written
  };
  [[nodiscard]] bool readRecord(const ReadJson& root, const std::vector<uint8_t>& bin);
  [[nodiscard]] bool pair(const aiNode* node, const ReadJson& root, size_t jsonNode, size_t depth);
  std::unique_ptr<Value> values(const RecordedMesh& mesh) const;

  bool active_ = false;
  std::vector<RecordedMesh> meshes_;
  std::vector<std::unique_ptr<Material>> materials_;  // by assimp index
  std::vector<RecordedInstance> instances_;           // by glTF node
  std::map<const aiNode*, size_t> nodeOf_;            // assimp node -> glTF node
  std::vector<long> meshOfNode_;                      // glTF node -> glTF mesh, -1 none
  std::vector<long> recordedOfMesh_;                  // glTF mesh -> recorded mesh, -1 none
  std::vector<std::string> digestOfMesh_;             // by glTF mesh, as the file holds it
  std::vector<std::string> shapeOfMesh_;              // by glTF mesh, when its digest differs
  std::vector<long> instanceOfNode_;                  // glTF node -> instances_, -1 none
  double size_ = 1.0;                                 // the level's size for the tolerance
};

}  // namespace gltfextras
