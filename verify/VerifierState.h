// The verifier's state for one run and the checks of its phases.
//
// The state is process-wide, as the verifier keeps it between its phases; one
// run at a time. The look-ups by name that the checks make many times go
// through indexes built once per run (first match in list order is kept).
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "level/Level.h"
#include "textures/TextureDirectory.h"
#include "values/Value.h"
#include "verify/RunIndex.h"
#include "verify/Verifier.h"

// The meshes referenced by at least one instance, each once, in the order the
// instance phase first met them. Its tables are kept from run to run.
class UsedMeshSet {
 public:
  void reset(size_t expected) {
    members_.reset(expected);
    order_.clear();
  }
  void add(const Mesh* mesh) {
    if (members_.add(mesh) == 0) order_.push_back(mesh);
  }
  [[nodiscard]] bool contains(const Mesh* mesh) const { return members_.count(mesh) != 0; }
  const std::vector<const Mesh*>& inOrder() const { return order_; }
  void clear() {
    members_.clear();
    order_.clear();
  }

 private:
  std::vector<const Mesh*> order_;
  PointerCounts members_;
};

struct VerifierState {
  MessagePrinter printer = nullptr;
  VerifyCounts counts;  // the run's errors and warnings so far
  const Level* level = nullptr;
  // The PID loaded for the run, or none, and the keys of its entries.
  std::unique_ptr<TextureDirectory> pid;
  std::unordered_set<uint32_t> pidKeys;
  std::string levelName;
  int skyCount = 0;
  int terrainPlacementCount = 0;
  int playerCount = 0;
  std::set<std::string> ignoredTextures;
  // The run's tables: the level's instance and mesh names, how often each
  // mesh is in the mesh list, the used meshes.
  NameIndex instanceNames;
  NameIndex meshNames;
  PointerCounts meshCopies;
  UsedMeshSet used;
};

VerifierState& Verifier();


// Counts a message of the run by the start of its format: "ERROR:" an
// error, "WARNING:" a warning.
void CountVerifierMessage(const char* format, ...);

// Checks the format and arguments of a message at compile time; prints nothing.
inline int CheckedFormat(const char*, ...) __attribute__((format(printf, 1, 2)));
inline int CheckedFormat(const char*, ...) { return 0; }

// Prints one message through the run's printer. Level data is always passed
// as an argument, never as the format.
#define VERIFIER_SAY(...) \
  ((void)CheckedFormat(__VA_ARGS__), CountVerifierMessage(__VA_ARGS__), (void)Verifier().printer(__VA_ARGS__))

// The class of a value group: the text of its "Class" value when that is a
// string, else "".
std::string ClassOf(const Value* group);
// The 32-bit content of the group's float "Diffuse", or the bits of 1.0.
uint32_t DiffuseBits(const Value* group);

[[nodiscard]] bool LevelHasInstanceNamed(const std::string& name);
[[nodiscard]] bool LevelHasMeshNamed(const std::string& name);

// The instance and mesh phases.
void CheckInstances(const Level& level, UsedMeshSet& used);
void CheckMeshes(const Level& level, const UsedMeshSet& used);
void CheckMeshGeometry(const Mesh& mesh);

// The value phase: references and the rules of each class.
struct ValueRule {
  const char* name;         // the value name, or for an indexed rule its printf pattern
  const char* scanPattern;  // the scanf pattern that recognises an indexed name
  bool indexed;
  int minCount;
  int maxCount;
  int refKind;              // 1 a mesh, 4 a file (no check), 8 a texture in the PID
};

void CheckValueReferences(const Level& level, const Value* group, const std::string& prefix);
void CheckClassRules(const Value* group);
void ApplyValueRule(const Value* group, const std::string& className, const ValueRule& rule);
void ApplyValueRules(const Value* group, const std::string& className, const std::vector<const ValueRule*>& rules);
void CheckRuleValue(const Value* group, const Value* value, const std::string& className, const ValueRule& rule);
void PrintClassCounts();

// The PID phase and the SWP and SPZ phase.
void CheckPid(const Level& level);
void CheckSwpAndSpz(const LevelPaths& paths);
