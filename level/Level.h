// A level of Veldmark in memory: its meshes (named geometry with texture names
// and values) and its instances (named placements of a mesh).
//
// Ownership runs from the top: a Level owns its instances and its meshes, a
// Mesh owns its value group and its geometry lists, an Instance refers to (does
// not own) one mesh of the same level. Many instances may share one mesh.
//
// The model holds whatever its owner puts in it: nothing here checks, fails,
// touches a file or says anything. Reading and writing levels is in
// level/LevelFile.h.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Geometry.h"
#include "values/Value.h"

// How a mesh's geometry is stored in a GRF.
enum MeshFormat : uint32_t {
  MeshFormatIndexed = 1,  // shared vertices, faces index them
  MeshFormatWedged = 2,   // one record per face corner (the default)
};

// A texture coordinate.
struct Uv {
  float u = 0.0f;
  float v = 0.0f;
  Uv() = default;
  Uv(float u_, float v_) : u(u_), v(v_) {}
};

// One triangle. A face made with no other information has material 0 and
// attribute 4.
struct Face {
  uint32_t v[3] = {0, 0, 0};   // into the mesh's vertices, corners 0, 1, 2
  uint32_t uv[3] = {0, 0, 0};  // into uvs, same corners
  uint32_t n[3] = {0, 0, 0};   // into normals, same corners
  uint32_t material = 0;       // into the mesh's materials
  uint32_t attribute = 4;      // carried through the wedged encoding unchanged
};

struct Material {
  std::string texture;  // texture (bitmap) name; "" means no texture
  std::string map2;     // second texture name, carried through unchanged
  std::string bumpmap;  // bump-map name; "" means none
};

struct Mesh {
  std::string name;
  std::unique_ptr<Value> values;  // the mesh's value group, may be absent
  std::vector<Face> faces;
  std::vector<Vector3> vertices;
  std::vector<Uv> uvs;
  std::vector<Vector3> normals;  // indexed per face corner
  std::vector<Material> materials;
  Vector3 headerVector;                // three floats stored with the geometry
  uint8_t headerBytes[3] = {0, 0, 0};  // c0, c1, c2
  float importScale = 1.0f;            // the 3DS import's normalisation; never stored
  std::vector<uint32_t> rawGeometry;   // the ".geometry" section as loaded
  std::vector<uint32_t> rawMapping;    // the ".mapping" section as loaded
  uint8_t materialTrailer[20] = {};    // the last 20 bytes of ".material", verbatim
  uint32_t sectionId = 0xFFFFFFFFu;    // id of the mesh's section in the GRF last written
  MeshFormat format = MeshFormatWedged;

  // A new mesh is in its cleared state.
  Mesh() = default;
  explicit Mesh(std::string meshName) : name(std::move(meshName)) {}
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;
  ~Mesh();

  // Every field back to its initial value; the value group is destroyed.
  void Clear();
  void SetHeaderBytes(uint8_t c0, uint8_t c1, uint8_t c2);
  [[nodiscard]] bool hasMaterials() const { return !materials.empty(); }
  // The text of the string value "Class" in the value group, "" when none.
  std::string className() const;
};

struct Instance {
  std::string name;
  Mesh* mesh = nullptr;  // a mesh of the same level, not owned; may be absent
  float X = 0.0f, Y = 0.0f, Z = 0.0f;
  float RX = 0.0f, RY = 0.0f, RZ = 0.0f;
  float S = 1.0f;
};

class Level {
 public:
  // In file order. After loading a slot may be empty (a null pointer): a
  // record of the file that named no known mesh or name.
  std::vector<std::unique_ptr<Instance>> instances;
  // In file order (the order of their sections).
  std::vector<std::unique_ptr<Mesh>> meshes;

  Level() = default;
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
  virtual ~Level();

  // Destroys every instance (empty slots skipped), then every mesh.
  void Clear();

  // First match in list order, by exact name; nullptr when none. These walk
  // the lists; for many look-ups build a LevelIndex.
  Mesh* findMesh(const std::string& name) const;
  Instance* findInstance(const std::string& name) const;
  // Number of filled instance slots.
  size_t instanceCount() const;
};

// Look-ups by name over a level as it stood when the index was built (or last
// rebuilt). Each name maps to the first mesh / instance of that name in list
// order, as a walk of the lists would find it. Rebuild after the lists change.
class LevelIndex {
 public:
  LevelIndex() = default;
  explicit LevelIndex(const Level& level) { rebuild(level); }
  void rebuild(const Level& level);

  Mesh* mesh(const std::string& name) const;
  Instance* instance(const std::string& name) const;
  // Position in the list of the first match, or -1.
  long meshPosition(const std::string& name) const;
  long instancePosition(const std::string& name) const;

 private:
  std::unordered_map<std::string, size_t> meshes_;
  std::unordered_map<std::string, size_t> instances_;
  const Level* level_ = nullptr;
};
