// Throughput of value file reading and writing at several file sizes; the time
// per byte should stay the same as the file grows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "values/ValueFile.h"

namespace {

// A value file of about `bytes` bytes, shaped like a level's values export:
// one group per mesh with a class, ints, floats, bools and a nested group.
std::string MakeValueText(size_t bytes) {
  std::string text;
  // The loop overshoots `bytes` by less than one block, and a block fits in 512, so this reserve
  // avoids reallocating.
  text.reserve(bytes + 512);
  char block[512];
  for (int mesh = 0; text.size() < bytes; ++mesh) {
    // Numbers vary with the mesh index: mesh 15 gets Height 15, Diffuse 1.250000, Solid true and
    // Anim00 2.
    int n = std::snprintf(block, sizeof block,
                          "\ngroup Mesh%06d = {\n"
                          "    string Class = \"CInstance\"\n"
                          "    int Height = %d\n"
                          "    float Diffuse = %f\n"
                          "    bool Solid = %s\n"
                          "    group Anim = {\n"
                          "        int Anim00 = %d\n"
                          "        float Ratio = 0.500000\n"
                          "    }\n"
                          "}\n",
                          mesh, mesh % 1000, 0.25 + mesh % 7, mesh % 2 ? "true" : "false", mesh % 13);
    text.append(block, size_t(n));
  }
  return text;
}

void BM_ReadValueFile(benchmark::State& state) {
  // The argument counts mebibytes, so 4 asks for 4194304 bytes of text, built before the timed
  // loop.
  const std::string text = MakeValueText(size_t(state.range(0)) << 20);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t values = 0;
  for (auto _ : state) {
    // A new set per iteration keeps earlier groups out of the parse; destroying it falls inside
    // the timing too.
    ValueSet set;
    if (!ParseValueFile(bytes, text.size(), "bench.txt", set)) {
      state.SkipWithError("file did not read");
      break;
    }
    values = set.size();
    benchmark::DoNotOptimize(set.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["groups"] = double(values);
  // Size times iterations over elapsed time is bytes per second, and the inversion makes it
  // seconds per byte: 1000000 bytes in 1 ms gives 1e-9.
  state.counters["ns_per_byte"] = benchmark::Counter(
      double(text.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadValueFile)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_WriteValue(benchmark::State& state) {
  const std::string text = MakeValueText(size_t(state.range(0)) << 20);
  std::FILE* out = std::tmpfile();
  ValueSet set;
  if (!out || !ParseValueFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "bench.txt", set)) {
    state.SkipWithError("could not prepare the values");
    // A failed parse arrives here with the file open, a failed tmpfile with null.
    if (out) std::fclose(out);
    return;
  }
  for (auto _ : state) {
    // Each pass overwrites the same bytes, so the file does not grow with the iteration count.
    std::rewind(out);
    for (const std::unique_ptr<Value>& v : set) {
      WriteValue(*v, out, 0);
      std::fputc('\n', out);
    }
    // Flushing here charges the bytes still in the C runtime's buffer to this iteration.
    std::fflush(out);
  }
  std::fclose(out);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_WriteValue)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
