// The objects a level needs to start, with everything they depend on.
#include <cstdio>

#include "objects/Objects.h"

namespace {

bool StartsTheLevel(const Instance& instance) {
  if (!instance.mesh) return false;
  const std::string cls = instance.mesh->className();
  return cls == "CSky" || cls == "Player" || cls == "TerrainPlacement" || cls == "CStartTrigger" ||
         instance.mesh->name == "TrnObjA_JungleBase-00";
}

// Anim00, Anim01, ... until a name of which nothing was removed.
void RemoveAnimations(Value* group) {
  if (!HasValue(group, "Anim00", ValueKind::String)) return;
  char name[32];
  for (int i = 0;; ++i) {
    std::snprintf(name, sizeof name, "Anim%02d", i);
    if (!RemoveValues(group, name)) break;
  }
}

}  // namespace

void SelectMiniLevel(Level& dest, Level& src) {
  const ObjectIndex index(src);
  InstanceSet selected;
  for (const auto& slot : src.instances) {
    Instance* instance = slot.get();
    if (!instance) continue;
    const bool keep = StartsTheLevel(*instance);
    if (instance->mesh) RemoveAnimations(instance->mesh->values.get());
    if (keep) {
      selected.insert(instance);
      CollectInstanceDependants(selected, index, instance);
    }
  }
  // Added in the source's order, so the written level is the same every run.
  ObjectMover mover(dest, src);
  for (const auto& slot : src.instances) {
    Instance* instance = slot.get();
    if (!instance || !selected.count(instance)) continue;
    if (instance->name == "Trig_Start-00" && instance->mesh) {
      instance->mesh->format = MeshFormatWedged;
      instance->mesh->rawGeometry.clear();
    }
    mover.add(instance);
  }
  mover.finish();
  src.Clear();
}
