// Reading and writing GRF levels of 1 000, 10 000 and 100 000 instances.
//
//   bench_level [benchmark options]       the timings
//   bench_level --make-level N PATH       writes a generated level of N instances
//                                         (used by bench/level.sh)
#include "level/Level.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/FileIO.h"
#include "bench/GeneratedLevel.h"
#include "level/LevelFile.h"

namespace {

// A level of `instances` placements over instances / 10 meshes: wedged and
// indexed meshes in turn, a few triangles each, materials on two of three,
// a small value group on every mesh.
void MakeLevel(Level& level, int instances) {
  level.Clear();
  int meshCount = instances / 10 > 0 ? instances / 10 : 1;
  AddGeneratedMeshes(level, meshCount);
  for (int i = 0; i < instances; ++i) {
    Mesh* mesh = level.meshes[size_t(i % meshCount)].get();
    auto instance = std::make_unique<Instance>();
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "-%02d", i / meshCount);
    instance->name = mesh->name + suffix;
    instance->mesh = mesh;
    instance->X = float(i);
    instance->Y = float(i % 100);
    instance->S = 1.0f;
    level.instances.push_back(std::move(instance));
  }
}

// The progress lines of the level files go to /dev/null while timing.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

std::string BenchFile(int instances) {
  return "/tmp/bench_level_" + std::to_string(getpid()) + "_" + std::to_string(instances) + ".grf";
}

// Written once per size, removed at exit.
const std::string& LevelFile(int instances) {
  static std::map<int, std::string> made;
  auto it = made.find(instances);
  if (it != made.end()) return it->second;
  Level level;
  MakeLevel(level, instances);
  std::string path = BenchFile(instances);
  QuietStdout quiet;
  if (!WriteLevel(level, path, SilentMessages())) std::abort();
  return made[instances] = path;
}

void BM_ReadLevel(benchmark::State& state) {
  const std::string& path = LevelFile(int(state.range(0)));
  QuietStdout quiet;
  for (auto _ : state) {
    Level level;
    if (!ReadLevel(path, level, SilentMessages())) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(level.instances.data());
    state.PauseTiming();  // freeing the level is not reading it
    level.Clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * FileSize(path));
}

void BM_WriteLevel(benchmark::State& state) {
  Level level;
  MakeLevel(level, int(state.range(0)));
  std::string path = BenchFile(int(state.range(0))) + ".out";
  QuietStdout quiet;
  for (auto _ : state) {
    if (!WriteLevel(level, path, SilentMessages())) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * FileSize(path));
  std::remove(path.c_str());
}

void BM_CopyLevel(benchmark::State& state) {
  const std::string& path = LevelFile(int(state.range(0)));
  std::string out = path + ".copy";
  QuietStdout quiet;
  for (auto _ : state) {
    Level level;
    if (!ReadLevel(path, level, SilentMessages()) || !WriteLevel(level, out, SilentMessages()))
      state.SkipWithError("copy failed");
  }
  std::remove(out.c_str());
}

BENCHMARK(BM_ReadLevel)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLevel)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyLevel)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--make-level") == 0) {
    Level level;
    MakeLevel(level, std::atoi(argv[2]));
    QuietStdout quiet;
    return WriteLevel(level, argv[3], SilentMessages()) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (int n : {1000, 10000, 100000}) std::remove(BenchFile(n).c_str());
  return 0;
}
