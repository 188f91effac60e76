// Levels built in memory for the object-operation tests.
#pragma once
#include <memory>
#include <string>

#include "level/Level.h"
#include "values/Value.h"

namespace objecttest {

// The mesh's value group, made when it has none.
inline Value& Group(Mesh& mesh) {
  if (!mesh.values) {
    mesh.values = std::make_unique<Value>(ValueKind::Group, mesh.name);
  }
  return *mesh.values;
}

inline void AddString(Mesh& mesh, const std::string& name, const std::string& text) {
  auto value = std::make_unique<Value>(ValueKind::String, name);
  value->text = text;
  Group(mesh).append(std::move(value));
}

inline void AddInt(Mesh& mesh, const std::string& name, int32_t number) {
  auto value = std::make_unique<Value>(ValueKind::Int, name);
  value->makeInt(number);
  Group(mesh).append(std::move(value));
}

inline void AddBool(Mesh& mesh, const std::string& name, bool flag) {
  auto value = std::make_unique<Value>(ValueKind::Bool, name);
  value->makeBool(flag);
  Group(mesh).append(std::move(value));
}

// A mesh of that name (class given as its "Class" value when not empty).
inline Mesh& AddMesh(Level& level, const std::string& name, const std::string& cls = "") {
  level.meshes.push_back(std::make_unique<Mesh>(name));
  Mesh& mesh = *level.meshes.back();
  if (!cls.empty()) AddString(mesh, "Class", cls);
  return mesh;
}

inline Instance& AddInstance(Level& level, const std::string& name, Mesh* mesh) {
  level.instances.push_back(std::make_unique<Instance>());
  Instance& instance = *level.instances.back();
  instance.name = name;
  instance.mesh = mesh;
  return instance;
}

// A mesh with one instance named mesh name + "-00".
inline Instance& AddObject(Level& level, const std::string& meshName, const std::string& cls = "") {
  Mesh& mesh = AddMesh(level, meshName, cls);
  return AddInstance(level, meshName + "-00", &mesh);
}

inline std::vector<std::string> InstanceNames(const Level& level) {
  std::vector<std::string> names;
  for (const auto& instance : level.instances) names.push_back(instance ? instance->name : "<empty>");
  return names;
}

inline std::vector<std::string> MeshNames(const Level& level) {
  std::vector<std::string> names;
  for (const auto& mesh : level.meshes) names.push_back(mesh->name);
  return names;
}

}  // namespace objecttest
