// The verification driver: the fixed order of the phases, the presence and
// name checks of the level's files, and the by-name entry.

#include <cstdio>
#include <cstring>

#include "core/DebugTrace.h"
#include "core/Platform.h"
#include "level/LevelFile.h"
#include "verify/Verifier.h"
#include "verify/VerifierState.h"

namespace {

std::string g_dataFolder;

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
bool CheckFilesPresent(const LevelPaths& paths) {
  if (!paths.scn.empty() && !OpensForReading(paths.scn))
    VERIFIER_SAY("ERROR: SCN not found at \"%s\"\n", paths.scn.c_str());
  if (!paths.grf.empty() && !OpensForReading(paths.grf)) {
    VERIFIER_SAY("ERROR: GRF not found at \"%s\"\n", paths.grf.c_str());
    return false;
  }
  if (!paths.pid.empty() && !OpensForReading(paths.pid))
    VERIFIER_SAY("ERROR: PID not found at \"%s\"\n", paths.pid.c_str());
  if (!paths.swp.empty() && !OpensForReading(paths.swp))
    VERIFIER_SAY("ERROR: SWP not found at \"%s\"\n", paths.swp.c_str());
  return true;
}

// The stems of the GRF, SWP and PID paths against the level name.
void CheckNamesMatch(const LevelPaths& paths) {
  std::string swpStem = LevelBaseName(paths.swp);
  bool match = LevelBaseName(paths.grf) == paths.name && (swpStem.empty() || swpStem == paths.name) &&
               LevelBaseName(paths.pid) == paths.name;
  if (!match) VERIFIER_SAY("ERROR: GRF, PID and SWP names don't match.\n");
}

// Builds the run's tables over the level's lists.
void IndexLevel(const Level& level) {
  VerifierState& state = Verifier();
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
void LoadPid(const LevelPaths& paths) {
  VerifierState& state = Verifier();
  state.pid.reset();
  state.pidKeys.clear();
  auto directory = std::make_unique<TextureDirectory>();
  if (paths.pid.empty() || !directory->Load(paths.pid)) return;
  for (const PidEntry& entry : directory->entries) state.pidKeys.insert(entry.textureKey);
  state.pid = std::move(directory);
  state.levelName = paths.name;
}

// The value phase: references, then class rules, then class counts.
void CheckValues(const Level& level, const UsedMeshSet& used, const LevelPaths& paths) {
  VerifierState& state = Verifier();
  for (const Mesh* mesh : used.inOrder())
    if (mesh->values) CheckValueReferences(level, mesh->values.get(), std::string());
  state.skyCount = 0;
  state.terrainPlacementCount = 0;
  state.playerCount = 0;
  LoadPid(paths);
  for (const Mesh* mesh : used.inOrder())
    if (mesh->values) CheckClassRules(mesh->values.get());
  PrintClassCounts();
}

// Lets go of everything the run held but the settings that outlive it.
void EndRun() {
  VerifierState& state = Verifier();
  state.pid.reset();
  state.pidKeys.clear();
  state.level = nullptr;
  state.instanceNames.clear();
  state.meshNames.clear();
  state.meshCopies.clear();
  state.used.clear();
}

}  // namespace

VerifierState& Verifier() {
  static VerifierState state;
  return state;
}

void CountVerifierMessage(const char* format, ...) {
  if (std::strncmp(format, "ERROR:", 6) == 0) ++Verifier().counts.errors;
  else if (std::strncmp(format, "WARNING:", 8) == 0) ++Verifier().counts.warnings;
}

VerifyCounts VerifyLevel(const Level& level, const LevelPaths& paths, MessagePrinter printer) {
  VerifierState& state = Verifier();
  state.printer = printer ? printer : &DebugTrace;
  state.level = &level;
  state.counts = VerifyCounts();

  VERIFIER_SAY("\nVerifying level...\n");
  VERIFIER_SAY("    Name: \"%s\"\n", paths.name.c_str());
  VERIFIER_SAY("    SCN: \"%s\"\n", paths.scn.c_str());
  VERIFIER_SAY("    GRF: \"%s\"\n", paths.grf.c_str());
  VERIFIER_SAY("    PID: \"%s\"\n", paths.pid.c_str());
  VERIFIER_SAY("    SWP: \"%s\"\n", paths.swp.c_str());
  VERIFIER_SAY("    SPZ: \"%s\"\n", paths.spz.c_str());

  if (!CheckFilesPresent(paths)) {
    EndRun();
    return state.counts;
  }
  CheckNamesMatch(paths);
  IndexLevel(level);
  UsedMeshSet& used = state.used;
  VERIFIER_SAY("  Verifying instances...\n");
  CheckInstances(level, used);
  VERIFIER_SAY("  Verifying meshes...\n");
  CheckMeshes(level, used);
  VERIFIER_SAY("  Verifying values...\n");
  CheckValues(level, used, paths);
  if (state.pid) {
    VERIFIER_SAY("  Verifying PID...\n");
    CheckPid(level);
  }
  if (!paths.swp.empty()) {
    VERIFIER_SAY("  Verifying SWP and SPZ...\n");
    CheckSwpAndSpz(paths);
  }
  VERIFIER_SAY("Finished verification.\n");
  EndRun();
  return state.counts;
}

void SetIgnoredTextures(const std::set<std::string>& names) { Verifier().ignoredTextures = names; }

void SetVerifyDataFolder(const std::string& folder) { g_dataFolder = folder; }
const std::string& VerifyDataFolder() { return g_dataFolder; }

VerifyCounts VerifyLevelInFolder(const std::string& levelName) { return VerifyLevelInFolder(levelName, &DebugTrace); }

VerifyCounts VerifyLevelInFolder(const std::string& levelName, MessagePrinter printer) {
  LevelPaths paths;
  paths.name = levelName;
  paths.grf = g_dataFolder + levelName + ".grf";
  paths.pid = g_dataFolder + levelName + "-130.pid";
  auto level = std::make_unique<Level>();
  ReadLevel(*level, paths.grf).ignore();  // what could be read is verified
  return VerifyLevel(*level, paths, printer);
}
