#include "sound/Adpcm.h"

bool AdpcmDecode(SoundBlock&, const std::vector<uint8_t>&, std::vector<uint8_t>&) { return false; }
