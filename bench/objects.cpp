// Object operations on generated levels with references, joints and magnets:
// strip and the mini-level selection in memory, at 10 000 and 100 000 objects.
//   bench_objects --make-level N PATH     writes such a level (bench/objects.sh)
//   bench_objects --names N               prints every tenth instance name
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "level/Level.h"
#include "level/LevelFile.h"
#include "objects/Objects.h"

namespace {

void AddString(Value& group, const std::string& name, const std::string& text) {
  auto value = std::make_unique<Value>(ValueKind::String, name);
  value->text = text;
  group.append(std::move(value));
}

std::string ObjectName(int i) { return "Obj" + std::to_string(i); }

// `count` objects (a mesh and its instance "-00" each): every object names
// another by a string reference; one in 50 has joints (two "$J" instances);
// one in 100 is a magnet tying two others; a mix of classes the strip takes
// (guns naming meshes, triggers, particles, terrain with and without Height,
// raptors) and keeps; a sky, a player, a placement and a start trigger.
void MakeLevel(Level& level, int count) {
  level.Clear();
  static const char* classes[] = {"CTree", "CGun", "CTerrainObj", "CParticles", "CLocationTrigger", "CAnimal",
                                  "CTree", "CEntityWater"};
  for (int i = 0; i < count; ++i) {
    std::string name = i % 97 == 5 ? "Raptor" + std::to_string(i) : ObjectName(i);
    auto mesh = std::make_unique<Mesh>(name);
    mesh->values = std::make_unique<Value>(ValueKind::Group, name);
    Value& group = *mesh->values;
    std::string cls = i == 0 ? "CSky" : i == 1 ? "Player" : i == 2 ? "TerrainPlacement" : i == 3 ? "CStartTrigger"
                      : i % 100 == 50 ? "CMagnet" : classes[i % 8];
    AddString(group, "Class", cls);
    AddString(group, "Target", ObjectName(int((int64_t(i) * 7919 + 13) % count)) + "-00");
    if (cls == "CGun") AddString(group, "Projectile", ObjectName((i + 3) % count));
    if (cls == "CTerrainObj" && i % 3) group.setInt("Height", i % 3);
    if (cls == "CMagnet") {
      AddString(group, "MasterObject", ObjectName((i + 1) % count) + "-00");
      AddString(group, "SlaveObject", ObjectName((i + 2) % count) + "-00");
    }
    if (i % 50 == 7) group.setInt("NumJoints", 2);
    Mesh* owned = mesh.get();
    level.meshes.push_back(std::move(mesh));
    auto instance = std::make_unique<Instance>();
    instance->name = name + "-00";
    instance->mesh = owned;
    level.instances.push_back(std::move(instance));
    if (i % 50 == 7)
      for (const char* part : {"Arm-00", "Leg-00"}) {
        auto joint = std::make_unique<Instance>();
        joint->name = "$J" + name + part;
        joint->mesh = owned;
        level.instances.push_back(std::move(joint));
      }
  }
}

void BM_StripLevel(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Level level;
    MakeLevel(level, int(state.range(0)));
    state.ResumeTiming();
    StripLevel(level);
    benchmark::DoNotOptimize(level.meshes.data());
    state.PauseTiming();  // freeing the level is not stripping it
    level.Clear();
    state.ResumeTiming();
  }
}

void BM_SelectMiniLevel(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Level level, mini;
    MakeLevel(level, int(state.range(0)));
    state.ResumeTiming();
    SelectMiniLevel(mini, level);
    benchmark::DoNotOptimize(mini.meshes.data());
    state.PauseTiming();
    mini.Clear();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_StripLevel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectMiniLevel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--make-level") == 0) {
    Level level;
    MakeLevel(level, std::atoi(argv[2]));
    std::fclose(stdout);  // the writer's progress lines are not wanted here
    return WriteLevel(level, argv[3], SilentMessages()) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "--names") == 0) {
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; i += 10) std::printf("%s-00\n", ObjectName(i).c_str());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
