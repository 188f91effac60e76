// The value phase: the value groups of the used meshes against the game engine's
// conventions: references to instances, meshes and PID textures, the values
// each class must carry, and the classes a level needs exactly one of.
#include <cstring>

#include "sound/SoundId.h"
#include "core/Endian.h"
#include "verify/internal/NameMatching.h"
#include "verify/internal/VerifierState.h"

namespace {

constexpr int kRefMesh = 1;
// CheckRuleValue looks nothing up for this kind; such a value is only counted and required to be a
// string.
constexpr int kRefFile = 4;
constexpr int kRefTexture = 8;
// Serves as "no upper limit"; it only has to exceed the number of children a group really has.
constexpr int kUnbounded = 9999999;

// The fixed rule table, in its order.
const ValueRule kAnimRule = {"Anim%02d", "Anim%d", true, 0, kUnbounded, kRefTexture};
const ValueRule kDetailShadowRule = {"DetailShadow", "DetailShadow", false, 0, 1, kRefMesh};
const ValueRule kFileRule = {"File", "File", false, 1, 1, kRefFile};
const ValueRule kHeadRule = {"Head", "Head", false, 1, 1, kRefMesh};
const ValueRule kTailRule = {"Tail", "Tail", false, 1, 1, kRefMesh};
const ValueRule kBodyRule = {"Body", "Body", false, 1, 1, kRefMesh};
const ValueRule kMeshRule = {"Mesh", "Mesh", false, 0, 1, kRefMesh};
const ValueRule kPhysicsRule = {"Physics", "Physics", false, 0, 1, kRefMesh};
const ValueRule kFootRule = {"Foot", "Foot", false, 1, 1, kRefMesh};
const ValueRule kHandRule = {"Hand", "Hand", false, 1, 1, kRefMesh};
// Exactly 13 values must match, but their numbers are not compared, so a repeated number counts
// again. The first spelling appears in messages, the second is matched against names, so both "A1"
// and "A01" fit.
const ValueRule kJointRule = {"A%02d", "A%d", true, 13, 13, kRefMesh};
const ValueRule kDetailRule = {"Detail%d", "Detail%d", true, 0, kUnbounded, kRefMesh};

// Which counter a class adds to.
enum class ClassCounter { None, Sky, TerrainPlacement, Player };

// Ties a class name to the counter it raises and the rules its groups must meet. The rule pointers
// refer to the constants above, which live as long as the program.
struct ClassRules {
  const char* className;
  ClassCounter counter;
  std::vector<const ValueRule*> rules;
};

// The rules by class, in the order they are applied.
const std::vector<ClassRules>& RulesByClass() {
  // Built on the first call. The entries with empty rule lists are still needed: CSky must be
  // found to be counted, and the "Height" check for CTerrainObj runs only after a match.
  static const std::vector<ClassRules> table = {
      {"TerrainPlacement", ClassCounter::TerrainPlacement, {&kFileRule}},
      {"CInstance", ClassCounter::None, {&kAnimRule, &kDetailRule}},
      {"CAnimal", ClassCounter::None, {&kBodyRule, &kDetailShadowRule, &kHeadRule, &kMeshRule, &kPhysicsRule, &kTailRule}},
      {"Player", ClassCounter::Player, {&kJointRule, &kAnimRule, &kBodyRule, &kFootRule, &kHandRule}},
      {"CSky", ClassCounter::Sky, {}},
      {"CTerrainObj", ClassCounter::None, {}},
  };
  return table;
}

// Names that never refer to anything.
const char* const kNonReferencePrefixes[] = {
    "Anim", "Class", "EmptyClipSample", "File", "LevelName", "OverlayText", "RingSample", "Sample", "SoundMaterial",
    "Type",
};

// Only the beginning is compared, with case, so "Anim" also covers "Anim01" and "Type" covers
// "TypeName".
bool BeginsWithNonReferencePrefix(const std::string& name) {
  for (const char* prefix : kNonReferencePrefixes)
    if (name.compare(0, std::strlen(prefix), prefix) == 0) return true;
  return false;
}

// The separators of a reference list by value name; false when the value is
// not to be checked at all.
bool SeparatorsFor(const Value* group, const std::string& name, std::string& separators) {
  // Left empty, the separators make SplitReferenceTokens treat the whole text as one name, spaces
  // included.
  separators.clear();
  if (name == "Element1") {
    // The sound material entry in the same group decides whether the element is checked; Element2
    // depends on its own entry in the same way.
    if (HasBoolValue(group, "SoundMaterial1", 1)) return false;
    separators = "+";
  } else if (name == "Element2") {
    if (HasBoolValue(group, "SoundMaterial2", 1)) return false;
    separators = "+";
  } else if (name == "FireExpression") {
    // Operators and spaces all separate, so "@Door1 & !Door2" gives "Door1" and "Door2".
    separators = "@!&| ";
  } else if (name == "TriggerActivate") {
    separators = "+";
  }
  return true;
}

// Under these names "Player" is accepted without an instance of that name; under other names it is
// looked up like the rest.
bool NamesPlayerAsTarget(const Value& value) {
  if (value.text != "Player") return false;
  return value.name == "Target" || value.name == "ObjectName" || value.name == "StayNearTarget" ||
         value.name == "Emitter";
}

bool MatchesRule(const Value& value, const ValueRule& rule) {
  if (rule.indexed) return ScanPatternReadsInteger(rule.scanPattern, value.name);
  return value.name == rule.name;
}

}  // namespace

