#include "core/Refusal.h"
#include "level/LevelFile.h"

bool WriteLevel(Level& level, const std::string& path) {
  return Refuse(path, "level writing is not available yet");
}
