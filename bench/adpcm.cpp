// Throughput of the IMA ADPCM encoder and decoder on a sine-mix sound.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sound/Adpcm.h"

namespace {

// Synthesises interleaved 16-bit PCM, describes it with a matching block header, and times the
// codec on it in each direction. Decoding needs a header and data that belong together, so one
// encoding pass prepares both before its timed loop starts. Both benchmarks count PCM bytes, which
// makes their rates comparable.
std::vector<uint8_t> SinePcm(size_t frames, int channels) {
  std::vector<uint8_t> out;
  out.reserve(frames * channels * 2);
  for (size_t k = 0; k < frames; ++k)
    for (int c = 0; c < channels; ++c) {
      double t = double(k) / 44100.0;
      // The two amplitudes add up to at most 14000, well inside the 16-bit range. The first
      // channel carries a 220 Hz tone and the second 330 Hz, so stereo channels differ.
      int v = int(std::lround(9000 * std::sin(6.2831853 * (220 + 110 * c) * t) + 5000 * std::sin(6.2831853 * 331 * t)));
      // Low byte first: -2 is stored as FE FF.
      out.push_back(uint8_t(v));
      out.push_back(uint8_t(v >> 8));
    }
  return out;
}

SoundBlock PcmBlock(int channels, size_t bytes) {
  SoundBlock b;
  b.channels = uint8_t(channels);
  b.bitsPerSample = 16;
  b.sampleRate = 44100;
  b.dataSize = b.sourceSize = uint32_t(bytes);
  return b;
}

// state.range(0): channels; ten seconds of sound at 44100 Hz.
void BM_AdpcmEncode(benchmark::State& state) {
  const int channels = int(state.range(0));
  const std::vector<uint8_t> pcm = SinePcm(441000, channels);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    // A new header for each pass, so that every encoding starts from the plain PCM description.
    SoundBlock block = PcmBlock(channels, pcm.size());
    bool ok = AdpcmEncode(block, pcm, out);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pcm.size()));
  state.SetLabel("PCM bytes in");
}

void BM_AdpcmDecode(benchmark::State& state) {
  const int channels = int(state.range(0));
  const std::vector<uint8_t> pcm = SinePcm(441000, channels);
  SoundBlock encoded = PcmBlock(channels, pcm.size());
  std::vector<uint8_t> adpcm, out;
  AdpcmEncode(encoded, pcm, adpcm);
  for (auto _ : state) {
    // Each pass decodes from its own copy of the header the encoder left, keeping the original as
    // it was.
    SoundBlock block = encoded;
    bool ok = AdpcmDecode(block, adpcm, out);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pcm.size()));
  state.SetLabel("PCM bytes out");
}

}  // namespace

BENCHMARK(BM_AdpcmEncode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdpcmDecode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