// A missing group, a missing "Class" and one that is not a string all give an empty name, which
// callers take as having no class.
std::string ClassOf(const Value* group) {
  if (!group) return std::string();
  const Value* value = group->find("Class");
  if (!value || value->kind != ValueKind::String) return std::string();
  return value->text;
}

// The bits go into the texture key made by NameValueId, for mesh materials as well as for
// animation textures. A group without a float "Diffuse" counts as 1.0, so both kinds of lookup use
// the same default.
uint32_t DiffuseBits(const Value* group) {
  const Value* value = group ? group->find("Diffuse") : nullptr;
  if (value && value->kind == ValueKind::Float) return value->scalarBits();
  return FloatBits(1.0f);
}

bool LevelHasInstanceNamed(VerifierState& state, const std::string& name) { return state.instanceNames.contains(name); }
bool LevelHasMeshNamed(VerifierState& state, const std::string& name) { return state.meshNames.contains(name); }

// Walks the group and its subgroups, passing the path down for the messages: prefix "Gate" and
// group "Trigger" give "Gate.Trigger". state.instanceNames must be filled before the call, or each
// name looked up is reported missing.
void CheckValueReferences(VerifierState& state, const Level& level, const Value* group, const std::string& prefix) {
  if (!group || group->kind != ValueKind::Group) return;
  const std::string path = prefix.empty() ? group->name : prefix + "." + group->name;
  // The names this group may look up, fetched ahead.
  const NameIndex& instances = state.instanceNames;
  // Lists are fetched by their whole text, so the hint helps only values that hold a single name;
  // the result is the same either way.
  for (const auto& child : group->children)
    if (child->kind == ValueKind::String && !child->text.empty()) instances.prefetch(child->text);
  for (const auto& child : group->children) {
    const Value& value = *child;
    if (value.kind == ValueKind::Group) {
      CheckValueReferences(state, level, &value, path);
      continue;
    }
    if (value.kind != ValueKind::String) continue;
    if (NamesPlayerAsTarget(value)) continue;
    // Numbered names such as "A1" are references only in some groups, and the class of the group
    // directly around the value decides. "Anim1" does not match here, as no number follows its
    // "A"; the prefix test below drops it.
    if (ScanPatternReadsInteger("A%d", value.name)) {
      const std::string className = ClassOf(group);
      bool checked = !className.empty() && className != "CParticles" && className != "AI Command" &&
                     !HasIntValue(group, "ActionType", 1);
      if (!checked) continue;
    }
    if (BeginsWithNonReferencePrefix(value.name)) continue;
    std::string separators;
    if (!SeparatorsFor(group, value.name, separators)) continue;
    // There is one warning for each missing token, but it prints the whole text: "a+b" with both
    // missing gives the same line twice.
    for (const std::string& token : SplitReferenceTokens(value.text, separators))
      if (!LevelHasInstanceNamed(state, token))
        VERIFIER_SAY(state, "WARNING: Missing instance \"%s\", used in \"%s\", value %s\n", value.text.c_str(),
                     path.c_str(), value.name.c_str());
  }
}

// Looks at this group alone, not at its subgroups. Each call raises the class counter again, so a
// group must be passed once only for PrintClassCounts to be right.
void CheckClassRules(VerifierState& state, const Value* group) {
  if (!HasValue(group, "Class", 0)) return;
  const std::string className = ClassOf(group);
  for (const ClassRules& entry : RulesByClass()) {
    if (className != entry.className) continue;
    switch (entry.counter) {
      case ClassCounter::Sky: ++state.skyCount; break;
      case ClassCounter::TerrainPlacement: ++state.terrainPlacementCount; break;
      case ClassCounter::Player: ++state.playerCount; break;
      case ClassCounter::None: break;
    }
    // Runs for classes without rules too, where it does nothing beyond the prefetch.
    ApplyValueRules(state, group, className, entry.rules);
    if (className == "CTerrainObj" && !HasValue(group, "Height", ValueKind::Int))
      VERIFIER_SAY(state, "WARNING: CTerrainObj \"%s\" must contain a \"int Height\" value or it will may not be rendered.\n",
                   group->name.c_str());
    // Each class name occurs once in the table, so the search can stop at the first match.
    return;
  }
}

// The prefetch goes through the children once for all rules, since every rule then walks the same
// children again.
void ApplyValueRules(VerifierState& state, const Value* group, const std::string& className, const std::vector<const ValueRule*>& rules) {
  // The names this group may look up, fetched ahead.
  const NameIndex& meshes = state.meshNames;
  for (const auto& child : group->children)
    if (child->kind == ValueKind::String && !child->text.empty()) meshes.prefetch(child->text);
  for (const ValueRule* rule : rules) ApplyValueRule(state, group, className, *rule);
}

