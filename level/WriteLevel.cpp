// Writing a Level as a GRF. The first pass registers every string the file
// refers to and counts the sections; the second writes header, directory,
// ".header", the ".region" placeholder, each mesh's sections, ".valuetable",
// the real instance records over the placeholder, and the name table. The
// file is written beside its destination and put in place only when complete.
#include <unordered_map>

#include "core/FileIO.h"
#include "core/Messages.h"
#include "core/Status.h"
#include "level/internal/LevelContainer.h"
#include "level/LevelFile.h"

namespace {

// The instances a file can hold: filled slots whose mesh is one of the
// level's meshes (so that every record names a mesh section), each with the
// position of its mesh in the level's list.
struct WritableInstance {
  const Instance* instance;
  uint32_t meshPosition;
};

std::vector<WritableInstance> WritableInstances(const Level& level) {
  std::unordered_map<const Mesh*, uint32_t> position;
  position.reserve(level.meshes.size());
  for (size_t i = 0; i < level.meshes.size(); ++i)
    if (level.meshes[i]) position.emplace(level.meshes[i].get(), uint32_t(i));
  std::vector<WritableInstance> kept;
  kept.reserve(level.instances.size());
  for (const auto& instance : level.instances) {
    if (!instance || !instance->mesh) continue;
    auto it = position.find(instance->mesh);
    if (it != position.end()) kept.push_back({instance.get(), it->second});
  }
  return kept;
}

}  // namespace

Status WriteLevel(Level& level, const std::string& path, MessageSink& say, SafeOutputFile* staged) {
  LevelWriter w;
  const std::vector<WritableInstance> instances = WritableInstances(level);

  // First pass: strings and sections.
  static const std::string kHeader = ".header", kRegion = ".region", kValueTable = ".valuetable";
  // Every name registered below, so the registrations are never moved.
  size_t nameCount = 3 + instances.size();
  for (const auto& mesh : level.meshes)
    if (mesh) nameCount += 4 + 3 * mesh->materials.size();
  w.reserveNames(nameCount);
  const LevelWriter::NameRef headerName = w.registerName(kHeader);
  const LevelWriter::NameRef regionName = w.registerName(kRegion);
  const LevelWriter::NameRef valueTableName = w.registerName(kValueTable);
  uint32_t sectionCount = 3;
  std::vector<MeshNames> meshNames(level.meshes.size());
  for (size_t i = 0; i < level.meshes.size(); ++i)
    if (level.meshes[i]) meshNames[i] = RegisterMeshNames(w, *level.meshes[i], sectionCount);
  std::vector<LevelWriter::NameRef> instanceNames;
  instanceNames.reserve(instances.size());
  for (const WritableInstance& kept : instances) instanceNames.push_back(w.registerName(kept.instance->name));
  w.setSectionCount(sectionCount);

  say.Output("Saving: '%s'\n", path.c_str());
  SafeOutputFile own;
  SafeOutputFile& file = staged ? *staged : own;
  if (Status s = file.open(path); !s) return s;

  say.Output("Writing name table\n");
  w.startFile(file.file());

  w.beginSection(headerName, SectionHeader);
  w.u32(kLevelMagic);
  w.u32(kHeaderSectionWord);
  w.endSection();

  // The instance list's place, filled in once the ids it refers to are known.
  w.beginSection(regionName, SectionRegion);
  const uint64_t regionOffset = w.tell();
  const size_t regionSize = 4 + kInstanceRecordSize * instances.size() + 4;
  w.zeros(regionSize);
  w.endSection();

  say.Output("Writing meshes\n");
  for (size_t i = 0; i < level.meshes.size(); ++i)
    if (level.meshes[i]) WriteMeshSections(w, *level.meshes[i], meshNames[i]);

  say.Output("Writing values\n");
  uint32_t valueTableId = w.beginSection(valueTableName, SectionValueTable);
  std::vector<Value*> groups;
  for (const auto& mesh : level.meshes)
    if (mesh && mesh->values) groups.push_back(mesh->values.get());
  WriteValueTable(groups, w);
  w.endSection();

  say.Output("Writing instances\n");
  // What the records take from their meshes, by mesh position. Only a group
  // is written to the value table; a mesh whose values are anything else
  // has no record to point at.
  std::vector<uint32_t> meshSection(level.meshes.size(), 0), meshValue(level.meshes.size(), 0);
  std::vector<uint8_t> meshHasGroup(level.meshes.size(), 0);
  for (size_t i = 0; i < level.meshes.size(); ++i) {
    const Mesh* mesh = level.meshes[i].get();
    if (!mesh) continue;
    meshSection[i] = mesh->sectionId;
    if (mesh->values && mesh->values->kind == ValueKind::Group) {
      meshHasGroup[i] = 1;
      meshValue[i] = uint32_t(mesh->values->tableIndex);
    }
  }
  w.rewindTo(regionOffset);
  w.u32(uint32_t(instances.size()));
  for (size_t i = 0; i < instances.size(); ++i) {
    const Instance& instance = *instances[i].instance;
    uint32_t at = instances[i].meshPosition;
    uint8_t* record = w.grow(kInstanceRecordSize);
    StoreU32(record, meshSection[at]);
    StoreU32(record + 4, w.nameId(instanceNames[i]));
    const float numbers[7] = {instance.X, instance.Y, instance.Z, instance.RX, instance.RY, instance.RZ, instance.S};
    for (int k = 0; k < 7; ++k) StoreU32(record + 8 + 4 * k, FloatBits(numbers[k]));
    StoreU32(record + 36, meshValue[at]);
    StoreU32(record + 40, meshHasGroup[at]);
  }
  w.u32(valueTableId);
  w.resume();

  std::string problem;
  if (!w.finish(problem)) {
    file.abandon();
    return Refuse(path, problem);
  }
  return staged ? Status() : file.commit();
}
