// The sound names a level's values carry, into the sound-name catalogue.
#include "level/LevelFile.h"
#include "sound/SoundNames.h"

bool CollectLevelSoundNames(const std::string& path, SoundNameCatalogue& catalogue) {
  Level level;
  if (!ReadLevel(level, path)) return false;
  for (const auto& mesh : level.meshes)
    if (mesh && mesh->values) catalogue.collect(*mesh->values);
  return true;
}

bool FillSoundNameCatalogue(SoundNameCatalogue& catalogue, const std::vector<std::string>& levels,
                            std::string& failed) {
  catalogue.addBuiltIns();
  for (const std::string& path : levels) {
    if (!CollectLevelSoundNames(path, catalogue)) {
      failed = path;
      return false;
    }
  }
  return true;
}
