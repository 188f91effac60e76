// Expansion of IMA ADPCM blocks in the bank framing to 16-bit PCM.
#include "sound/Adpcm.h"
#include "sound/internal/AdpcmTables.h"

namespace {

using adpcm::CoderState;
using adpcm::StreamLayout;

inline void PutSample(uint8_t* p, int v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Decodes one block of `size` bytes (more than 4) of one channel, starting at
// stream byte `k`: the state comes from the header, whose predictor is not
// itself output; 2 * (size - 4) samples go to `out`, `stride` bytes apart.
void DecodeBlock(const uint8_t* data, const StreamLayout& layout, uint64_t k, uint64_t size, uint8_t* out,
                 size_t stride) {
  CoderState state;
  state.predictor = int16_t(uint16_t(data[layout(k)] | (data[layout(k + 1)] << 8)));
  const uint8_t index = data[layout(k + 2)];
  state.index = index > adpcm::kMaxStepIndex ? adpcm::kMaxStepIndex : index;
  for (uint64_t i = 4; i < size; ++i) {
    const uint8_t byte = data[layout(k + i)];
    PutSample(out, adpcm::DecodeSample(state, byte & 15));
    PutSample(out + stride, adpcm::DecodeSample(state, byte >> 4));
    out += 2 * stride;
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
  const uint64_t length = stored / channels;  // bytes of each channel's stream

  const uint64_t fullBlocks = length / blockBytes;
  const uint64_t rest = length % blockBytes;
  const uint64_t perChannel = fullBlocks * (2 * blockBytes - 8) + (rest > 4 ? 2 * rest - 8 : 0);
  const uint64_t bytes = perChannel * channels * 2;
  if (bytes > UINT32_MAX) return false;  // the result's size would not fit the block

  std::vector<uint8_t> result(static_cast<size_t>(bytes));
  const size_t stride = 2 * size_t(channels);
  // Blocks of headers alone decode to nothing (and the result has no buffer
  // to point into).
  for (uint32_t c = 0; perChannel > 0 && c < channels; ++c) {
    const StreamLayout layout(length, channels, c);
    uint8_t* o = result.data() + 2 * c;
    uint64_t k = 0;
    for (uint64_t b = 0; b < fullBlocks; ++b, k += blockBytes) {
      DecodeBlock(adpcm.data(), layout, k, blockBytes, o, stride);
      o += (2 * blockBytes - 8) * stride;
    }
    if (rest > 4) DecodeBlock(adpcm.data(), layout, k, rest, o, stride);
  }

  block.compression = 0;
  block.dataSize = uint32_t(perChannel * block.bitsPerSample * channels / 8);
  out.swap(result);
  return true;
}
