// vmtool: the level library's operations on the command line.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Cli.h"
#include "core/FileIO.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "core/TextEncoding.h"
#include "level/Level.h"
#include "level/LevelFile.h"

namespace {

// Empty until main has recognised the noun; UsageError then points to the general help instead of
// a noun's.
std::string g_noun;  // for the usage hint of UsageError

// Takes the first list by value and extends that copy. The order of joining is the order in the
// help, and RunVerb is given the first verb whose name matches, so names should not repeat.
std::vector<Verb> Joined(std::vector<Verb> a, const std::vector<Verb>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A noun whose verb list is empty is dropped here, so it is neither listed in the help nor found
// by main, which then reports it as unknown.
std::vector<Noun> AllNouns() {
  std::vector<Noun> all = {
      {"bank", "sound banks (.zsb)", BankVerbs()},
      {"sound", "sound identifiers and names", SoundVerbs()},
      {"level", "levels (.grf, .scn)", Joined(Joined(LevelVerbs(), LevelGltfVerbs()), LevelVerifyVerbs())},
      {"scene", "text scenes", SceneVerbs()},
      {"3ds", "3DS import", ThreeDsVerbs()},
      {"model", "models of any format assimp reads", ModelVerbs()},
      {"tex", "textures (.pid, .swp, .spz)", TexVerbs()},
      {"terrain", "terrain (.wtd)", TerrainVerbs()},
  };
  std::vector<Noun> offered;
  for (auto& noun : all)
    if (!noun.verbs.empty()) offered.push_back(noun);
  return offered;
}

void PrintMainHelp(const std::vector<Noun>& nouns) {
  std::printf("Usage: vmtool NOUN VERB [ARGUMENTS...]\n\n"
              "The Veldmark level library on the command line.\n\nNouns:\n");
  for (const auto& noun : nouns) std::printf("  %-8s %s\n", noun.name, noun.summary);
  const std::vector<std::string> leftOut = LeftOutOfBuild();
  if (!leftOut.empty()) {
    std::printf("\nNot in this build:\n");
    for (const auto& line : leftOut) std::printf("  %s\n", line.c_str());
  }
  std::printf("\n'vmtool NOUN --help' lists the verbs of a noun.\n"
              "'vmtool --version' prints the version.\n");
}

void PrintNounHelp(const Noun& noun) {
  std::printf("Usage: vmtool %s VERB [ARGUMENTS...]\n\n%s\n\nVerbs:\n", noun.name, noun.summary);
  for (const auto& verb : noun.verbs) {
    std::printf("  vmtool %s %s %s\n      %s\n", noun.name, verb.name, verb.usage, verb.summary);
  }
}

// Returns the exit code so that a caller can report and leave in one statement.
int Usage(const std::string& reason, const std::string& hint) {
  std::fprintf(stderr, "vmtool: %s\nTry '%s --help'.\n", reason.c_str(), hint.c_str());
  return kExitUsage;
}

// Names are compared whole, dashes included, so "--extent=5" matches nothing and is reported as
// unknown; values must be separate words. The pointer leads into the verb's own list and lives as
// long as the verb does.
const OptionSpec* FindOption(const Verb& verb, const std::string& name) {
  for (const auto& option : verb.options)
    if (name == option.name) return &option;
  return nullptr;
}

// Sorts the words from index first onwards into options and positional arguments, checks the
// count, then runs the verb. Verbs can therefore index their required arguments without testing.
int RunVerb(const Noun& noun, const Verb& verb, int argc, char** argv, int first) {
  std::string hint = std::string("vmtool ") + noun.name;
  ParsedArgs args;
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    std::string word = argv[i];
    // Only the first "--" is dropped; all words after it are positional, even a second "--". This
    // is how a file name that starts with a dash can be given.
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    // Acts as soon as it is met, before the count is checked, so help needs no arguments; a wrong
    // option earlier in the line is still reported first.
    if (!optionsEnded && word == "--help") {
      std::printf("Usage: vmtool %s %s %s\n  %s\n", noun.name, verb.name, verb.usage, verb.summary);
      return kExitOk;
    }
    // A lone "-" is positional. A word like "-5" is looked up as an option here, but not after an
    // option that takes values, since the loop below consumes those words unseen: --origin -5 3
    // works.
    if (!optionsEnded && word.size() > 1 && word[0] == '-') {
      const OptionSpec* known = FindOption(verb, word);
      if (!known) return Usage("unknown option '" + word + "' for '" + noun.name + " " + verb.name + "'", hint);
      // The last value would sit at i + values, which must be below argc. With argc 6 and two
      // values, an option at 3 takes words 4 and 5, while one at 4 would need word 6 and is
      // refused.
      if (i + known->values >= argc) return Usage("option '" + word + "' needs " +
                                                 std::to_string(known->values) + " value(s)", hint);
      auto& slot = args.options[word];
      // An option given again replaces its earlier values, so the last one counts. A flag leaves
      // an empty list, and its presence in the map is what records it.
      slot.clear();
      for (int k = 0; k < known->values; ++k) slot.push_back(argv[++i]);
      continue;
    }
    args.positional.push_back(word);
  }
  int count = int(args.positional.size());
  if (count < verb.minPositional)
    return Usage(std::string("missing argument: vmtool ") + noun.name + " " + verb.name + " " + verb.usage, hint);
  // A negative maximum means no upper limit, as for the verbs that take a list of names.
  if (verb.maxPositional >= 0 && count > verb.maxPositional)
    return Usage("too many arguments: vmtool " + std::string(noun.name) + " " + verb.name + " " + verb.usage, hint);
  int code = verb.run(args);
  std::fflush(stdout);
  return code;
}

}  // namespace

