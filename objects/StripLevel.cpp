// Removing the objects a stripped level does without.
#include <cstdio>
#include <cstring>

#include "objects/Objects.h"

namespace {

// A text shorter than the prefix compares unequal, so it gives false rather than an error.
bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

enum class NameRule { Keep, Remove, Undecided };

// "$Kesa_Gun1-05" is kept by its first 12 characters, while "$Kesa_Gun2-00" matches no prefix here
// and comes back Undecided, leaving the choice to the mesh's values and class.
NameRule RuleByName(const std::string& name) {
  if (StartsWith(name, "$JKesa")) return NameRule::Keep;
  if (StartsWith(name, "$Kesa") && !StartsWith(name, "$Kesa_")) return NameRule::Keep;
  // The first 12 characters of the player's gun, "$Kesa_Gun1-0".
  if (name.substr(0, 12) == std::string("$Kesa_Gun1-00").substr(0, 12)) return NameRule::Keep;
  if (StartsWith(name, "Kesa")) return NameRule::Keep;
  for (const char* prefix : {"$J$Rap", "$JRap", "$Rap", "Vocal", "Raptor"})
    if (StartsWith(name, prefix)) return NameRule::Remove;
  return NameRule::Undecided;
}

bool IsStrippedClass(const std::string& cls) {
  for (const char* stripped : {"CTerrainObj", "CMagnet", "CGun", "CMuzzleFlash", "CLocationTrigger",
                               "CCollisionTrigger", "CParticles", "CEntityWater", "Teleport", "CStartTrigger"})
    if (cls == stripped) return true;
  return false;
}

// The player carries the gun in every slot and no animations.
void ArmPlayer(Value& group) {
  char name[32];
  for (int i = 0; i <= 12; ++i) {
    std::snprintf(name, sizeof name, "A%02d", i);
    SetStringValue(group, name, "$Kesa_Gun1-00");
  }
  // Each of Anim00 to Anim10 is tried whatever the earlier calls found, so a gap in the numbering
  // does not end the removal.
  for (int i = 0; i <= 10; ++i) {
    std::snprintf(name, sizeof name, "Anim%02d", i);
    RemoveValues(&group, name);
  }
}

}  // namespace

// Marks meshes first and removes them together at the end, so level.meshes does not change while
// the loop walks it.
void StripLevel(Level& level) {
  const ObjectIndex index(level);
  MeshSet doomed;
  if (Mesh* teleport = index.mesh("TeleportRaptorDest")) doomed.insert(teleport);
  for (const auto& owned : level.meshes) {
    Mesh* mesh = owned.get();
    if (!mesh) continue;
    const std::string cls = mesh->className();
    // Comes before the name rule, whose Keep and Remove both leave the iteration early.
    if (cls == "Player" && mesh->values) ArmPlayer(*mesh->values);
    const NameRule rule = RuleByName(mesh->name);
    if (rule == NameRule::Keep) continue;
    if (rule == NameRule::Remove) {
      doomed.insert(mesh);
      continue;
    }
    const Value* group = mesh->values.get();
    if (!group) continue;
    // Tested ahead of the class, so a curved mesh goes even when its class is not a stripped one.
    if (HasBoolValue(group, "Curved", 1)) {
      doomed.insert(mesh);
      continue;
    }
    if (cls.empty() || !IsStrippedClass(cls)) continue;
    if (cls == "CTerrainObj" && HasIntValue(group, "Height", 1)) continue;
    doomed.insert(mesh);
    if (cls == "CGun") CollectMeshReferences(doomed, index, mesh);
  }
  RemoveMeshesFromLevel(level, doomed);
}
