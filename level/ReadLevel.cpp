// Reading a GRF into a Level: name table, directory, meshes, value table,
// instance list, from bytes in memory or from a file (a plain file read a
// window at a time, a compressed one expanded first). Every count, offset and
// size is checked against the bytes there are.
#include <algorithm>
#include <unordered_map>

#include "core/ByteCursor.h"
#include "core/Messages.h"
#include "level/internal/LevelContainer.h"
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
  ByteCursor in(nullptr, 0);
  if (!reader.cursor(SectionEntry{region.nameId, region.offset, std::min<uint32_t>(region.size, 4u), region.kind,
                                  region.sectionId},
                     in))
    return false;
  uint32_t count = 0;
  if (!in.u32(count)) return reader.fail("instance list (.region) has no count");
  if (uint64_t(count) * kInstanceRecordSize > region.size - 4)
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

  // The records are read a batch at a time.
  constexpr uint32_t kBatch = 4096;
  const uint8_t* batch = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (i % kBatch == 0) {
      const uint32_t records = std::min(kBatch, count - i);
      batch = reader.bytesAt(uint64_t(region.offset) + 4 + uint64_t(i) * kInstanceRecordSize,
                             size_t(records) * kInstanceRecordSize);
      if (!batch) return false;
    }
    // The count was checked against the section: every record is there.
    ByteCursor record(batch + size_t(i % kBatch) * kInstanceRecordSize, kInstanceRecordSize);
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

bool ReadAll(LevelReader& reader, Level& level, MessageSink& say) {
  uint32_t sectionCount = 0, nameCount = 0, nameTableOffset = 0;
  if (!reader.readHeader(sectionCount, nameCount, nameTableOffset)) return false;

  say.Output("Reading name table\n");
  if (!reader.readNameTable(nameCount, nameTableOffset)) return false;

  say.Output("Reading data dir\n");
  if (!reader.readDirectory(sectionCount)) return false;

  say.Output("Reading meshes\n");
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

  say.Output("Reading values\n");
  const SectionEntry* values = reader.section(uint32_t(valueTable), "value table");
  if (!values) return false;
  std::vector<std::unique_ptr<Value>> topLevel;
  const uint8_t* table = reader.bytesAt(values->offset, values->size);
  if (!table) return false;
  if (Status s = ParseValueTable(table, values->size, reader.path(), topLevel); !s) return reader.fail(s);

  say.Output("Reading instances\n");
  const SectionEntry* instances = reader.section(uint32_t(region), "instance list");
  if (!instances) return false;
  return ReadInstances(reader, level, *instances, meshBySection, topLevel);
}

// What the reader recorded, or a failure without a reason when it recorded
// none.
Status FailureOf(const LevelReader& reader) {
  return reader.failure().ok() ? Status::Failed() : reader.failure();
}

}  // namespace

Status ParseLevel(const uint8_t* data, size_t size, const std::string& name, Level& level, MessageSink& say) {
  LevelReader reader(name);
  level.Clear();
  reader.openBytes(data, size);
  const bool ok = ReadAll(reader, level, say);
  reader.reset();
  return ok ? Status() : FailureOf(reader);
}

Status ReadLevel(const std::string& path, Level& level, MessageSink& say) {
  LevelReader reader(path);
  level.Clear();
  say.Output("Loading: '%s'\n", path.c_str());
  if (!reader.open()) return FailureOf(reader);
  const bool ok = ReadAll(reader, level, say);
  reader.reset();
  return ok ? Status() : FailureOf(reader);
}
