// The level verifier: checks a level loaded in memory against its files and the
// game engine's conventions, and says every finding as a message to the sink
// its caller passes. It never changes the level or any file.
//
// Each run keeps its own state (sink, loaded PID, class counters); what a run
// is to ignore and where it finds files come from the caller's options.
//
// What a run says: the heading ("\nVerifying level...\n" and the file
// lines), a line per phase ("  Verifying instances...\n" ...), every finding
// ("ERROR: ...", "WARNING: ...", "NOTE: ..." or a plain remark, each ending
// in its line end) and "Finished verification.\n", all on the kOutput
// channel; a caller that wants them elsewhere passes a ChannelRedirect
// (core/Messages.h). Level data is only ever an argument of a message, never
// its format.
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "core/Messages.h"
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

// Checks `level` against its files (trusted: a level as the level reader
// leaves it, empty slots allowed) and those of `paths` (untrusted: each is
// opened and read, a missing or unreadable file is a finding). Every finding
// is said to `say` (see above). Returns the counts of the run's errors and
// warnings; writes nothing and leaves the level as it was.
[[nodiscard]] VerifyCounts VerifyLevel(const Level& level, const LevelPaths& paths, MessageSink& say,
                                       const VerifyOptions& options = VerifyOptions());

// The lower-case stem of a level file path's file name: "x/Name-130.pid" and
// "my-levels/name.grf" both give "name" (cut at the name's last '-', or else
// at its last '.'; the folders play no part).
std::string LevelBaseName(const std::string& path);

// Verifies the level `levelName` of the options' data folder: its GRF (what
// of it can be read) and its "-130.pid" texture directory, as VerifyLevel
// does, saying everything to `say`. Returns the counts of the run's errors
// and warnings.
[[nodiscard]] VerifyCounts VerifyLevelInFolder(const std::string& levelName, MessageSink& say,
                                               const VerifyOptions& options = VerifyOptions());

// Value helpers the verifier shares with the exports.
// The class of a value group: the text of its "Class" value when that is a
// string, else "".
std::string ClassOf(const Value* group);
// The 32-bit content of the group's float "Diffuse", or the bits of 1.0.
uint32_t DiffuseBits(const Value* group);
