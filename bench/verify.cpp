// Verifying generated levels whose values reference one another: the cost of
// a run must grow with the level, not with its square (look-ups by name go
// through an index built once per run).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "level/Level.h"
#include "values/Value.h"
#include "verify/Verifier.h"

namespace {

int g_messages = 0;
// Counts the messages of the runs.
class CountingSink final : public MessageSink {
 public:
  void Say(MessageChannel, const std::string&) override { ++g_messages; }
};

Value& AddString(Value& group, const std::string& name, const std::string& text) {
  Value& value = group.append(std::make_unique<Value>(ValueKind::String, name));
  value.text = text;
  return value;
}

std::string ObjectName(long i) { return "Obj" + std::to_string(i); }

// `count` objects, each placed once; every object's values name other
// objects' meshes (class rules) and instances (references), a few of them
// missing so that messages are printed too.
std::unique_ptr<Level> GenerateLevel(long count) {
  auto level = std::make_unique<Level>();
  level->meshes.reserve(size_t(count));
  level->instances.reserve(size_t(count));
  for (long i = 0; i < count; ++i) {
    auto mesh = std::make_unique<Mesh>(ObjectName(i));
    mesh->vertices = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)};
    Face face;
    face.v[0] = 0, face.v[1] = 1, face.v[2] = 2;
    mesh->faces = {face};
    mesh->materials = {{"tex" + std::to_string(i % 50) + ".bmp", "", ""}};
    mesh->values = std::make_unique<Value>(ValueKind::Group, mesh->name);
    Value& group = *mesh->values;
    AddString(group, "Class", i == 0 ? "CSky" : i == 1 ? "TerrainPlacement" : "CAnimal");
    AddString(group, "File", "ground.wtd");
    AddString(group, "Head", ObjectName((i + 1) % count));
    AddString(group, "Body", ObjectName((i * 7 + 3) % count));
    AddString(group, "Tail", i % 100 == 0 ? "NoSuchMesh" : ObjectName((i * 13 + 5) % count));
    AddString(group, "Target", ObjectName((i * 31 + 11) % count) + "-00");
    AddString(group, "FireExpression",
              ObjectName((i + 17) % count) + "-00 & " + ObjectName((i * 3 + 2) % count) + "-00");
    Value& inner = group.append(std::make_unique<Value>(ValueKind::Group, "Trigger"));
    AddString(inner, "TriggerActivate", ObjectName((i + 5) % count) + "-00+" + ObjectName((i + 9) % count) + "-00");
    auto instance = std::make_unique<Instance>();
    instance->name = ObjectName(i) + "-00";
    instance->mesh = mesh.get();
    level->meshes.push_back(std::move(mesh));
    level->instances.push_back(std::move(instance));
  }
  return level;
}

void BM_VerifyLevel(benchmark::State& state) {
  const long count = state.range(0);
  std::unique_ptr<Level> level = GenerateLevel(count);
  LevelPaths paths;
  paths.name = "bench";
  CountingSink counter;
  for (auto _ : state) {
    g_messages = 0;
    const VerifyCounts counts = VerifyLevel(*level, paths, counter);
    benchmark::DoNotOptimize(counts);
    benchmark::DoNotOptimize(g_messages);
  }
  state.counters["messages"] = g_messages;
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_VerifyLevel)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
