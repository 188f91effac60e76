// Expansion of IMA ADPCM blocks in the bank framing to 16-bit PCM.
#include <cstring>

#include "sound/Adpcm.h"
#include "sound/AdpcmTables.h"

namespace {

using adpcm::CoderState;

// Decodes one block of `size` bytes (more than 4) of one channel: the state
// comes from the header, whose predictor is not itself output; 2 * (size - 4)
// samples go to `out`, `stride` bytes apart.
void DecodeBlock(const uint8_t* in, uint64_t size, uint8_t* out, size_t stride) {
  CoderState state;
  state.predictor = int16_t(uint16_t(in[0] | (in[1] << 8)));
  state.index = in[2] > adpcm::kMaxStepIndex ? adpcm::kMaxStepIndex : in[2];
  for (uint64_t k = 4; k < size; ++k) {
    const uint8_t byte = in[k];
    int low = adpcm::DecodeSample(state, byte & 15);
    out[0] = uint8_t(low);
    out[1] = uint8_t(low >> 8);
    out += stride;
    int high = adpcm::DecodeSample(state, byte >> 4);
    out[0] = uint8_t(high);
    out[1] = uint8_t(high >> 8);
    out += stride;
  }
}

}  // namespace

bool AdpcmDecode(SoundBlock& block, const std::vector<uint8_t>& adpcm, std::vector<uint8_t>& out) {
  if (block.compression == 0 || (block.channels != 1 && block.channels != 2) || block.bitsPerSample != 16)
    return false;
  const uint32_t channels = block.channels;
  const uint64_t blockBytes = block.blockAlign / channels;
  // A block must at least hold its 4-byte header.
  if (blockBytes < 4) return false;
  // Never read beyond the buffer, whatever dataSize claims.
  const uint64_t stored = block.dataSize < adpcm.size() ? block.dataSize : adpcm.size();
  const uint64_t length = stored / channels;

  // One channel's stream, the 4-byte interleave of stereo undone.
  std::vector<uint8_t> streams[2];
  if (channels == 2) {
    const size_t whole = size_t(length - length % 4);
    const size_t tail = size_t(length % 4);
    for (int c = 0; c < 2; ++c) {
      std::vector<uint8_t>& s = streams[c];
      s.resize(size_t(length));
      const uint8_t* in = adpcm.data() + 4 * c;
      for (size_t k = 0; k < whole; k += 4, in += 8) std::memcpy(&s[k], in, 4);
      std::memcpy(s.data() + whole, adpcm.data() + 2 * whole + c * tail, tail);
    }
  }

  const uint64_t fullBlocks = length / blockBytes;
  const uint64_t rest = length % blockBytes;
  const uint64_t perChannel = fullBlocks * (2 * blockBytes - 8) + (rest > 4 ? 2 * rest - 8 : 0);
  const uint64_t bytes = perChannel * channels * 2;
  if (bytes > UINT32_MAX) return false;  // the result's size would not fit the block

  std::vector<uint8_t> result(static_cast<size_t>(bytes));
  const size_t stride = 2 * channels;
  for (uint32_t c = 0; c < channels; ++c) {
    const uint8_t* in = channels == 1 ? adpcm.data() : streams[c].data();
    uint8_t* o = result.data() + 2 * c;
    for (uint64_t b = 0; b < fullBlocks; ++b) {
      DecodeBlock(in, blockBytes, o, stride);
      in += blockBytes;
      o += (2 * blockBytes - 8) * stride;
    }
    if (rest > 4) DecodeBlock(in, rest, o, stride);
  }

  block.compression = 0;
  block.dataSize = uint32_t(perChannel * block.bitsPerSample * channels / 8);
  out.swap(result);
  return true;
}
