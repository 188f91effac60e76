// SPZ page files expanded from memory, both as the strict reader takes them
// and whatever their size word says.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/Messages.h"
#include "textures/TexturePages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> swp;
  const bool strict = ParseSpz(data, size, "in.spz", swp, false, SilentMessages()).ok();
  std::vector<uint8_t> any;
  const bool loose = ParseSpz(data, size, "in.spz", any, true, SilentMessages()).ok();
  // What the strict reading accepts, the loose one gives the same.
  if (strict && (!loose || any != swp)) std::abort();
  return 0;
}
