// Levels (GRF) parsed from memory: the level reader on the input's bytes as a
// whole file, and the value table reader on them as a ".valuetable" section.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "level/Level.h"
#include "level/LevelFile.h"
#include "values/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string kName = "in.grf";
  Level level;
  (void)ParseLevel(data, size, kName, level, SilentMessages());
  std::vector<std::unique_ptr<Value>> topLevel;
  (void)ParseValueTable(data, size, kName, topLevel);
  return 0;
}
