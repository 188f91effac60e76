// The closures over an object's dependants: string references, joint objects
// and magnets for instances; string references for meshes.
//
// Both walk with a work list instead of recursion, so a long chain of
// references in a large level cannot exhaust the stack; the set they build is
// the same whatever the visiting order.
#include "objects/Objects.h"

bool StringValueEquals(const Value* group, const std::string& name, const std::string& text) {
  const Value* value = group ? group->find(name) : nullptr;
  return value && value->kind == ValueKind::String && value->text == text;
}

void CollectInstanceDependants(InstanceSet& set, const ObjectIndex& index, Instance* start) {
  std::vector<Instance*> work{start};
  std::vector<Instance*> found;
  while (!work.empty()) {
    Instance* x = work.back();
    work.pop_back();
    if (!x || !x->mesh || !x->mesh->values) continue;
    const Value& group = *x->mesh->values;
    // References get the full treatment, once each.
    for (const auto& value : group.children) {
      if (!value || value->kind != ValueKind::String) continue;
      Instance* named = index.instance(value->text);
      if (named && set.insert(named).second) work.push_back(named);
    }
    // Joint objects and magnets join the set without their own closure.
    if (HasValue(&group, "NumJoints", 0)) {
      found.clear();
      index.instancesWithPrefix("$J" + x->mesh->name, found);
      set.insert(found.begin(), found.end());
    }
    for (Instance* magnet : index.magnetsOf(x->name)) set.insert(magnet);
  }
}

void CollectInstanceDependants(InstanceSet& set, const Level& level, Instance* instance) {
  CollectInstanceDependants(set, ObjectIndex(level), instance);
}

void CollectMeshReferences(MeshSet& set, const ObjectIndex& index, Mesh* start) {
  std::vector<Mesh*> work{start};
  while (!work.empty()) {
    Mesh* mesh = work.back();
    work.pop_back();
    if (!mesh || !mesh->values) continue;
    for (const auto& value : mesh->values->children) {
      if (!value || value->kind != ValueKind::String) continue;
      Mesh* named = index.mesh(value->text);
      if (named && set.insert(named).second) work.push_back(named);
    }
  }
}

void CollectMeshReferences(MeshSet& set, const Level& level, Mesh* mesh) {
  CollectMeshReferences(set, ObjectIndex(level), mesh);
}
