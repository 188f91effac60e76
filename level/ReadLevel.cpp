// Reading a GRF into a Level: name table, directory, meshes, value table,
// instance list. The whole file is taken into memory first (expanded when it
// is LZ-compressed) and every count, offset and size is checked against it.
#include <cstdio>
#include <unordered_map>

#include "core/ByteCursor.h"
#include "core/LzExpand.h"
#include "level/LevelContainer.h"
#include "level/LevelFile.h"
#include "values/CopyValue.h"

namespace {

// The last directory entry of a kind, or -1.
long LastOfKind(const std::vector<SectionEntry>& directory, uint32_t kind) {
  long found = -1;
  for (size_t i = 0; i < directory.size(); ++i)
    if (directory[i].kind == kind) found = long(i);
  return found;
}

bool ReadInstances(LevelReader& reader, Level& level, const SectionEntry& region,
                   const std::vector<Mesh*>& meshBySection, std::vector<std::unique_ptr<Value>>& topLevel) {
  ByteCursor in = reader.cursor(region);
  uint32_t count = 0;
  if (!in.u32(count)) return reader.fail("instance list (.region) has no count");
  if (!in.has(uint64_t(count) * kInstanceRecordSize))
    return reader.fail("instance list (.region) of " + std::to_string(count) + " records does not fit in its " +
                       std::to_string(region.size) + "-byte section");
  level.instances.resize(count);

  // Top-level values by the record index they were stored with (the first of
  // an index wins); a group given to one mesh is copied for any other.
  std::unordered_map<uint32_t, size_t> valueAt;
  for (size_t i = 0; i < topLevel.size(); ++i) valueAt.emplace(uint32_t(topLevel[i]->tableIndex), i);
  std::vector<const Value*> given(topLevel.size(), nullptr);
  // Which meshes have their group already, by section, kept apart from the
  // meshes themselves so that the records are read without visiting them.
  std::vector<uint8_t> decided(meshBySection.size(), 0);

  for (uint32_t i = 0; i < count; ++i) {
    // The count was checked against the section: every record is there.
    ByteCursor record(in.here(), kInstanceRecordSize);
    in.skip(kInstanceRecordSize);
    uint32_t meshWord = 0, nameId = 0;
    record.u32(meshWord);
    record.u32(nameId);
    uint32_t meshIndex = meshWord & kSectionIndexMask;
    Mesh* mesh = meshIndex < meshBySection.size() ? meshBySection[meshIndex] : nullptr;
    std::string_view name;
    if (!mesh || !reader.findName(nameId, name)) continue;  // an empty slot
    auto instance = std::make_unique<Instance>();
    instance->name.assign(name.data(), name.size());
    instance->mesh = mesh;
    record.f32(instance->X);
    record.f32(instance->Y);
    record.f32(instance->Z);
    record.f32(instance->RX);
    record.f32(instance->RY);
    record.f32(instance->RZ);
    record.f32(instance->S);
    uint32_t valueId = 0, hasValues = 0;
    record.u32(valueId);
    record.u32(hasValues);
    if (hasValues != 0 && !decided[meshIndex]) {
      auto it = valueAt.find(valueId);
      if (it != valueAt.end()) {
        size_t at = it->second;
        if (topLevel[at]) {
          if (topLevel[at]->kind == ValueKind::Group) {
            given[at] = topLevel[at].get();
            mesh->values = std::move(topLevel[at]);
            decided[meshIndex] = 1;
          }
        } else if (given[at]) {
          mesh->values = CopyValue(*given[at]);
          decided[meshIndex] = 1;
        }
      }
    }
    level.instances[i] = std::move(instance);
  }
  return true;
}

bool ReadAll(LevelReader& reader, Level& level) {
  uint32_t sectionCount = 0, nameCount = 0, nameTableOffset = 0;
  if (!reader.readHeader(sectionCount, nameCount, nameTableOffset)) return false;

  std::printf("Reading name table\n");
  if (!reader.readNameTable(nameCount, nameTableOffset)) return false;

  std::printf("Reading data dir\n");
  if (!reader.readDirectory(sectionCount)) return false;

  std::printf("Reading meshes\n");
  const std::vector<SectionEntry>& directory = reader.directory();
  std::vector<Mesh*> meshBySection(directory.size(), nullptr);
  for (size_t i = 0; i < directory.size(); ++i) {
    if (directory[i].kind != SectionMesh) continue;
    std::unique_ptr<Mesh> mesh = ReadMesh(reader, i);
    if (!mesh) return false;
    meshBySection[i] = mesh.get();
    level.meshes.push_back(std::move(mesh));
  }

  long region = LastOfKind(directory, SectionRegion);
  long valueTable = LastOfKind(directory, SectionValueTable);
  if (region < 0) return reader.fail("not a level: it has no instance list (.region section)");
  if (valueTable < 0) return reader.fail("not a level: it has no value table (.valuetable section)");

  std::printf("Reading values\n");
  const SectionEntry* values = reader.section(uint32_t(valueTable), "value table");
  if (!values) return false;
  std::vector<std::unique_ptr<Value>> topLevel;
  if (Status s = ParseValueTable(reader.bytes().data() + values->offset, values->size, topLevel, reader.path()); !s)
    return reader.fail(s);

  std::printf("Reading instances\n");
  const SectionEntry* instances = reader.section(uint32_t(region), "instance list");
  if (!instances) return false;
  return ReadInstances(reader, level, *instances, meshBySection, topLevel);
}

}  // namespace

Status ReadLevel(Level& level, const std::string& path) {
  LevelReader reader(path);
  level.Clear();
  std::printf("Loading: '%s'\n", path.c_str());
  if (Status s = ReadExpandedFile(path, reader.bytes()); !s) return s;
  const bool ok = ReadAll(reader, level);
  reader.reset();
  if (ok) return Status();
  return reader.failure().ok() ? Status::Failed() : reader.failure();
}
