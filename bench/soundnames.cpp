// The sound-name catalogue over levels with thousands of sound names: reading
// the levels, collecting their names and making the listing. The time per
// name should stay the same as the levels grow.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "level/Level.h"
#include "level/LevelFile.h"
#include "sound/SoundNames.h"
#include "values/Value.h"

namespace {

const char* const kKeys[] = {"Sample", "A00", "A07", "RingSample", "SoundMaterial"};

// A level of `meshes` placed meshes, each carrying five sound names (three
// ending in a digit, so with their variants) and a nested group with two more.
std::string WriteBenchLevel(int meshes, const std::string& folder) {
  Level level;
  for (int m = 0; m < meshes; ++m) {
    auto mesh = std::make_unique<Mesh>("mesh" + std::to_string(m));
    mesh->values = std::make_unique<Value>(ValueKind::Group, "");
    mesh->values->append(std::make_unique<Value>(ValueKind::String, "Class")).text = "CInstance";
    for (int k = 0; k < 5; ++k)
      mesh->values->append(std::make_unique<Value>(ValueKind::String, kKeys[k])).text =
          "SOUND " + std::to_string(m) + (k < 3 ? " " + std::to_string(k) : " X" + std::to_string(k) + "Y");
    Value& inner = mesh->values->append(std::make_unique<Value>(ValueKind::Group, "Anim"));
    inner.append(std::make_unique<Value>(ValueKind::String, "A01")).text = "Step " + std::to_string(m % 500);
    inner.append(std::make_unique<Value>(ValueKind::String, "Sample")).text = "Hit " + std::to_string(m) + "b";
    auto instance = std::make_unique<Instance>();
    instance->name = mesh->name + "-00";
    instance->mesh = mesh.get();
    level.instances.push_back(std::move(instance));
    level.meshes.push_back(std::move(mesh));
  }
  const std::string path = folder + "/names" + std::to_string(meshes) + ".grf";
  return WriteLevel(level, path, SilentMessages()) ? path : std::string();
}

// The library's progress lines go to standard output; the benchmark's own
// report must stay readable.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

void BM_SoundNamesOfLevel(benchmark::State& state) {
  char folder[] = "/tmp/vmbench.XXXXXX";
  if (!::mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::string path;
  {
    QuietStdout quiet;
    path = WriteBenchLevel(int(state.range(0)), folder);
  }
  if (path.empty()) {
    state.SkipWithError("level not written");
    return;
  }
  size_t lines = 0;
  for (auto _ : state) {
    SoundNameCatalogue catalogue;
    std::string failed;
    QuietStdout quiet;
    if (!FillSoundNameCatalogue(catalogue, {path}, failed, SilentMessages())) {
      state.SkipWithError("level not read");
      break;
    }
    lines = catalogue.listing().size();
    benchmark::DoNotOptimize(lines);
  }
  std::remove(path.c_str());
  ::rmdir(folder);
  state.counters["names"] = double(state.range(0)) * 7;
  state.counters["listed"] = double(lines - 1);
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 7);
}

}  // namespace

BENCHMARK(BM_SoundNamesOfLevel)->RangeMultiplier(4)->Range(256, 16384)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);



namespace {

// Reading the same levels alone, to tell the catalogue's share.
void BM_ReadLevelOnly(benchmark::State& state) {
  char folder[] = "/tmp/vmbench.XXXXXX";
  if (!::mkdtemp(folder)) return;
  std::string path;
  {
    QuietStdout quiet;
    path = WriteBenchLevel(int(state.range(0)), folder);
  }
  for (auto _ : state) {
    QuietStdout quiet;
    Level level;
    if (Status read = ReadLevel(path, level, SilentMessages()); !read) state.SkipWithError(read.message().c_str());
  }
  std::remove(path.c_str());
  ::rmdir(folder);
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0) * 7);
}
}  // namespace
BENCHMARK(BM_ReadLevelOnly)->RangeMultiplier(4)->Range(256, 16384)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