// Null both for an option not given and for one that takes no values, so a flag cannot be detected
// this way. The pointer leads into the map and holds only while the arguments live unchanged.
const std::string* ParsedArgs::option(const std::string& name) const {
  auto it = options.find(name);
  if (it == options.end() || it->second.empty()) return nullptr;
  return &it->second.front();
}

// Characters that Windows-1252 lacks are replaced, not refused: the caller gets the converted text
// and goes on, and the note on stderr is the only sign of it.
std::string TypedText(const std::string& text, const std::string& what) {
  std::vector<size_t> replaced;
  std::string converted = Utf8ToCp1252(text, &replaced);
  if (!replaced.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "vmtool: NOTE: %s: %zu character%s not in Windows-1252 replaced by '?'\n", what.c_str(),
                 replaced.size(), replaced.size() == 1 ? "" : "s");
  }
  return converted;
}

std::string TypedName(const std::string& typed) { return TypedText(typed, "name '" + typed + "'"); }

// Returns a copy, empty when the option is absent, so callers can test its size alone.
std::vector<std::string> ParsedArgs::values(const std::string& name) const {
  auto it = options.find(name);
  return it == options.end() ? std::vector<std::string>() : it->second;
}

// Flushes stdout first so that the error appears after the output that led up to it. The returned
// code is not 0, which the callers' early returns depend on.
int Fail(const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "vmtool: %s\n", what.c_str());
  return kExitFailed;
}

int Fail(const std::string& what, const Status& why) {
  const std::string reason = why.message();
  // A status without a message adds nothing, which avoids a line ending in a bare colon.
  if (reason.empty()) return Fail(what);
  return Fail(what + ": " + reason);
}

int WriteLevelOrFail(Level& level, const std::string& out) {
  if (Status s = WriteLevel(level, out, StandardMessages()); !s) return Fail("cannot write level " + out, s);
  return kExitOk;
}

namespace {

int RefuseSame(const std::string& output, const std::string& other) {
  std::fflush(stdout);
  std::fprintf(stderr, "vmtool: %s: is the same file as %s; nothing was written\n", output.c_str(), other.c_str());
  return kExitFailed;
}

}  // namespace

// Stops at the first input that matches and names it; kExitOk means that none did.
int RefuseOutputOverInput(const std::string& output, const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs)
    if (SameFile(output, input)) return RefuseSame(output, input);
  return kExitOk;
}

// Compares each pair of outputs once, then each output with the inputs. Empty outputs stand for
// options not given and are skipped, so callers can pass them without testing.
int RefuseSharedFiles(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].empty()) continue;
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      if (outputs[j].empty()) continue;
      // Equal spellings get their own message, since saying that a file is the same as itself
      // would not explain the mistake.
      if (outputs[j] == outputs[i])
        return Fail(outputs[i] + ": is given twice, as two different files; nothing was written");
      // Two spellings of one output that is not there yet are one file too.
      if (SameFile(outputs[i], outputs[j], true)) return RefuseSame(outputs[i], outputs[j]);
    }
    if (int rc = RefuseOutputOverInput(outputs[i], inputs)) return rc;
  }
  return kExitOk;
}

int RefuseFolderAsFile(const std::string& what, const std::string& path) {
  // Must come first: back() below is undefined on an empty string.
  if (path.empty()) return UsageError(what + " is empty: give a file name");
  // The separator test catches "out/" even when no such folder exists; KindOfPath catches an
  // existing folder written without one.
  const bool endsInSeparator = path.back() == '/' || path.back() == '\\';
  if (endsInSeparator || KindOfPath(path) == PathKind::kDirectory)
    return UsageError(what + " '" + path +
                      "' names a folder: give a file name, from which the names of the outputs are made");
  return kExitOk;
}

