// vmtool sound ...: sound identifiers.
#include <cstdio>

#include "Cli.h"
#include "sound/SoundId.h"

namespace {

int Id(const ParsedArgs& args) {
  for (const auto& name : args.positional) std::printf("%s %s\n", FormatKey(SoundNameId(name)).c_str(), name.c_str());
  return kExitOk;
}

}  // namespace

std::vector<Verb> SoundVerbs() {
  return {
      {"id", "NAME...", "the sound identifier of each name (8 hex digits), then the name", 1, -1, {}, Id},
  };
}
