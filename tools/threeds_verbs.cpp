// vmtool 3ds import: a 3DS file as a new level.
#include "Cli.h"
#include "core/Platform.h"
#include "objects/Objects.h"

namespace {

int Import(const ParsedArgs& args) {
  return ImportIntoNewLevel(
      args, [](Level& level, const std::string& path) { return Import3DSIntoLevel(level, path, StandardMessages()); },
      "3DS file");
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
