// glTF export and model import of generated levels: N instances over N / 10
// meshes (boxes of 12 triangles with two materials, all different in size).
//   bench_gltf --make-level N PATH     writes such a level (bench/gltf.sh)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Platform.h"
#include "gltf/Gltf.h"
#include "level/Level.h"
#include "level/LevelFile.h"
#include "tests/gltf/BoxMesh.h"

namespace {

// Builds a level of boxes with placed instances, then either times its export to a GLB buffer in
// memory or writes it to a file for use outside the benchmark. Instances point into the meshes the
// level owns, so the meshes are made first. Box sizes come from the index modulo 997 and modulo
// 89; both are prime, so a pair of sizes repeats only after 88733 meshes, far above the 10000 of
// the largest run.
std::unique_ptr<Mesh> BoxMesh(int index) {
  return gltftest::BoxMesh("Mesh" + std::to_string(index) + "-00", 1.0f + 0.001f * float(index % 997),
                           0.5f + 0.002f * float(index % 89), 0.25f, "wall" + std::to_string(index % 50));
}

void MakeLevel(Level& level, int instances) {
  // At least one mesh is made even for fewer than ten instances, which keeps the modulo below from
  // dividing by zero.
  const int meshes = instances / 10 > 0 ? instances / 10 : 1;
  for (int m = 0; m < meshes; ++m) level.meshes.push_back(BoxMesh(m));
  for (int i = 0; i < instances; ++i) {
    auto instance = std::make_unique<Instance>();
    instance->name = "Object" + std::to_string(i) + "-00";
    // Meshes are dealt out in turn: with 1000 of them, instance 1003 uses mesh 3.
    instance->mesh = level.meshes[size_t(i % meshes)].get();
    // Instances stand in rows of 100, ten units apart: instance 1234 gets X 340 and Y 120.
    instance->X = float(i % 100) * 10.0f;
    instance->Y = float(i / 100) * 10.0f;
    instance->Z = float(i % 7);
    instance->RX = 0.01f * float(i % 13);
    instance->RY = 0.02f * float(i % 11);
    instance->RZ = 0.03f * float(i % 17);
    instance->S = 1.0f + 0.1f * float(i % 5);
    level.instances.push_back(std::move(instance));
  }
}

void BM_BuildLevelGlb(benchmark::State& state) {
  Level level;
  MakeLevel(level, int(state.range(0)));
  std::vector<uint8_t> glb;
  for (auto _ : state) {
    if (!BuildLevelGlb(level, GltfTextureSource(), "bench", glb)) state.SkipWithError("export failed");
    benchmark::DoNotOptimize(glb.data());
  }
  state.counters["bytes"] = double(glb.size());
}

}  // namespace

BENCHMARK(BM_BuildLevelGlb)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Checked before the benchmark library sees the arguments, since it would report this option as
  // unrecognised.
  if (argc == 4 && std::strcmp(argv[1], "--make-level") == 0) {
    Level level;
    MakeLevel(level, std::atoi(argv[2]));
    std::fclose(stdout);  // the writer's progress lines are not wanted here
    return WriteLevel(level, argv[3], SilentMessages()) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
