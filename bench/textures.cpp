// Texture benchmarks: LZSS expansion and compression of a 6 MB page file, page
// placement, and repacking a full primary texture space.
//
// `bench_textures --make-fixtures DIR` writes the fixtures bench/tex.sh times
// the real commands on: full.pid and full.swp (a primary space filled with
// 9024 images of 8 x 8 to 128 x 128 texels) and full.spz (its compressed form).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/FileIO.h"
#include "core/Lzss.h"
#include "core/Platform.h"
#include "tests/textures/TexTestSupport.h"
#include "textures/TextureOperations.h"

namespace {

// Sends a standard stream to /dev/null while it lives.
class Quiet {
 public:
  explicit Quiet(int fd) : fd_(fd) {
    std::fflush(nullptr);
    saved_ = ::dup(fd);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, fd);
    ::close(null);
  }
  ~Quiet() {
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

// Texels with the look of real textures: smooth ramps, some noise.
std::vector<uint8_t> Texels(uint32_t width, uint32_t height, uint32_t seed) {
  std::vector<uint8_t> out(size_t(width) * height);
  uint32_t state = seed * 2654435761u + 1;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      uint32_t base = (x / 4 + y / 4 + seed) & 0x3F;
      out[size_t(y) * width + x] = uint8_t(base + ((state & 7) == 0 ? (state >> 8) & 0x3F : 0));
    }
  return out;
}

// Fills the primary space of a new pair exactly: per page two 128s, four 64s,
// eight 32s, sixteen 16s and sixty-four 8s.
Status MakeFullPair(const std::string& pid, const std::string& swp) {
  if (!CreateEmptySwp(swp)) return Status::Failed();
  TextureDirectory empty;
  empty.available = kNewSwpSize;
  if (!empty.Save(pid)) return Status::Failed();
  TextureAdder adder;
  if (!adder.Open(pid, swp)) return Status::Failed();
  const struct {
    uint32_t side, count;
  } mix[] = {{128, 2}, {64, 4}, {32, 8}, {16, 16}, {8, 64}};
  std::vector<uint8_t> palettes[4];
  for (uint32_t p = 0; p < 4; ++p) palettes[p] = textest::Palette(256, p + 1);
  uint32_t key = 1;
  for (int page = 0; page < 96; ++page)
    for (const auto& m : mix)
      for (uint32_t i = 0; i < m.count; ++i, ++key) {
        auto texels = Texels(m.side, m.side, key);
        if (!adder.AddTexture(m.side, m.side, 256, texels.data(), palettes[key % 4].data(), key, key % 3 == 0,
                              false, key % 5 == 0))
          return Status::Failed();
      }
  return adder.Finish("");
}

struct Fixtures {
  std::string folder;
  bool ready = false;
  Fixtures() {
    char pattern[] = "/tmp/vmbench.XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    if (!MakeFullPair(folder + "/full.pid", folder + "/full.swp")) return;
    std::vector<uint8_t> swp;
    if (!ReadFileBytes(folder + "/full.swp", swp)) return;
    ready = WriteFileBytes(folder + "/full.spz", textest::Spz(swp)).ok();
  }
  ~Fixtures() {
    for (const char* name : {"full.pid", "full.swp", "full.spz", "out.swp", "out.pid", "copy.pid", "copy.swp"})
      std::remove((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
  }
};

Fixtures& Shared() {
  static Fixtures fixtures;
  return fixtures;
}

void BM_ExpandLzss6MB(benchmark::State& state) {
  std::vector<uint8_t> spz;
  if (!Shared().ready || !ReadFileBytes(Shared().folder + "/full.spz", spz)) return state.SkipWithError("fixtures");
  for (auto _ : state) {
    std::vector<uint8_t> out;
    out.reserve(kNewSwpSize);
    bool complete;
    ExpandLzss(spz.data() + 4, spz.size() - 4, out, complete);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kNewSwpSize);
}
BENCHMARK(BM_ExpandLzss6MB)->Unit(benchmark::kMillisecond);

// The decoder alone, into one buffer reused by every iteration (fresh memory
// costs several ms per MB on the build machines, more than the decoding).
void BM_ExpandLzssReusedBuffer6MB(benchmark::State& state) {
  std::vector<uint8_t> spz;
  if (!Shared().ready || !ReadFileBytes(Shared().folder + "/full.spz", spz)) return state.SkipWithError("fixtures");
  std::vector<uint8_t> out(kNewSwpSize);
  for (auto _ : state) {
    LzssDecoder decoder(kSpzLzss, spz.data() + 4, spz.size() - 4);
    size_t got = decoder.expand(out.data(), out.size());
    if (got != kNewSwpSize) return state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kNewSwpSize);
}
BENCHMARK(BM_ExpandLzssReusedBuffer6MB)->Unit(benchmark::kMillisecond);

void BM_ExpandSpzFile6MB(benchmark::State& state) {
  if (!Shared().ready) return state.SkipWithError("fixtures");
  bool ok = true;
  {
    Quiet quiet(STDERR_FILENO);  // the position trace
    for (auto _ : state) ok = ExpandSpz(Shared().folder + "/out.swp", Shared().folder + "/full.spz", StandardMessages()) && ok;
  }
  if (!ok) state.SkipWithError("expand");
}
BENCHMARK(BM_ExpandSpzFile6MB)->Unit(benchmark::kMillisecond);

// Compressing the full page file: CPU time, and the size against the greedy
// longest-match parse of the same bytes (ratio_to_greedy at most 1).
void BM_CompressLzss6MB(benchmark::State& state) {
  std::vector<uint8_t> swp;
  if (!Shared().ready || !ReadFileBytes(Shared().folder + "/full.swp", swp)) return state.SkipWithError("fixtures");
  std::vector<uint8_t> out;
  for (auto _ : state) {
    CompressLzss(swp.data(), swp.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  const double greedy = double(textest::GreedyLzssSize(swp));
  state.counters["out_bytes"] = double(out.size());
  state.counters["greedy_bytes"] = greedy;
  state.counters["ratio_to_greedy"] = double(out.size()) / greedy;
  state.counters["ratio_to_input"] = double(out.size()) / double(swp.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(swp.size()));
}
BENCHMARK(BM_CompressLzss6MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FillPageWithSmallImages(benchmark::State& state) {
  for (auto _ : state) {
    TexturePacker packer(0, true, kNewSwpSize);
    long chain = -1;
    uint32_t offset, stride;
    for (int i = 0; i < 96 * 1024; ++i) packer.Allocate(8, 8, false, chain, offset, stride);
    benchmark::DoNotOptimize(offset);
  }
}
BENCHMARK(BM_FillPageWithSmallImages)->Unit(benchmark::kMillisecond);

void BM_RebuildFullPrimarySpace(benchmark::State& state) {
  if (!Shared().ready) return state.SkipWithError("fixtures");
  const std::string f = Shared().folder;
  bool ok = true;
  {
    Quiet quiet(STDOUT_FILENO);  // the progress lines
    for (auto _ : state) {
      ok = RebuildTextures(TextureFiles{f + "/copy.pid", f + "/copy.swp", ""},
                           TextureFiles{f + "/full.pid", f + "/full.swp", ""}, StandardMessages()) && ok;
    }
  }
  if (!ok) state.SkipWithError("rebuild");
}
BENCHMARK(BM_RebuildFullPrimarySpace)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make-fixtures") == 0) {
    const std::string folder = argv[2];
    if (!MakeFullPair(folder + "/full.pid", folder + "/full.swp")) return 1;
    std::vector<uint8_t> swp;
    if (!ReadFileBytes(folder + "/full.swp", swp)) return 1;
    return WriteFileBytes(folder + "/full.spz", textest::Spz(swp)) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
