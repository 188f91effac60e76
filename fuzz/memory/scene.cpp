// Text scenes held in memory: imported as a level, its notes said to no one.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Messages.h"
#include "textscene/TextScene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<Level> level;
  bool sawError = false;
  ParseTextScene(data, size, "in.txt", level, SilentMessages(), &sawError).ignore();
  return 0;
}
