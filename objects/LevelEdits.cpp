// Small edits of values and levels that the object operations are made of.
#include <algorithm>

#include "objects/Objects.h"

// Compares the names of direct children only; deeper groups are not searched and empty child slots
// stay. The survivors keep their order. Erased values are destroyed here, so pointers to them must
// not be used afterwards.
bool RemoveValues(Value* group, const std::string& name) {
  if (!group) return false;
  auto& children = group->children;
  const size_t before = children.size();
  children.erase(std::remove_if(children.begin(), children.end(),
                                [&](const std::unique_ptr<Value>& value) { return value && value->name == name; }),
                 children.end());
  return children.size() != before;
}

void SetStringValue(Value& group, const std::string& name, const std::string& text) {
  group.child(name).makeString(text);
}

// Records the slot number of every source object by address, and what the destination already
// holds. add() empties source slots without shifting them, so these numbers stay right only while
// nothing else changes the source's lists before finish().
ObjectMover::ObjectMover(Level& destination, Level& source)
    : destination_(destination), source_(source), movedSlots_(source.instances.size(), false) {
  for (size_t i = 0; i < source.instances.size(); ++i)
    if (source.instances[i]) sourceInstances_.emplace(source.instances[i].get(), i);
  for (size_t i = 0; i < source.meshes.size(); ++i)
    if (source.meshes[i]) sourceMeshes_.emplace(source.meshes[i].get(), i);
  for (const auto& instance : destination.instances)
    if (instance) heldInstances_.insert(instance.get());
  for (const auto& mesh : destination.meshes)
    if (mesh) heldMeshes_.insert(mesh.get());
}

void ObjectMover::add(Instance* instance) {
  if (!instance) return;
  // The insert fails for an instance the destination held from the start or was given by an
  // earlier add(), so adding twice moves it once. One found in neither level is only marked as
  // held.
  if (heldInstances_.insert(instance).second) {
    auto slot = sourceInstances_.find(instance);
    if (slot != sourceInstances_.end()) {
      destination_.instances.push_back(std::move(source_.instances[slot->second]));
      // An emptied slot looks the same as one that was empty from the start; this flag lets
      // finish() tell them apart.
      movedSlots_[slot->second] = true;
      sourceInstances_.erase(slot);
    }
  }
  // Runs even when the instance was already held, since its mesh may still be in the source.
  // Moving the owner did not move the object, so the pointer is still good. When two instances
  // share a mesh, the second finds it held.
  Mesh* mesh = instance->mesh;
  if (mesh && heldMeshes_.insert(mesh).second) {
    auto slot = sourceMeshes_.find(mesh);
    if (slot != sourceMeshes_.end()) {
      destination_.meshes.push_back(std::move(source_.meshes[slot->second]));
      sourceMeshes_.erase(slot);
    }
  }
}

void ObjectMover::finish() {
  auto& instances = source_.instances;
  size_t kept = 0;
  // Slides the slots that stay towards the front. With slots A, empty, B, C where A and C were
  // moved, the result is empty, B and kept is 2.
  for (size_t i = 0; i < instances.size(); ++i)
    if (!movedSlots_[i]) instances[kept++] = std::move(instances[i]);
  instances.resize(kept);
  auto& meshes = source_.meshes;
  // Every empty mesh slot goes, whichever way it became empty, so the index loop below can use
  // each mesh without a null test.
  meshes.erase(std::remove(meshes.begin(), meshes.end(), nullptr), meshes.end());
  // Slot numbers changed above, so flags and indexes are built anew and the mover can take further
  // add() calls.
  movedSlots_.assign(instances.size(), false);
  sourceInstances_.clear();
  for (size_t i = 0; i < instances.size(); ++i)
    if (instances[i]) sourceInstances_.emplace(instances[i].get(), i);
  sourceMeshes_.clear();
  for (size_t i = 0; i < meshes.size(); ++i) sourceMeshes_.emplace(meshes[i].get(), i);
}

void AddObjectToLevel(Level& level, Level& source, Instance* instance) {
  ObjectMover mover(level, source);
  mover.add(instance);
  mover.finish();
}

void RemoveMeshesFromLevel(Level& level, const MeshSet& meshes) {
  if (meshes.empty()) return;
  auto& instances = level.instances;
  // Instances go before the meshes, so none is left pointing at a destroyed mesh. Instances
  // without a mesh are kept.
  instances.erase(std::remove_if(instances.begin(), instances.end(),
                                 [&](const std::unique_ptr<Instance>& instance) {
                                   return instance && instance->mesh && meshes.count(instance->mesh);
                                 }),
                  instances.end());
  auto& list = level.meshes;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const std::unique_ptr<Mesh>& mesh) { return meshes.count(mesh.get()) != 0; }),
             list.end());
}

void RemoveMeshFromLevel(Level& level, Mesh* mesh) { RemoveMeshesFromLevel(level, MeshSet{mesh}); }