// Checks each matching value first, then judges how many there were, so messages about single
// values come before the one about their number.
void ApplyValueRule(VerifierState& state, const Value* group, const std::string& className, const ValueRule& rule) {
  int count = 0;
  for (const auto& child : group->children) {
    if (!MatchesRule(*child, rule)) continue;
    // Values of the wrong type count as well: an int "Foot" gives a type error but is not also
    // reported as absent.
    ++count;
    CheckRuleValue(state, group, child.get(), className, rule);
  }
  const char* cls = className.c_str();
  const char* groupName = group->name.c_str();
  // Equal limits have their own wording, and too few and too many read alike: 12 or 14 joints both
  // report "exactly 13 times".
  if (rule.minCount == rule.maxCount) {
    if (count == rule.minCount) return;
    if (rule.minCount == 1)
      VERIFIER_SAY(state, "ERROR: Value '%s' must occur at exactly once in %s \"%s\".\n", rule.name, cls, groupName);
    else
      VERIFIER_SAY(state, "ERROR: Value '%s' must occur at exactly %d times in %s \"%s\".\n", rule.name, rule.minCount, cls,
                   groupName);
  } else if (count < rule.minCount) {
    if (rule.minCount == 1)
      VERIFIER_SAY(state, "ERROR: Value '%s' must occur at least once in %s \"%s\".\n", rule.name, cls, groupName);
    else
      VERIFIER_SAY(state, "ERROR: Value '%s' must occur at least %d times in %s \"%s\".\n", rule.name, rule.minCount, cls,
                   groupName);
  } else if (count > rule.maxCount) {
    if (rule.maxCount == 1)
      VERIFIER_SAY(state, "WARNING: Value '%s' can occur at most once in %s \"%s\".\n", rule.name, cls, groupName);
    else
      VERIFIER_SAY(state, "WARNING: Value '%s' can occur at most %d times in %s \"%s\".\n", rule.name, rule.maxCount, cls,
                   groupName);
  }
}

void CheckRuleValue(VerifierState& state, const Value* group, const Value* value, const std::string& className, const ValueRule& rule) {
  const char* cls = className.c_str();
  const char* groupName = group->name.c_str();
  // Only a string can name something, so the lookup is skipped after this error.
  if (value->kind != ValueKind::String) {
    VERIFIER_SAY(state, "ERROR: Unexpected type for value '%s' in %s \"%s\"\n", value->name.c_str(), cls, groupName);
    return;
  }
  const std::string& text = value->text;
  if (rule.refKind == kRefMesh) {
    if (!LevelHasMeshNamed(state, text))
      VERIFIER_SAY(state, "ERROR: Missing mesh \"%s\", used in %s \"%s\", value %s\n", text.c_str(), cls, groupName,
                   value->name.c_str());
  } else if (rule.refKind == kRefTexture) {
    // Without a PID nothing can be proved missing, so this is a note and not an error, repeated
    // for each such value.
    if (!state.pid) {
      VERIFIER_SAY(state, "NOTE: No PID, couldn't check if texture \"%s\" exists, used in %s \"%s\", value %s\n",
                   text.c_str(), cls, groupName, value->name.c_str());
      return;
    }
    // Rule values give a bare file name, while the key is made from the full path: with levelName
    // "cave", "run.bmp" becomes "Map\cave\run.bmp". The spelling must agree with the one used for
    // the keys in state.pidKeys, or a present texture is reported missing.
    const std::string path = "Map\\" + state.levelName + "\\" + text;
    uint32_t key = NameValueId(DiffuseBits(group), path, std::string());
    if (state.pidKeys.count(key) == 0)
      VERIFIER_SAY(state, "ERROR: PID is missing texture \"%s\", used in %s \"%s\", value %s\n", path.c_str(), cls,
                   groupName, value->name.c_str());
  }
}

// Call this after CheckClassRules has seen all the groups, since it only reads the counters. A
// missing class is an error for all three, but more than one CSky is just a note where the other
// two give a warning.
void PrintClassCounts(VerifierState& state) {
  if (state.skyCount == 0) VERIFIER_SAY(state, "ERROR: No class CSky found\n");
  else if (state.skyCount > 1) VERIFIER_SAY(state, "NOTE: Multiple classes CSky found\n");
  if (state.terrainPlacementCount == 0) VERIFIER_SAY(state, "ERROR: No class TerrainPlacement found\n");
  else if (state.terrainPlacementCount > 1) VERIFIER_SAY(state, "WARNING: Multiple classes TerrainPlacement found\n");
  if (state.playerCount == 0) VERIFIER_SAY(state, "ERROR: No class Player found\n");
  else if (state.playerCount > 1) VERIFIER_SAY(state, "WARNING: Multiple classes Player found\n");
}
