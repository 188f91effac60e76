// The verification driver: the fixed order of the phases, the presence and
// name checks of the level's files, and the by-name entry.

#include <cstdio>
#include <cstring>

#include "core/Platform.h"
#include "level/LevelFile.h"
#include "verify/Verifier.h"
#include "verify/internal/VerifierState.h"

namespace {

// A file is present when it opens for reading. A folder is not a file, even
// where the C library lets one be opened.
bool OpensForReading(const std::string& path) {
  if (KindOfPath(path) == PathKind::kDirectory) return false;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  std::fclose(file);
  return true;
}

// The presence of the given files; false when the run must end (no GRF).
bool CheckFilesPresent(VerifierState& state, const LevelPaths& paths) {
  if (!paths.scn.empty() && !OpensForReading(paths.scn))
    VERIFIER_SAY(state, "ERROR: SCN not found at \"%s\"\n", paths.scn.c_str());
  if (!paths.grf.empty() && !OpensForReading(paths.grf)) {
    VERIFIER_SAY(state, "ERROR: GRF not found at \"%s\"\n", paths.grf.c_str());
    return false;
  }
  if (!paths.pid.empty() && !OpensForReading(paths.pid))
    VERIFIER_SAY(state, "ERROR: PID not found at \"%s\"\n", paths.pid.c_str());
  if (!paths.swp.empty() && !OpensForReading(paths.swp))
    VERIFIER_SAY(state, "ERROR: SWP not found at \"%s\"\n", paths.swp.c_str());
  return true;
}

// The stems of the GRF, SWP and PID paths against the level name.
void CheckNamesMatch(VerifierState& state, const LevelPaths& paths) {
  std::string swpStem = LevelBaseName(paths.swp);
  bool match = LevelBaseName(paths.grf) == paths.name && (swpStem.empty() || swpStem == paths.name) &&
               LevelBaseName(paths.pid) == paths.name;
  if (!match) VERIFIER_SAY(state, "ERROR: GRF, PID and SWP names don't match.\n");
}

// Builds the run's tables over the level's lists.
void IndexLevel(VerifierState& state, const Level& level) {
  state.instanceNames.reset(level.instances.size());
  for (const auto& instance : level.instances)
    if (instance) state.instanceNames.add(instance->name);
  state.meshNames.reset(level.meshes.size());
  state.meshCopies.reset(level.meshes.size());
  for (const auto& mesh : level.meshes) {
    if (!mesh) continue;
    state.meshNames.add(mesh->name);
    state.meshCopies.add(mesh.get());
  }
  state.used.reset(level.meshes.size());
}

// The value phase's PID: loaded from the path into the state, or none.
void LoadPid(VerifierState& state, const LevelPaths& paths) {
  state.pid.reset();
  state.pidKeys.clear();
  auto directory = std::make_unique<TextureDirectory>();
  if (paths.pid.empty() || !directory->Load(paths.pid)) return;
  for (const PidEntry& entry : directory->entries) state.pidKeys.insert(entry.textureKey);
  state.pid = std::move(directory);
  state.levelName = paths.name;
}

// The value phase: references, then class rules, then class counts.
void CheckValues(VerifierState& state, const Level& level, const UsedMeshSet& used, const LevelPaths& paths) {
  for (const Mesh* mesh : used.inOrder())
    if (mesh->values) CheckValueReferences(state, level, mesh->values.get(), std::string());
  state.skyCount = 0;
  state.terrainPlacementCount = 0;
  state.playerCount = 0;
  LoadPid(state, paths);
  for (const Mesh* mesh : used.inOrder())
    if (mesh->values) CheckClassRules(state, mesh->values.get());
  PrintClassCounts(state);
}

// Lets go of everything the run held.
void EndRun(VerifierState& state) {
  state.pid.reset();
  state.pidKeys.clear();
  state.level = nullptr;
  state.instanceNames.clear();
  state.meshNames.clear();
  state.meshCopies.clear();
  state.used.clear();
}

}  // namespace

void CountVerifierMessage(VerifierState& state, const char* format, ...) {
  if (std::strncmp(format, "ERROR:", 6) == 0) ++state.counts.errors;
  else if (std::strncmp(format, "WARNING:", 8) == 0) ++state.counts.warnings;
}

VerifyCounts VerifyLevel(const Level& level, const LevelPaths& paths, MessageSink& say, const VerifyOptions& options) {
  VerifierState state;
  state.ignoredTextures = options.ignoredTextures;
  state.say = &say;
  state.level = &level;
  state.counts = VerifyCounts();

  VERIFIER_SAY(state, "\nVerifying level...\n");
  VERIFIER_SAY(state, "    Name: \"%s\"\n", paths.name.c_str());
  VERIFIER_SAY(state, "    SCN: \"%s\"\n", paths.scn.c_str());
  VERIFIER_SAY(state, "    GRF: \"%s\"\n", paths.grf.c_str());
  VERIFIER_SAY(state, "    PID: \"%s\"\n", paths.pid.c_str());
  VERIFIER_SAY(state, "    SWP: \"%s\"\n", paths.swp.c_str());
  VERIFIER_SAY(state, "    SPZ: \"%s\"\n", paths.spz.c_str());

  if (!CheckFilesPresent(state, paths)) {
    EndRun(state);
    return state.counts;
  }
  CheckNamesMatch(state, paths);
  IndexLevel(state, level);
  UsedMeshSet& used = state.used;
  VERIFIER_SAY(state, "  Verifying instances...\n");
  CheckInstances(state, level, used);
  VERIFIER_SAY(state, "  Verifying meshes...\n");
  CheckMeshes(state, level, used);
  VERIFIER_SAY(state, "  Verifying values...\n");
  CheckValues(state, level, used, paths);
  if (state.pid) {
    VERIFIER_SAY(state, "  Verifying PID...\n");
    CheckPid(state, level);
  }
  if (!paths.swp.empty()) {
    VERIFIER_SAY(state, "  Verifying SWP and SPZ...\n");
    CheckSwpAndSpz(state, paths);
  }
  VERIFIER_SAY(state, "Finished verification.\n");
  EndRun(state);
  return state.counts;
}

VerifyCounts VerifyLevelInFolder(const std::string& levelName, MessageSink& say, const VerifyOptions& options) {
  LevelPaths paths;
  paths.name = levelName;
  paths.grf = options.dataFolder + levelName + ".grf";
  paths.pid = options.dataFolder + levelName + "-130.pid";
  auto level = std::make_unique<Level>();
  ReadLevel(paths.grf, *level, say).ignore();  // what could be read is verified
  return VerifyLevel(*level, paths, say, options);
}
