// vmtool scene import: text scenes into levels.
#include <cstdio>

#include "Cli.h"
#include "core/Refusal.h"
#include "level/LevelFile.h"
#include "textscene/TextScene.h"

namespace {

int Import(const ParsedArgs& args) {
  const std::string& scene = args.positional[0];
  const std::string& out = args.positional[1];
  if (int rc = RefuseOutputOverInput(out, {scene})) return rc;
  ClearRefusal();
  // The import's notes go to the trace (standard error); a scene with notes
  // is still imported.
  std::unique_ptr<Level> level = ImportTextScene(scene);
  if (!level) return Fail("cannot read scene " + scene);
  return WriteLevelOrFail(*level, out);
}

}  // namespace

std::vector<Verb> SceneVerbs() {
  return {
      {"import",
       "SCENE.txt OUT.grf",
       "import a text scene (its notes on standard error) and write it as a level",
       2,
       2,
       {},
       Import},
  };
}
