#include "sound/Wave.h"

bool ParseWave(const std::string&, const std::vector<uint8_t>&, SoundBlock&, std::vector<uint8_t>&) {
  return false;
}

bool ReadWave(const std::string&, SoundBlock&, std::vector<uint8_t>&) { return false; }
