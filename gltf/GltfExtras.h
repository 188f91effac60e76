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

constexpr int kLevelRecordVersion = 1;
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

// The bytes of a value group as a one-group value table, and back.
std::vector<uint8_t> ValueBytes(const Value& group);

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
    long gltfMesh = -1;
    std::string digest;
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
  std::vector<std::string> digestOfMesh_;             // by glTF mesh, as the file holds it
  std::vector<long> instanceOfNode_;                  // glTF node -> instances_, -1 none
  double size_ = 1.0;                                 // the level's size for the tolerance
};

}  // namespace gltfextras
