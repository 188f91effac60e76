// vmtool model import: any model file assimp reads as a new level.
#include "Cli.h"
#include "gltf/Gltf.h"

namespace {

int Import(const ParsedArgs& args) { return ImportIntoNewLevel(args, ImportModel, "model"); }

}  // namespace

std::vector<Verb> ModelVerbs() {
  return {
      {"import",
       "MODEL OUT.grf",
       "import a model file of any format assimp reads (glTF, OBJ, FBX, COLLADA, 3DS, PLY ...): every mesh a node "
       "carries, and an instance per such node",
       2,
       2,
       {},
       Import},
  };
}
