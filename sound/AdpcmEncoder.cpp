// Compression of 16-bit PCM blocks to IMA ADPCM in the bank framing.
#include "sound/Adpcm.h"
#include "sound/internal/AdpcmTables.h"

namespace {

using adpcm::CoderState;
using adpcm::StreamLayout;

inline int SampleAt(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

// Encodes one channel's `frames` samples, read from interleaved 16-bit PCM,
// into its stream, written where `layout` puts each stream byte. Every block
// of up to 2048 samples starts with a header holding its first sample and
// step index 0; an odd last sample of a short final block is left out.
void EncodeChannel(const uint8_t* pcm, uint32_t channels, uint32_t channel, uint64_t frames,
                   const StreamLayout& layout, uint8_t* out) {
  const size_t stride = 2 * size_t(channels);
  const uint8_t* in = pcm + 2 * size_t(channel);
  uint64_t k = 0;  // position in the channel stream
  uint64_t first = 0;
  while (first < frames) {
    const uint64_t left = frames - first;
    const uint32_t count = left < kAdpcmSamplesPerBlock ? uint32_t(left) : kAdpcmSamplesPerBlock;
    const int head = SampleAt(in);
    out[layout(k++)] = uint8_t(head);
    out[layout(k++)] = uint8_t(head >> 8);
    out[layout(k++)] = 0;  // step index
    out[layout(k++)] = 0;
    CoderState state;
    state.predictor = head;
    state.index = 0;
    const uint8_t* s = in;
    for (uint32_t i = 0; i + 1 < count; i += 2) {
      const uint8_t low = adpcm::EncodeSample(state, SampleAt(s));
      const uint8_t high = adpcm::EncodeSample(state, SampleAt(s + stride));
      s += 2 * stride;
      out[layout(k++)] = uint8_t(low | (high << 4));
    }
    in += count * stride;
    first += count;
  }
}

}  // namespace

bool AdpcmEncode(SoundBlock& block, const std::vector<uint8_t>& pcm, std::vector<uint8_t>& out) {
  if (block.compression == 1 || (block.channels != 1 && block.channels != 2) || block.bitsPerSample != 16)
    return false;
  const uint32_t channels = block.channels;
  // Frames the block describes (an incomplete last frame is dropped), never
  // more than the buffer holds.
  uint64_t frames = uint64_t(block.sourceSize) * 8 / channels / 16;
  const uint64_t held = pcm.size() / (2 * channels);
  if (frames > held) frames = held;

  const uint64_t fullBlocks = frames / kAdpcmSamplesPerBlock;
  const uint64_t rest = frames % kAdpcmSamplesPerBlock;
  const uint64_t length = kAdpcmChannelBlockBytes * fullBlocks + (rest > 0 ? 4 + rest / 2 : 0);
  if (length * channels > UINT32_MAX) return false;

  std::vector<uint8_t> result(static_cast<size_t>(length * channels));
  // No frames, no streams (and no sample buffer to point into).
  for (uint32_t c = 0; frames > 0 && c < channels; ++c)
    EncodeChannel(pcm.data(), channels, c, frames, StreamLayout(length, channels, c), result.data());

  block.blockAlign = channels * kAdpcmChannelBlockBytes;
  block.compression = 1;
  block.dataSize = uint32_t(length * channels);
  out.swap(result);
  return true;
}
