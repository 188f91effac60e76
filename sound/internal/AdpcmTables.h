// The IMA/DVI ADPCM constants and the per-sample coder shared by the encoder
// and the decoder.
#pragma once
#include <cstddef>
#include <cstdint>

namespace adpcm {

constexpr int kMaxStepIndex = 88;

constexpr int8_t kIndexAdjust[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr int16_t kStepSize[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Predictor and step index of one channel.
struct CoderState {
  int predictor = 0;  // -32768 .. 32767
  int index = 0;      // 0 .. 88
};

inline int ClampSample(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }
inline int ClampIndex(int v) { return v < 0 ? 0 : (v > kMaxStepIndex ? kMaxStepIndex : v); }

// Codes one sample and moves the state as the decoder will.
inline uint8_t EncodeSample(CoderState& st, int sample) {
  int step = kStepSize[st.index];
  int diff = sample - st.predictor;
  uint8_t sign = 0;
  if (diff < 0) {
    sign = 8;
    diff = -diff;
  }
  uint8_t code = 0;
  int delta = step >> 3;
  if (diff >= step) {
    code |= 4;
    diff -= step;
    delta += step;
  }
  step >>= 1;
  if (diff >= step) {
    code |= 2;
    diff -= step;
    delta += step;
  }
  step >>= 1;
  if (diff >= step) {
    code |= 1;
    delta += step;
  }
  st.predictor = ClampSample(sign ? st.predictor - delta : st.predictor + delta);
  code |= sign;
  st.index = ClampIndex(st.index + kIndexAdjust[code]);
  return code;
}

// Expands one 4-bit code; returns the new sample.
inline int DecodeSample(CoderState& st, uint8_t code) {
  int step = kStepSize[st.index];
  int delta = step >> 3;
  if (code & 4) delta += step;
  if (code & 2) delta += step >> 1;
  if (code & 1) delta += step >> 2;
  st.predictor = ClampSample((code & 8) ? st.predictor - delta : st.predictor + delta);
  st.index = ClampIndex(st.index + kIndexAdjust[code & 15]);
  return st.predictor;
}

// Where byte k of one channel's stream lies in the channel data. Mono data is
// the stream itself. Stereo data interleaves the two streams in groups of 4
// bytes; the last `length % 4` bytes of each stream (a short final block)
// follow the last whole groups as channel 0's bytes, then channel 1's.
class StreamLayout {
 public:
  StreamLayout(uint64_t length, uint32_t channels, uint32_t channel)
      : stereo_(channels == 2),
        channel_(channel),
        whole_(length - length % 4),
        tailStart_(2 * whole_ + uint64_t(channel) * (length % 4)) {}
  size_t operator()(uint64_t k) const {
    if (!stereo_) return size_t(k);
    if (k < whole_) return size_t(((k >> 2) << 3) + 4 * channel_ + (k & 3));
    return size_t(tailStart_ + (k - whole_));
  }

 private:
  bool stereo_;
  uint32_t channel_;
  uint64_t whole_;
  uint64_t tailStart_;
};

}  // namespace adpcm
