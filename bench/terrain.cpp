// Terrain conversion both ways at 512 x 512 and 2048 x 2048: heightmap BMP to
// WTD (CreateWtdFromBmp) and WTD to BMP (ExportWtdAsBmp), CPU time per run.
// Two landscapes: "smooth" rolling hills, and "rough" the same hills with
// +-3 grey levels of noise on every sample (the codec's worst case: almost
// no subtree is pruned).
//
// `bench_terrain --make-fixtures DIR` writes smooth512.bmp, smooth2048.bmp,
// rough512.bmp and rough2048.bmp for bench/terrain.sh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "core/FileIO.h"
#include "core/Platform.h"
#include "terrain/Terrain.h"

namespace {

// The same landscape at any resolution: coordinates in a 2048-sample frame.
Status MakeHeightmap(const std::string& path, int side, bool rough) {
  std::vector<uint8_t> pixels(size_t(side) * side);
  const double step = 2048.0 / side;
  uint32_t noise = 12345;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double u = x * step, v = y * step;
      double h = 128 + 60 * std::sin(u / 97.0) * std::cos(v / 131.0) + 50 * std::sin((u + 2 * v) / 313.0) +
                 15 * std::sin(u / 41.0 + 1.0) * std::sin(v / 29.0);
      if (rough) {
        noise = noise * 1103515245u + 12345u;
        h += int((noise >> 16) % 7) - 3;
      }
      pixels[size_t(y) * side + x] = uint8_t(std::max(0.0, std::min(255.0, h)));
    }
  }
  BmpInfo info;
  info.width = side;
  info.height = side;
  return WriteGreyBmp8(path, info, pixels, StandardMessages());
}

std::string Folder() {
  static std::string folder;
  if (folder.empty()) {
    char pattern[] = "/tmp/vmbench.terrain.XXXXXX";
    folder = mkdtemp(pattern);
  }
  return folder;
}

std::string Fixture(int side, bool rough) {
  const std::string name = Folder() + (rough ? "/rough" : "/smooth") + std::to_string(side);
  if (!FileExists(name + ".bmp")) {
    if (!MakeHeightmap(name + ".bmp", side, rough)) std::abort();
    if (!CreateWtdFromBmp(name + ".wtd", 0, 0, 1000, 1.0, name + ".bmp", StandardMessages()).empty()) std::abort();
  }
  return name;
}

void BM_Create(benchmark::State& state) {
  const std::string name = Fixture(int(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    if (!CreateWtdFromBmp(name + ".out.wtd", 0, 0, 1000, 1.0, name + ".bmp", StandardMessages()).empty()) state.SkipWithError("create");
  }
  state.counters["wtd_bytes"] = double(FileSize(name + ".out.wtd"));
}

void BM_Export(benchmark::State& state) {
  const std::string name = Fixture(int(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    if (!ExportWtdAsBmp(name + ".wtd", name + ".out.bmp", -100, StandardMessages())) state.SkipWithError("export");
  }
}

BENCHMARK(BM_Create)->ArgNames({"side", "rough"})->ArgsProduct({{512, 2048}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->ArgNames({"side", "rough"})->ArgsProduct({{512, 2048}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make-fixtures") == 0) {
    const std::string folder = argv[2];
    for (int side : {512, 2048})
      for (bool rough : {false, true})
        if (!MakeHeightmap(folder + (rough ? "/rough" : "/smooth") + std::to_string(side) + ".bmp", side, rough))
          return 1;
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string remove = "rm -rf '" + Folder() + "'";
  return std::system(remove.c_str()) == 0 ? 0 : 1;
}
