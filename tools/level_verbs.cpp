// vmtool level info / copy / scn: reading and writing level containers.
#include <cstdio>

#include "Cli.h"
#include "core/Refusal.h"
#include "level/Level.h"
#include "level/LevelFile.h"

namespace {

int Info(const ParsedArgs& args) {
  const std::string& path = args.positional[0];
  ClearRefusal();
  Level level;
  if (!ReadLevel(level, path)) return Fail("cannot read level " + path);
  size_t filled = level.instanceCount();
  size_t groups = 0;
  for (const auto& mesh : level.meshes)
    if (mesh && mesh->values && mesh->values->kind == ValueKind::Group) ++groups;
  std::printf("meshes: %zu\n", level.meshes.size());
  std::printf("instances: %zu\n", filled);
  std::printf("empty instance slots: %zu\n", level.instances.size() - filled);
  std::printf("value groups: %zu\n", groups);
  return kExitOk;
}

int Copy(const ParsedArgs& args) {
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  ClearRefusal();
  Level level;
  if (!ReadLevel(level, in)) return Fail("cannot read level " + in);
  ClearRefusal();
  if (!WriteLevel(level, out)) return Fail("cannot write level " + out);
  return kExitOk;
}

int Scene(const ParsedArgs& args) {
  const std::string& out = args.positional[0];
  ClearRefusal();
  if (!WriteSceneFile(out, args.positional[1])) return Fail("cannot write scene file " + out);
  return kExitOk;
}

}  // namespace

std::vector<Verb> LevelVerbs() {
  return {
      {"info",
       "GRF",
       "read a level and count its meshes, instances, empty instance slots and value groups",
       1,
       1,
       {},
       Info},
      {"copy", "IN.grf OUT.grf", "read a level and write it again", 2, 2, {}, Copy},
      {"scn", "OUT.scn GRFTEXT", "write an SCN file naming the level file GRFTEXT", 2, 2, {}, Scene},
  };
}
