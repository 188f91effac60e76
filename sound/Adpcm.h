// 4-bit IMA/DVI ADPCM codec with the sound banks' block framing: blocks of
// 1028 bytes per channel (4-byte header, 1024 code bytes, 2048 samples), the
// header's predictor being the block's first sample, which the first code
// encodes again. Stereo streams interleave the channels in 4-byte groups.
// The codec says nothing; what it declines it reports by its result.
#pragma once
#include <cstdint>
#include <vector>

#include "sound/SoundBlock.h"

// Bytes per channel of a full block the encoder writes, and its sample count.
constexpr uint32_t kAdpcmChannelBlockBytes = 1028;
constexpr uint32_t kAdpcmSamplesPerBlock = 2048;

// Encode/decode with the bank framing; false = declined (block and out untouched).
// On success the block's format fields describe `out`.
bool AdpcmEncode(SoundBlock& block, const std::vector<uint8_t>& pcm, std::vector<uint8_t>& out);
[[nodiscard]] bool AdpcmDecode(SoundBlock& block, const std::vector<uint8_t>& adpcm, std::vector<uint8_t>& out);