// Common frame for the import verbs, which supply only the reading step and the kind named in
// errors. The level is written only after the import has succeeded, so a failed one leaves an
// existing output alone.
int ImportIntoNewLevel(const ParsedArgs& args, Status (*import)(Level& level, const std::string& path),
                       const std::string& kind) {
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  if (int rc = RefuseOutputOverInput(out, {in})) return rc;
  // The file, the model library's scene and the level model.
  int64_t size = FileSize(in);
  if (size > 0) PrepareHeapFor(uint64_t(size) * 4);
  Level level;
  if (Status s = import(level, in); !s) return Fail("cannot import " + kind + " " + in, s);
  return WriteLevelOrFail(level, out);
}

int UsageError(const std::string& reason) {
  return Usage(reason, g_noun.empty() ? std::string("vmtool") : "vmtool " + g_noun);
}

// Pads with zeros to eight lower-case digits, so 31 gives 0000001f, a form that ParseKey reads
// back.
std::string FormatKey(uint32_t key) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIx32, key);
  return text;
}

// Sets key only on success. Fewer than eight digits are accepted and read as the low ones: "1F" is
// 1 x 16 + 15 = 31.
bool ParseKey(const std::string& text, uint32_t& key) {
  std::string digits = text;
  // Needs more than two characters, so a bare "0x" keeps its x and fails in the loop below.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
  // With at most eight digits the value cannot overflow 32 bits.
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    value = value * 16 + uint32_t(d);
  }
  key = value;
  return true;
}

// False for empty text, trailing characters or a number out of range. In the last case value holds
// the nearest limit and outOfRange is set, so a caller may still use it, as terrain export does.
bool ParseInt(const std::string& text, long long& value, bool* outOfRange) {
  if (outOfRange) *outOfRange = false;
  if (text.empty()) return false;
  // strtoll sets errno on a range error but never clears it, so an old value would look like a
  // failure.
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  if (!end || *end != '\0') return false;
  if (errno == ERANGE && outOfRange) *outOfRange = true;
  return errno == 0;
}

// Same contract as ParseInt, except that ERANGE may also mean a number too close to 0; the caller
// must look at value to tell which.
bool ParseFloat(const std::string& text, double& value, bool* outOfRange) {
  if (outOfRange) *outOfRange = false;
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  if (!end || *end != '\0') return false;
  if (errno == ERANGE && outOfRange) *outOfRange = true;
  return errno == 0;
}

int ReadFloatOption(const std::string& option, const std::string& text, const std::string& needs, double& value) {
  bool outOfRange = false;
  const bool number = ParseFloat(text, value, &outOfRange);
  // A number too close to 0 for a double is as good as 0 here (its float is
  // 0); one too large is out of range. "nan" and "inf", which the C library
  // reads, are no numbers to give.
  const bool tooLarge = outOfRange ? std::fabs(value) > 1 : std::fabs(value) > double(FLT_MAX);
  // Has to precede the range test, because "inf" also counts as too large and would get the wrong
  // message. Of the numbers out of range, 1e400 goes on to be refused below, while 1e-400 passes
  // as good as 0.
  if (!outOfRange && (!number || !std::isfinite(value))) return UsageError(option + " needs " + needs);
  if (tooLarge) {
    char most[32];
    std::snprintf(most, sizeof most, "%g", double(FLT_MAX));
    return UsageError(option + " " + text + " is out of range: a float holds at most " + most + " either way");
  }
  return kExitOk;
}

int main(int argc, char** argv) {
  StartDirectory = CurrentDirectory();
  std::vector<Noun> nouns = AllNouns();
  if (argc < 2) return Usage("missing noun", "vmtool");
  std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    PrintMainHelp(nouns);
    return kExitOk;
  }
  if (first == "--version") {
    std::printf("vmtool %s\n", VM_VERSION);
    return kExitOk;
  }
  // Points into nouns, which lives until main returns, so the verb can be run through it.
  const Noun* noun = nullptr;
  for (const auto& n : nouns)
    if (first == n.name) noun = &n;
  if (!noun) return Usage("unknown noun '" + first + "'", "vmtool");
  // Set before the verb is looked at, so that usage errors raised inside a verb can name the noun
  // in their hint.
  g_noun = noun->name;
  if (argc < 3) return Usage(std::string("missing verb for '") + noun->name + "'", "vmtool " + g_noun);
  std::string verbName = argv[2];
  if (verbName == "--help" || verbName == "-h") {
    PrintNounHelp(*noun);
    return kExitOk;
  }
  // Words 0 to 2 are the program, the noun and the verb, so the verb's own arguments start at 3.
  for (const auto& verb : noun->verbs)
    if (verbName == verb.name) return RunVerb(*noun, verb, argc, argv, 3);
  return Usage("unknown verb '" + verbName + "' for '" + noun->name + "'", "vmtool " + g_noun);
}
