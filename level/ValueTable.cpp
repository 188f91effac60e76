#include "core/Refusal.h"
#include "level/LevelFile.h"

void WriteValueTable(const std::vector<Value*>& groups, std::vector<uint8_t>& out) {}

bool ParseValueTable(const uint8_t* data, size_t size, std::vector<std::unique_ptr<Value>>& topLevel,
                     const std::string& file) {
  topLevel.clear();
  return Refuse(file, "value table parsing is not available yet");
}
