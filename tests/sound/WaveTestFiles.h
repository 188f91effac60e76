// Wave files and sample buffers made by the tests themselves.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wavetest {

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void PutId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }
inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// One RIFF chunk: id, size, body and the pad byte of an odd-sized body.
inline std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out;
  PutId(out, id);
  Put32(out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
  return out;
}

// "RIFF", size, "WAVE", then the chunks as given.
inline std::vector<uint8_t> Riff(const std::vector<std::vector<uint8_t>>& chunks) {
  std::vector<uint8_t> body;
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  std::vector<uint8_t> out;
  PutId(out, "RIFF");
  Put32(out, uint32_t(body.size() + 4));
  PutId(out, "WAVE");
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The 16 bytes of a format chunk.
inline std::vector<uint8_t> FormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits) {
  std::vector<uint8_t> f;
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, rate * align);
  Put16(f, align);
  Put16(f, bits);
  return f;
}

// The canonical 44-byte PCM wave.
inline std::vector<uint8_t> PcmWave(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& data) {
  return Riff({Chunk("fmt ", FormatBody(1, channels, rate, uint16_t(channels * bits / 8), bits)), Chunk("data", data)});
}

// The canonical 60-byte IMA ADPCM wave.
inline std::vector<uint8_t> AdpcmWave(uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t samplesPerBlock,
                                      uint32_t factSamples, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> fmt = FormatBody(17, channels, rate, blockAlign, 4);
  Put16(fmt, 2);
  Put16(fmt, samplesPerBlock);
  std::vector<uint8_t> fact;
  Put32(fact, factSamples);
  return Riff({Chunk("fmt ", fmt), Chunk("fact", fact), Chunk("data", data)});
}

inline std::vector<uint8_t> SampleBytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  out.reserve(samples.size() * 2);
  for (int16_t s : samples) Put16(out, uint16_t(s));
  return out;
}
inline std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(Get16(bytes, 2 * i));
  return out;
}

// A mix of two sines, interleaved for `channels` (each channel its own pair),
// peaking near 14000 times `gain`.
inline std::vector<int16_t> SineMix(size_t frames, int channels, double rate = 22050, double gain = 1) {
  const double pi = 3.14159265358979323846;
  std::vector<int16_t> out(frames * channels);
  for (size_t k = 0; k < frames; ++k)
    for (int c = 0; c < channels; ++c) {
      double t = double(k) / rate;
      double v = 9000 * std::sin(2 * pi * (110 + 55 * c) * t) + 5000 * std::sin(2 * pi * (165 + 27.5 * c) * t + 0.5);
      out[k * channels + c] = int16_t(std::lround(gain * v));
    }
  return out;
}

// Signal-to-noise ratio of `test` against `reference`, in dB.
inline double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < reference.size() && i < test.size(); ++i) {
    double d = double(reference[i]) - double(test[i]);
    signal += double(reference[i]) * reference[i];
    noise += d * d;
  }
  return noise == 0 ? 1000 : 10 * std::log10(signal / noise);
}

}  // namespace wavetest
