#include "sound/Adpcm.h"

bool AdpcmEncode(SoundBlock&, const std::vector<uint8_t>&, std::vector<uint8_t>&) { return false; }
