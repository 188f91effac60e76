// vmtool sound ...: sound identifiers.
#include <cstdio>

#include "Cli.h"
#include "level/LevelFile.h"
#include "sound/SoundId.h"
#include "sound/SoundNames.h"
#include "core/Platform.h"

namespace {

int Id(const ParsedArgs& args) {
  // The name is shown as typed; its identifier is that of the name in
  // Windows-1252, as levels and banks hold names.
  for (const auto& name : args.positional)
    std::printf("%s %s\n", FormatKey(SoundNameId(TypedName(name))).c_str(), name.c_str());
  return kExitOk;
}

// The built-in names, then each level's in argument order; the listing comes
// last, after the lines reading the levels prints.
int Names(const ParsedArgs& args) {
  SoundNameCatalogue catalogue;
  std::string failed;
  if (Status s = FillSoundNameCatalogue(catalogue, args.positional, failed, StandardMessages()); !s)
    return Fail("cannot read level " + failed, s);
  for (const std::string& piece : catalogue.listing()) std::fwrite(piece.data(), 1, piece.size(), stdout);
  return kExitOk;
}

}  // namespace

std::vector<Verb> SoundVerbs() {
  return {
      {"id", "NAME...", "the sound identifier of each name (8 hex digits), then the name", 1, -1, {}, Id},
      {"names", "[GRF...]",
       "the sound-name catalogue: built-in names and those the levels' values carry, with identifiers", 0, -1, {},
       Names},
  };
}
