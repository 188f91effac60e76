// vmtool scene import: text scenes into levels.
#include <cstdio>
#include <unordered_set>

#include "Cli.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "level/LevelFile.h"
#include "textscene/TextScene.h"

namespace {

// The value groups a written level keeps: a level file holds a mesh's values
// through the mesh's instances, and only a group.
size_t KeptValueGroups(const Level& level) {
  std::unordered_set<const Mesh*> placed;
  for (const auto& instance : level.instances)
    if (instance && instance->mesh) placed.insert(instance->mesh);
  size_t groups = 0;
  for (const auto& mesh : level.meshes)
    if (mesh && mesh->values && mesh->values->kind == ValueKind::Group && placed.count(mesh.get())) ++groups;
  return groups;
}

int Import(const ParsedArgs& args) {
  const std::string& scene = args.positional[0];
  const std::string& out = args.positional[1];
  if (int rc = RefuseOutputOverInput(out, {scene})) return rc;

  // The import's notes go to the trace (standard error); a scene with notes
  // is still imported, one with an ERROR: line (values refused) is not.
  bool sawError = false;
  std::unique_ptr<Level> level;
  if (Status s = ImportTextScene(scene, level, StandardMessages(), &sawError); !s) return Fail("cannot read scene " + scene, s);
  if (sawError) return Fail(scene + ": values were refused (ERROR above); nothing was written");
  if (level->meshes.empty() && level->instances.empty())
    return Fail(scene + ": the scene defines no mesh, object or joint; nothing was written");
  if (int rc = WriteLevelOrFail(*level, out)) return rc;
  std::fflush(stdout);
  std::fprintf(stderr, "vmtool: %s: %zu meshes, %zu instances, %zu value groups\n", out.c_str(),
               level->meshes.size(), level->instanceCount(), KeptValueGroups(*level));
  return kExitOk;
}

}  // namespace

std::vector<Verb> SceneVerbs() {
  return {
      {"import",
       "SCENE.txt OUT.grf",
       "import a text scene (its notes on standard error) and write it as a level, then count what it holds; "
       "nothing is written when values were refused (an ERROR line) or the scene defines nothing",
       2,
       2,
       {},
       Import},
  };
}
