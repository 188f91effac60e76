// vmtool level verify, level verify-folder: the level verifier, its messages
// on standard output exactly as printed.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Cli.h"
#include "core/FileIO.h"
#include "core/Format.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "level/Level.h"
#include "level/LevelFile.h"
#include "verify/Verifier.h"
#include "core/Platform.h"

namespace {

// One texture name per line; line ends of either form; empty lines skipped. A
// file that is UTF-8 has its names turned into Windows-1252, as levels hold
// them (a character Windows-1252 lacks becomes '?', with a NOTE).
Status ReadIgnoredTextures(const std::string& path, std::set<std::string>& names) {
  std::vector<uint8_t> bytes;
  if (Status s = ReadFileBytes(path, bytes); !s) return s;
  const std::string text = TypedText(std::string(bytes.begin(), bytes.end()), path);
  std::string line;
  auto finish = [&]() {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.insert(line);
    line.clear();
  };
  for (char byte : text) {
    if (byte == '\n') finish();
    else line.push_back(byte);
  }
  finish();
  return Status();
}

std::string OptionOr(const ParsedArgs& args, const char* name, const std::string& fallback) {
  const std::string* value = args.option(name);
  return value ? *value : fallback;
}

int VerifyVerb(const ParsedArgs& args) {
  LevelPaths paths;
  paths.grf = args.positional[0];
  paths.name = OptionOr(args, "--name", LevelBaseName(paths.grf));
  paths.scn = OptionOr(args, "--scn", "");
  paths.pid = OptionOr(args, "--pid", "");
  paths.swp = OptionOr(args, "--swp", "");
  paths.spz = OptionOr(args, "--spz", "");
  VerifyOptions options;
  if (const std::string* list = args.option("--ignore-textures")) {
    if (Status s = ReadIgnoredTextures(*list, options.ignoredTextures); !s)
      return Fail("cannot read the ignored textures '" + *list + "'", s);
  }
  Level level;
  const Status read =
      !paths.grf.empty() && FileExists(paths.grf) ? ReadLevel(paths.grf, level, StandardMessages()) : Status();
  if (!read) {
    // The verifier still runs over what could be read; the reason goes with
    // the diagnostics.
    std::fflush(stdout);
    std::string reason = read.message().empty() ? paths.grf + ": not readable as a level" : read.message();
    std::fprintf(stderr, "vmtool: %s; verifying what could be read\n", reason.c_str());
  }
  const VerifyCounts counts = VerifyLevel(level, paths, StandardMessages(), options);
  return counts.errors > 0 ? kExitFailed : kExitOk;
}

int VerifyFolderVerb(const ParsedArgs& args) {
  VerifyOptions options;
  if (const std::string* folder = args.option("--data-folder")) {
    options.dataFolder = *folder;
    if (!options.dataFolder.empty() && options.dataFolder.back() != '/' && options.dataFolder.back() != '\\')
      options.dataFolder += '/';
  }
  const VerifyCounts counts = VerifyLevelInFolder(args.positional[0], StandardMessages(), options);
  return counts.errors > 0 ? kExitFailed : kExitOk;
}

}  // namespace

std::vector<Verb> LevelVerifyVerbs() {
  return {
      {"verify", "GRF [--name N] [--scn P] [--pid P] [--swp P] [--spz P] [--ignore-textures FILE]",
       "verify a level against its files; exit 1 when any message is an ERROR", 1, 1,
       {{"--name", 1}, {"--scn", 1}, {"--pid", 1}, {"--swp", 1}, {"--spz", 1}, {"--ignore-textures", 1}},
       &VerifyVerb},
      {"verify-folder", "NAME [--data-folder DIR]",
       "verify the level NAME.grf with NAME-130.pid of a data folder (default: the current folder)", 1, 1,
       {{"--data-folder", 1}},
       &VerifyFolderVerb},
  };
}
