// The sound names a level's values carry, into the sound-name catalogue.
#include "level/LevelFile.h"
#include "sound/SoundNames.h"

// Reads one level at a time into a local Level and hands its meshes' value trees to the catalogue
// only after the whole level was read; the fill puts the built-in names first, then repeats this
// per path.
Status CollectLevelSoundNames(const std::string& path, SoundNameCatalogue& catalogue, MessageSink& say) {
  Level level;
  if (Status s = ReadLevel(path, level, say); !s) return s;
  for (const auto& mesh : level.meshes)
    if (mesh && mesh->values) catalogue.collect(*mesh->values);
  return Status();
}

Status FillSoundNameCatalogue(SoundNameCatalogue& catalogue, const std::vector<std::string>& levels,
                              std::string& failed, MessageSink& say) {
  catalogue.addBuiltIns();
  for (const std::string& path : levels) {
    if (Status s = CollectLevelSoundNames(path, catalogue, say); !s) {
      failed = path;
      return s;
    }
  }
  return Status();
}
