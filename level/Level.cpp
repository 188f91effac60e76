/*
 * Empties meshes and levels and finds meshes and instances by name, either by walking a list or
 * through hash maps. LevelIndex::rebuild stores list positions and the level's address rather than
 * the objects, so the level must outlive the index and stay at the same address. The pointers that
 * the look-ups return still belong to the level and die with its Clear().
 */
#include "level/Level.h"

Mesh::~Mesh() { Clear(); }

void Mesh::Clear() {
  name.clear();
  values.reset();
  faces.clear();
  vertices.clear();
  uvs.clear();
  normals.clear();
  materials.clear();
  headerVector = Vector3();
  SetHeaderBytes(0, 0, 0);
  importScale = 1.0f;
  rawGeometry.clear();
  rawMapping.clear();
  for (uint8_t& b : materialTrailer) b = 0;
  sectionId = 0xFFFFFFFFu;
  format = MeshFormatWedged;
}

void Mesh::SetHeaderBytes(uint8_t c0, uint8_t c1, uint8_t c2) {
  headerBytes[0] = c0;
  headerBytes[1] = c1;
  headerBytes[2] = c2;
}

// A "Class" value of another kind than string counts as absent, and so does a missing value group.
std::string Mesh::className() const {
  const Value* found = values ? values->find("Class") : nullptr;
  if (found && found->kind == ValueKind::String) return found->text;
  return std::string();
}

Level::~Level() { Clear(); }

void Level::Clear() {
  // Instances first, so that none outlives the mesh it refers to.
  for (auto& instance : instances) instance.reset();
  instances.clear();
  for (auto& mesh : meshes) mesh.reset();
  meshes.clear();
}

Mesh* Level::findMesh(const std::string& name) const {
  for (const auto& mesh : meshes)
    if (mesh && mesh->name == name) return mesh.get();
  return nullptr;
}

Instance* Level::findInstance(const std::string& name) const {
  for (const auto& instance : instances)
    if (instance && instance->name == name) return instance.get();
  return nullptr;
}

size_t Level::instanceCount() const {
  size_t count = 0;
  for (const auto& instance : instances)
    if (instance) ++count;
  return count;
}

void LevelIndex::rebuild(const Level& level) {
  level_ = &level;
  meshes_.clear();
  instances_.clear();
  meshes_.reserve(level.meshes.size());
  instances_.reserve(level.instances.size());
  // emplace keeps the first position of a name.
  for (size_t i = 0; i < level.meshes.size(); ++i)
    if (level.meshes[i]) meshes_.emplace(level.meshes[i]->name, i);
  for (size_t i = 0; i < level.instances.size(); ++i)
    if (level.instances[i]) instances_.emplace(level.instances[i]->name, i);
}

// Positions count empty slots: with meshes A, empty, B the answer for B is 2. The bounds test
// catches a list that has shrunk since the rebuild, but not one that was reordered.
long LevelIndex::meshPosition(const std::string& name) const {
  auto it = meshes_.find(name);
  if (it == meshes_.end() || !level_ || it->second >= level_->meshes.size()) return -1;
  return long(it->second);
}

long LevelIndex::instancePosition(const std::string& name) const {
  auto it = instances_.find(name);
  if (it == instances_.end() || !level_ || it->second >= level_->instances.size()) return -1;
  return long(it->second);
}

// A position of 0 or more implies that level_ is set, so it needs no test here.
Mesh* LevelIndex::mesh(const std::string& name) const {
  long at = meshPosition(name);
  return at < 0 ? nullptr : level_->meshes[size_t(at)].get();
}

Instance* LevelIndex::instance(const std::string& name) const {
  long at = instancePosition(name);
  return at < 0 ? nullptr : level_->instances[size_t(at)].get();
}
