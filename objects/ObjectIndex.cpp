// Name look-ups of the object operations, built once per operation.
#include <algorithm>

#include "objects/Objects.h"

// Only the reference is kept, so the level must outlive the index. Objects added to or removed
// from the level after a part was built are not noticed.
ObjectIndex::ObjectIndex(const Level& level) : level_(level) {}

void ObjectIndex::buildInstances() const {
  if (instancesBuilt_) return;
  // A flag marks the part as built, rather than a non-empty map, so a level without instances is
  // not scanned again on each look-up.
  instancesBuilt_ = true;
  instances_.reserve(level_.instances.size());
  for (const auto& slot : level_.instances)
    if (slot) instances_.emplace(slot->name, slot.get());  // keeps the first of a name
}

void ObjectIndex::buildMeshes() const {
  if (meshesBuilt_) return;
  meshesBuilt_ = true;
  meshes_.reserve(level_.meshes.size());
  for (const auto& mesh : level_.meshes)
    if (mesh) meshes_.emplace(mesh->name, mesh.get());
}

void ObjectIndex::buildJointsAndMagnets() const {
  if (jointsAndMagnetsBuilt_) return;
  jointsAndMagnetsBuilt_ = true;
  sortedInstances_.reserve(level_.instances.size());
  for (const auto& slot : level_.instances) {
    Instance* instance = slot.get();
    if (!instance) continue;
    sortedInstances_.emplace_back(instance->name, instance);
    if (instance->mesh && instance->mesh->className() == "CMagnet") {
      const Value* group = instance->mesh->values.get();
      // One magnet can be listed under two names: master A and slave B put it in the lists of
      // both. Values that are missing or not strings add nothing.
      for (const char* role : {"MasterObject", "SlaveObject"}) {
        const Value* value = group ? group->find(role) : nullptr;
        if (value && value->kind == ValueKind::String) magnets_[value->text].push_back(instance);
      }
    }
  }
  // Sorting by name puts all names with a common prefix side by side, which instancesWithPrefix
  // relies on. Instances of equal name may end up in any order.
  std::sort(sortedInstances_.begin(), sortedInstances_.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
}

Instance* ObjectIndex::instance(const std::string& name) const {
  buildInstances();
  auto found = instances_.find(name);
  return found == instances_.end() ? nullptr : found->second;
}

Mesh* ObjectIndex::mesh(const std::string& name) const {
  buildMeshes();
  auto found = meshes_.find(name);
  return found == meshes_.end() ? nullptr : found->second;
}

void ObjectIndex::instancesWithPrefix(const std::string& prefix, std::vector<Instance*>& out) const {
  buildJointsAndMagnets();
  // Finds the first name not below the prefix and walks on while names begin with it. For $JA,
  // $JB1, $JB2, K and the prefix $JB, it starts at $JB1 and stops at K. Results are appended to
  // what `out` already holds, and an empty prefix matches every instance.
  const std::string_view key(prefix);
  auto at = std::lower_bound(sortedInstances_.begin(), sortedInstances_.end(), key,
                             [](const auto& entry, std::string_view wanted) { return entry.first < wanted; });
  for (; at != sortedInstances_.end() && at->first.substr(0, key.size()) == key; ++at) out.push_back(at->second);
}

const std::vector<Instance*>& ObjectIndex::magnetsOf(const std::string& objectName) const {
  // Gives names without magnets an empty list that outlives the call, since a reference is
  // returned. The map is filled only once, so references to its lists hold as long as the index
  // does.
  static const std::vector<Instance*> none;
  buildJointsAndMagnets();
  auto found = magnets_.find(objectName);
  return found == magnets_.end() ? none : found->second;
}
