// The verb table and argument reading of vmtool.
//
// Each noun lives in its own file (tools/<noun>_verbs.cpp) as a list of verbs;
// a verb is one small function that reads its arguments and calls the library.
// The parser here does the rest the same way for every verb: options anywhere
// among the arguments, unknown options and wrong argument counts refused with
// exit code 2, --help for every noun.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Status.h"

// kExitSpaceFull: texture space ran out (the texture tools' error box).
enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitSpaceFull = 3 };

struct OptionSpec {
  const char* name;  // "--force", "-c"
  int values;        // how many words follow it: 0 for a flag
};

class ParsedArgs {
 public:
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> options;

  bool flag(const std::string& name) const { return options.count(name) != 0; }
  // The first value of an option, or nullptr when it was not given.
  const std::string* option(const std::string& name) const;
  // All values of an option (empty when not given).
  std::vector<std::string> values(const std::string& name) const;
};

struct Verb {
  const char* name;
  const char* usage;  // the arguments, as in "BANK WAVE NAME"
  const char* summary;
  int minPositional;
  int maxPositional;  // -1: no limit
  std::vector<OptionSpec> options;
  int (*run)(const ParsedArgs& args);
};

struct Noun {
  const char* name;
  const char* summary;
  std::vector<Verb> verbs;
};

// Each noun file provides its verbs; a noun with no verbs is not offered.
std::vector<Verb> BankVerbs();
std::vector<Verb> SoundVerbs();
std::vector<Verb> LevelVerbs();
std::vector<Verb> LevelVerifyVerbs();  // level verify, level verify-folder
std::vector<Verb> LevelGltfVerbs();    // level gltf
std::vector<Verb> SceneVerbs();
std::vector<Verb> ThreeDsVerbs();
std::vector<Verb> ModelVerbs();
std::vector<Verb> TexVerbs();
std::vector<Verb> TerrainVerbs();

// The verbs this build leaves out for want of a library, one line each
// ("3ds import (needs lib3ds)"); empty in a full build.
std::vector<std::string> LeftOutOfBuild();

// Prints "vmtool: <what>" on standard error and returns kExitFailed.
int Fail(const std::string& what);
// The same followed by ": <reason>" when the failure has a reason to show.
int Fail(const std::string& what, const Status& why);

// A usage error inside a verb (a malformed number, say): prints the reason and
// the usage hint, returns kExitUsage.
int UsageError(const std::string& reason);

class Level;
// Writes a level a verb has made (ReadLevel's counterpart): kExitOk, or the
// failure naming `out` and the reason, exit 1.
int WriteLevelOrFail(Level& level, const std::string& out);

// No verb writes over a file it was given as another argument. Returns
// kExitOk when `output` is none of `inputs`; otherwise prints
// "vmtool: OUTPUT: is the same file as INPUT; nothing was written" and returns
// kExitFailed. Call it before anything is written:
//   if (int rc = RefuseOutputOverInput(out, {pid, swp})) return rc;
int RefuseOutputOverInput(const std::string& output, const std::vector<std::string>& inputs);

// The same rule for a verb with several outputs: no output is the same file as
// another output (two spellings of one file that does not exist yet included:
// "d.pid" and "./d.pid") or as one of `inputs`. The message is the one above,
// or "vmtool: OUTPUT: is given twice, as two different files; nothing was
// written" for the very same words given as two outputs; kExitFailed. Empty paths
// (outputs not asked for) are skipped. Call it before anything is written:
//   if (int rc = RefuseSharedFiles({pid, swp, spz}, {bmp})) return rc;
int RefuseSharedFiles(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);

// A path from which a verb makes the names of its outputs (the picture whose
// text file is made from it, the BASE of BASE.values.txt) must name a file:
// an empty path, one ending in a separator or an existing folder is a usage
// error (kExitUsage); kExitOk otherwise.
int RefuseFolderAsFile(const std::string& what, const std::string& path);

// The import verbs: `import` reads the file given first into a new level,
// written to the second (never over the first). On failure: "cannot import
// <kind> <file>" with the reason, or "cannot write level <file>".
int ImportIntoNewLevel(const ParsedArgs& args, Status (*import)(Level& level, const std::string& path),
                       const std::string& kind);

// A name typed on the command line (an instance, sound or texture name) as
// the levels and banks hold it, in Windows-1252: a well-formed UTF-8 text is
// converted, a character Windows-1252 lacks becoming '?' with a NOTE on
// standard error; any other text is taken byte for byte. Paths are never
// names.
std::string TypedName(const std::string& typed);
// The same for any text the user gives (a file of names, say), `what` naming
// it in the NOTE.
std::string TypedText(const std::string& text, const std::string& what);

// Keys are 8 lower-case hex digits on output, and accepted with or without 0x.
std::string FormatKey(uint32_t key);
bool ParseKey(const std::string& text, uint32_t& key);
// Whole decimal numbers and floats, refusing trailing junk. A well-formed
// number beyond what the type holds is refused too; `outOfRange` (when given)
// tells it from junk, and `value` is then the nearest the type holds.
bool ParseInt(const std::string& text, long long& value, bool* outOfRange = nullptr);
bool ParseFloat(const std::string& text, double& value, bool* outOfRange = nullptr);

// The value of an option kept as a 32-bit float: kExitOk with `value`, or a
// usage error (kExitUsage) naming the option: "OPTION needs NEEDS" for what is
// no number, "OPTION TEXT is out of range: a float holds at most 3.40282e+38
// either way" for one a float cannot hold. A number closer to 0 than a float
// holds is given as it is (its float is 0).
int ReadFloatOption(const std::string& option, const std::string& text, const std::string& needs, double& value);
