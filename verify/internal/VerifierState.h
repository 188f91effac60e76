// The verifier's state for one run and the checks of its phases.
//
// Each run makes its own state and hands it to its phases. The look-ups by name that the checks make many times go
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
#include "verify/internal/RunIndex.h"
#include "verify/Verifier.h"

// The meshes referenced by at least one instance, each once, in the order the
// instance phase first met them.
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
  MessageSink* say = nullptr;  // where the run's messages go (kOutput)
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



// Counts a message of the run by the start of its format: "ERROR:" an
// error, "WARNING:" a warning.
void CountVerifierMessage(VerifierState& state, const char* format, ...);

// Checks the format and arguments of a message at compile time; prints nothing.
inline int CheckedFormat(const char*, ...) __attribute__((format(printf, 1, 2)));
inline int CheckedFormat(const char*, ...) { return 0; }

// Says one message of the run on its sink's kOutput channel. Level data is
// always passed as an argument, never as the format.
#define VERIFIER_SAY(state, ...) \
  ((void)CheckedFormat(__VA_ARGS__), CountVerifierMessage(state, __VA_ARGS__), (state).say->Output(__VA_ARGS__))

[[nodiscard]] bool LevelHasInstanceNamed(VerifierState& state, const std::string& name);
[[nodiscard]] bool LevelHasMeshNamed(VerifierState& state, const std::string& name);

// The instance and mesh phases.
void CheckInstances(VerifierState& state, const Level& level, UsedMeshSet& used);
void CheckMeshes(VerifierState& state, const Level& level, const UsedMeshSet& used);
void CheckMeshGeometry(VerifierState& state, const Mesh& mesh);

// The value phase: references and the rules of each class.
struct ValueRule {
  const char* name;         // the value name, or for an indexed rule its printf pattern
  const char* scanPattern;  // the scanf pattern that recognises an indexed name
  bool indexed;
  int minCount;
  int maxCount;
  int refKind;              // 1 a mesh, 4 a file (no check), 8 a texture in the PID
};

void CheckValueReferences(VerifierState& state, const Level& level, const Value* group, const std::string& prefix);
void CheckClassRules(VerifierState& state, const Value* group);
void ApplyValueRule(VerifierState& state, const Value* group, const std::string& className, const ValueRule& rule);
void ApplyValueRules(VerifierState& state, const Value* group, const std::string& className, const std::vector<const ValueRule*>& rules);
void CheckRuleValue(VerifierState& state, const Value* group, const Value* value, const std::string& className, const ValueRule& rule);
void PrintClassCounts(VerifierState& state);

// The PID phase and the SWP and SPZ phase.
void CheckPid(VerifierState& state, const Level& level);
void CheckSwpAndSpz(VerifierState& state, const LevelPaths& paths);
