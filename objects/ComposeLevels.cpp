// Composing levels: one level merged into another, and a value file's groups
// given to the meshes they name.
//
// In the level model an instance refers to its mesh by pointer, never by a
// position or a name; the file's section ids and value-table records are made
// again by the writer. So moving a mesh from one level to another, or putting
// one in another's place, needs only the instances that pointed at a replaced
// mesh to be pointed at its successor. Names inside values (a gun naming its
// muzzle flash, say) are text and are looked up again by whoever reads the
// result: after a merge they find the part's item where one replaced the
// base's.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/FileIO.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "objects/Objects.h"
#include "values/CopyValue.h"
#include "values/ValueFile.h"

namespace {

// Moves each filled slot of `from` into `into`: in place of the first item of
// its name that `into` held before (found through `index`, each replaced at
// most once), or at the end. `replaced` is called with the item put out of
// its place and the one taking it.
template <typename Item, typename Position, typename Replaced>
void MergeList(std::vector<std::unique_ptr<Item>>& into, std::vector<std::unique_ptr<Item>>& from,
               const Position& positionOf, const Replaced& replaced) {
  std::vector<bool> taken(into.size(), false);
  for (std::unique_ptr<Item>& item : from) {
    if (!item) continue;
    long at = positionOf(item->name);
    if (at >= 0 && !taken[size_t(at)]) {
      taken[size_t(at)] = true;
      std::unique_ptr<Item>& slot = into[size_t(at)];
      replaced(std::move(slot), *item);
      slot = std::move(item);
    } else {
      into.push_back(std::move(item));
    }
  }
  from.clear();
}

}  // namespace

void MergeLevels(Level& base, Level& part, std::vector<LevelEditNote>& notes) {
  const LevelIndex index(base);
  // The replaced meshes are kept until every instance has been pointed away
  // from them, so that no address is reused while it is still a key.
  std::vector<std::unique_ptr<Mesh>> retired;
  std::unordered_map<const Mesh*, Mesh*> successor;
  MergeList(
      base.meshes, part.meshes, [&](const std::string& name) { return index.meshPosition(name); },
      [&](std::unique_ptr<Mesh> old, Mesh& replacement) {
        notes.push_back({LevelEditNote::MeshReplaced, replacement.name});
        successor.emplace(old.get(), &replacement);
        retired.push_back(std::move(old));
      });
  if (!successor.empty())
    for (const std::unique_ptr<Instance>& instance : base.instances) {
      if (!instance) continue;
      auto found = successor.find(instance->mesh);
      if (found != successor.end()) instance->mesh = found->second;
    }
  MergeList(
      base.instances, part.instances, [&](const std::string& name) { return index.instancePosition(name); },
      [&](std::unique_ptr<Instance>, Instance& replacement) {
        notes.push_back({LevelEditNote::InstanceReplaced, replacement.name});
      });
  part.Clear();
}

Status ApplyValueFile(Level& level, const std::string& path, std::vector<LevelEditNote>& notes) {
  ValueSet set;
  if (Status s = ReadValueFile(path, set); !s) return s;

  // The last group of each name is the one applied.
  std::unordered_map<std::string, size_t> lastOfName;
  for (size_t i = 0; i < set.size(); ++i) {
    const Value& value = *set[i];
    if (value.kind != ValueKind::Group) {
      notes.push_back({LevelEditNote::ValueOutsideGroup, value.name});
      continue;
    }
    auto [slot, first] = lastOfName.emplace(value.name, i);
    if (!first) {
      notes.push_back({LevelEditNote::GroupGivenAgain, value.name});
      slot->second = i;
    }
  }

  std::unordered_map<std::string, std::vector<Mesh*>> meshesOfName;
  for (const std::unique_ptr<Mesh>& mesh : level.meshes)
    if (mesh) meshesOfName[mesh->name].push_back(mesh.get());
  std::unordered_set<const Mesh*> placed;
  for (const std::unique_ptr<Instance>& instance : level.instances)
    if (instance) placed.insert(instance->mesh);

  for (size_t i = 0; i < set.size(); ++i) {
    std::unique_ptr<Value>& group = set[i];
    if (group->kind != ValueKind::Group || lastOfName[group->name] != i) continue;
    auto found = meshesOfName.find(group->name);
    if (found == meshesOfName.end()) {
      notes.push_back({LevelEditNote::GroupNamesNoMesh, group->name});
      continue;
    }
    const std::vector<Mesh*>& meshes = found->second;
    bool anyPlaced = false;
    for (size_t k = meshes.size(); k-- > 0;) {
      anyPlaced = anyPlaced || placed.count(meshes[k]) != 0;
      meshes[k]->values = k == 0 ? std::move(group) : CopyValue(*group);
    }
    if (!anyPlaced) notes.push_back({LevelEditNote::GroupOfUnplacedMesh, meshes.front()->name});
  }
  return Status();
}
