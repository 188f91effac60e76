// Wave bytes parsed in memory into a sound block and its samples.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/Wave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SoundBlock block;
  std::vector<uint8_t> samples;
  (void)ParseWave(data, size, "in.wav", block, samples);
  return 0;
}
