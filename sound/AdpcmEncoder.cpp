// Compression of 16-bit PCM blocks to IMA ADPCM in the bank framing.
#include <cstring>

#include "sound/Adpcm.h"
#include "sound/AdpcmTables.h"

namespace {

using adpcm::CoderState;

// Encodes `count` samples of one channel, read from interleaved 16-bit PCM
// starting at frame `first`, into one block at `out`: the 4-byte header, then
// count / 2 code bytes (an odd last sample is left out).
void EncodeBlock(const uint8_t* pcm, uint32_t channels, uint32_t channel, uint64_t first, uint32_t count,
                 uint8_t* out) {
  const uint32_t stride = 2 * channels;
  const uint8_t* in = pcm + first * stride + 2 * channel;
  const int16_t head = int16_t(uint16_t(in[0] | (in[1] << 8)));
  out[0] = uint8_t(uint16_t(head));
  out[1] = uint8_t(uint16_t(head) >> 8);
  out[2] = 0;  // step index
  out[3] = 0;
  CoderState state;
  state.predictor = head;
  state.index = 0;
  uint8_t* codes = out + 4;
  for (uint32_t k = 0; k + 1 < count; k += 2) {
    int low = int16_t(uint16_t(in[0] | (in[1] << 8)));
    in += stride;
    int high = int16_t(uint16_t(in[0] | (in[1] << 8)));
    in += stride;
    uint8_t a = adpcm::EncodeSample(state, low);
    uint8_t b = adpcm::EncodeSample(state, high);
    *codes++ = uint8_t(a | (b << 4));
  }
}

// Encodes one channel's `frames` samples into its stream of `length` bytes.
void EncodeChannel(const uint8_t* pcm, uint32_t channels, uint32_t channel, uint64_t frames, uint8_t* stream) {
  uint64_t first = 0;
  while (first < frames) {
    uint64_t left = frames - first;
    uint32_t count = left < kAdpcmSamplesPerBlock ? uint32_t(left) : kAdpcmSamplesPerBlock;
    EncodeBlock(pcm, channels, channel, first, count, stream);
    stream += 4 + count / 2;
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
  if (channels == 1) {
    EncodeChannel(pcm.data(), 1, 0, frames, result.data());
  } else {
    std::vector<uint8_t> left(static_cast<size_t>(length)), right(static_cast<size_t>(length));
    EncodeChannel(pcm.data(), 2, 0, frames, left.data());
    EncodeChannel(pcm.data(), 2, 1, frames, right.data());
    const size_t whole = size_t(length - length % 4);
    uint8_t* o = result.data();
    for (size_t k = 0; k < whole; k += 4) {
      std::memcpy(o, &left[k], 4);
      std::memcpy(o + 4, &right[k], 4);
      o += 8;
    }
    const size_t tail = size_t(length % 4);
    std::memcpy(o, left.data() + whole, tail);
    std::memcpy(o + tail, right.data() + whole, tail);
  }

  block.blockAlign = channels * kAdpcmChannelBlockBytes;
  block.compression = 1;
  block.dataSize = uint32_t(length * channels);
  out.swap(result);
  return true;
}
