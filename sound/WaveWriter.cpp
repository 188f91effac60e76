#include "sound/Wave.h"

std::vector<uint8_t> WaveHeader(const SoundBlock&) { return {}; }

bool ExportBlockAsWave(std::FILE*, const SoundBlock&, const std::string&, bool, bool) { return false; }
