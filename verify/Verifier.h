// The level verifier: checks a level loaded in memory against its files and the
// game engine's conventions, and reports every finding as a message through
// the printer its caller passes. It never changes the level or any file.
//
// Each run keeps its own state (printer, loaded PID, class counters); what a
// run is to ignore and where it finds files come from the caller's options.
#pragma once
#include <set>
#include <string>

#include "level/Level.h"

// The level's name and the paths of its files; an empty path means "not given"
// and switches off the checks that need that file.
struct LevelPaths {
  std::string name;
  std::string scn;
  std::string grf;
  std::string pid;
  std::string swp;
  std::string spz;
};

// printf-style output of one message; the result is ignored. The verifier
// always passes level data as arguments, never inside the format.
using MessagePrinter = int (*)(const char* format, ...);

// What a run found: the messages that were errors ("ERROR: ...") and those
// that were warnings ("WARNING: ...").
struct VerifyCounts {
  int errors = 0;
  int warnings = 0;
};

// The caller's settings of a run.
struct VerifyOptions {
  // The data folder of VerifyLevelInFolder, joined to file names as text (so
  // it ends in a separator). Empty: the current folder.
  std::string dataFolder;
  // Texture names whose absence from the PID is only noted.
  std::set<std::string> ignoredTextures;
};

// Checks `level` against its files; every finding goes through `printer`.
// Returns the counts of the run's errors and warnings.
[[nodiscard]] VerifyCounts VerifyLevel(const Level& level, const LevelPaths& paths, MessagePrinter printer,
                                       const VerifyOptions& options = VerifyOptions());

// The lower-case stem of a level file path's file name: "x/Name-130.pid" and
// "my-levels/name.grf" both give "name" (cut at the name's last '-', or else
// at its last '.'; the folders play no part).
std::string LevelBaseName(const std::string& path);

// Verifies the level `levelName` of the options' data folder: its GRF and its
// "-130.pid" texture directory. Messages go to the debug trace unless a
// printer is given. Returns the counts of the run's errors and warnings.
[[nodiscard]] VerifyCounts VerifyLevelInFolder(const std::string& levelName, MessagePrinter printer = nullptr,
                                               const VerifyOptions& options = VerifyOptions());
