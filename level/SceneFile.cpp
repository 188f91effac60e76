#include "core/Refusal.h"
#include "level/LevelFile.h"

bool WriteSceneFile(const std::string& path, const std::string& text) {
  return Refuse(path, "scene file writing is not available yet");
}
