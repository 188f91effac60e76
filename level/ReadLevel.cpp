#include "core/Refusal.h"
#include "level/LevelFile.h"

bool ReadLevel(Level& level, const std::string& path) {
  level.Clear();
  return Refuse(path, "level reading is not available yet");
}
