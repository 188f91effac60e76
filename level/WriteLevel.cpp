// Writing a Level as a GRF. The first pass registers every string the file
// refers to and counts the sections; the second writes header, directory,
// ".header", the ".region" placeholder, each mesh's sections, ".valuetable",
// the real instance records over the placeholder, and the name table. The
// file is built in memory and stored as a whole.
#include <cstdio>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "core/FileIO.h"
#include "core/Refusal.h"
#include "level/LevelContainer.h"
#include "level/LevelFile.h"

namespace {

// The instances a file can hold: filled slots whose mesh is one of the
// level's meshes (so that every record names a mesh section).
std::vector<const Instance*> WritableInstances(const Level& level) {
  std::unordered_set<const Mesh*> own;
  own.reserve(level.meshes.size());
  for (const auto& mesh : level.meshes)
    if (mesh) own.insert(mesh.get());
  std::vector<const Instance*> kept;
  kept.reserve(level.instances.size());
  for (const auto& instance : level.instances)
    if (instance && instance->mesh && own.count(instance->mesh)) kept.push_back(instance.get());
  return kept;
}

}  // namespace

bool WriteLevel(Level& level, const std::string& path) {
  LevelWriter w;
  w.reset();
  const std::vector<const Instance*> instances = WritableInstances(level);

  // First pass: strings and sections.
  w.registerName(".header");
  w.registerName(".region");
  w.registerName(".valuetable");
  uint32_t sectionCount = 3;
  for (const auto& mesh : level.meshes) {
    if (!mesh) continue;
    sectionCount += 2;
    w.registerName(".geometry");
    w.registerName(mesh->name);
    if (mesh->hasMaterials()) {
      sectionCount += 2;
      w.registerName(".mapping");
      w.registerName(".material");
      for (const Material& m : mesh->materials) {
        w.registerName(m.texture);
        w.registerName(m.map2);
        w.registerName(m.bumpmap);
      }
    }
  }
  for (const Instance* instance : instances) w.registerName(instance->name);
  w.setSectionCount(sectionCount);

  std::printf("Saving: '%s'\n", path.c_str());
  SafeOutputFile file;
  if (!file.open(path)) return false;

  std::printf("Writing name table\n");
  w.startFile();

  w.beginSection(".header", SectionHeader);
  w.u32(kLevelMagic);
  w.u32(kHeaderSectionWord);
  w.endSection();

  // The instance list's place, filled in once the ids it refers to are known.
  w.beginSection(".region", SectionRegion);
  size_t regionOffset = w.tell();
  w.zeros(4 + kInstanceRecordSize * instances.size() + 4);
  w.endSection();

  std::printf("Writing meshes\n");
  for (const auto& mesh : level.meshes)
    if (mesh) WriteMeshSections(w, *mesh);

  std::printf("Writing values\n");
  uint32_t valueTableId = w.beginSection(".valuetable", SectionValueTable);
  std::vector<Value*> groups;
  for (const auto& mesh : level.meshes)
    if (mesh && mesh->values) groups.push_back(mesh->values.get());
  WriteValueTable(groups, w.out());
  w.endSection();

  std::printf("Writing instances\n");
  size_t at = regionOffset;
  auto put = [&](uint32_t word) {
    w.putU32(at, word);
    at += 4;
  };
  auto putFloat = [&](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put(bits);
  };
  put(uint32_t(instances.size()));
  for (const Instance* instance : instances) {
    const Mesh& mesh = *instance->mesh;
    put(mesh.sectionId);
    put(w.nameId(instance->name));
    putFloat(instance->X);
    putFloat(instance->Y);
    putFloat(instance->Z);
    putFloat(instance->RX);
    putFloat(instance->RY);
    putFloat(instance->RZ);
    putFloat(instance->S);
    // Only a group is written to the value table; any other value has no
    // record to point at.
    bool hasGroup = mesh.values && mesh.values->kind == ValueKind::Group;
    put(hasGroup ? uint32_t(mesh.values->tableIndex) : 0);
    put(hasGroup ? 1 : 0);
  }
  put(valueTableId);

  w.finishImage();
  if (!w.sectionsComplete()) {
    file.abandon();
    return Refuse(path, "internal error: the sections written do not match the sections counted");
  }
  if (w.out().size() > std::numeric_limits<uint32_t>::max()) {
    file.abandon();
    return Refuse(path, "level is too large for the file format (over 4 GB)");
  }
  bool stored = StoreLevelImage(file, path, w.out());
  w.reset();
  return stored;
}
