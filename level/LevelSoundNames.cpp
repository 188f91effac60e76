// The sound names a level's values carry, into the sound-name catalogue.
#include "level/LevelFile.h"
#include "sound/SoundNames.h"

Status CollectLevelSoundNames(const std::string& path, SoundNameCatalogue& catalogue) {
  Level level;
  if (Status s = ReadLevel(level, path); !s) return s;
  for (const auto& mesh : level.meshes)
    if (mesh && mesh->values) catalogue.collect(*mesh->values);
  return Status();
}

Status FillSoundNameCatalogue(SoundNameCatalogue& catalogue, const std::vector<std::string>& levels,
                              std::string& failed) {
  catalogue.addBuiltIns();
  for (const std::string& path : levels) {
    if (Status s = CollectLevelSoundNames(path, catalogue); !s) {
      failed = path;
      return s;
    }
  }
  return Status();
}
