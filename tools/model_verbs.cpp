// vmtool model import: any model file assimp reads as a new level.
#include "Cli.h"
#include "core/Refusal.h"
#include "gltf/Gltf.h"
#include "level/Level.h"
#include "level/LevelFile.h"

namespace {

int Import(const ParsedArgs& args) {
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  if (int rc = RefuseOutputOverInput(out, {in})) return rc;
  ClearRefusal();
  Level level;
  if (!ImportModel(level, in)) return Fail("cannot import model " + in);
  ClearRefusal();
  if (!WriteLevel(level, out)) return Fail("cannot write level " + out);
  return kExitOk;
}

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
