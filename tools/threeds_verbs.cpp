// vmtool 3ds import: a 3DS file as a new level.
#include <cstdio>

#include "Cli.h"
#include "core/Refusal.h"
#include "level/Level.h"
#include "level/LevelFile.h"
#include "objects/Objects.h"

namespace {

int Import(const ParsedArgs& args) {
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  if (int rc = RefuseOutputOverInput(out, {in})) return rc;
  ClearRefusal();
  Level level;
  if (!Import3DSIntoLevel(level, in)) return Fail("cannot import 3DS file " + in);
  return WriteLevelOrFail(level, out);
}

}  // namespace

std::vector<Verb> ThreeDsVerbs() {
  return {
      {"import",
       "IN.3ds OUT.grf",
       "import every mesh of a 3DS file, and an instance per top-level object node named after a mesh",
       2,
       2,
       {},
       Import},
  };
}
