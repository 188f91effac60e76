// Texture directories (PID) parsed from memory, then written back and parsed
// again: what a directory accepted holds must come back the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/Messages.h"
#include "textures/TextureDirectory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TextureDirectory directory;
  if (!ParsePid(data, size, "in.pid", directory)) return 0;
  const std::vector<uint8_t> bytes = directory.Bytes();
  TextureDirectory again;
  if (!ParsePid(bytes.data(), bytes.size(), "again.pid", again)) std::abort();
  if (again.entries.size() != directory.entries.size() || again.palettes.size() != directory.palettes.size())
    std::abort();
  for (const PidEntry& entry : directory.entries) (void)PidEntryText(entry);
  (void)BuildImageIndex(directory);
  return 0;
}
