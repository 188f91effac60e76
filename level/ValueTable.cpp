// The ".valuetable" section: the value names, then one record per value with
// children before their group (post-order), groups in the order given.
//
//   6 zero bytes, u32 name count, 6 zero bytes, u32 name count
//   per name: characters, 0, u32 key (its position), u32 uses
//   5 zero bytes, u32 record count, 5 zero bytes, u32 record count
//   per record: u16 kind, 0, u32 index, u32 1, u32 name key, 12 zero bytes,
//               payload by kind, u32 index, u32 0
#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

#include "core/ByteCursor.h"
#include "core/Endian.h"
#include "core/Status.h"
#include "level/internal/LevelContainer.h"
#include "level/LevelFile.h"

namespace {

bool IsGroup(const Value* value) { return value && value->kind == ValueKind::Group; }

// Every value of the groups, each before its children, children in order.
template <typename Visit>
void WalkPreOrder(const std::vector<Value*>& groups, Visit visit) {
  std::vector<Value*> pending;
  for (Value* group : groups) {
    if (!IsGroup(group)) continue;
    pending.push_back(group);
    while (!pending.empty()) {
      Value* value = pending.back();
      pending.pop_back();
      visit(*value);
      if (value->kind != ValueKind::Group) continue;
      for (auto it = value->children.rbegin(); it != value->children.rend(); ++it)
        if (*it) pending.push_back(it->get());
    }
  }
}

// Every value of the groups, each after its children, children in order.
template <typename Visit>
void WalkPostOrder(const std::vector<Value*>& groups, Visit visit) {
  std::vector<std::pair<Value*, size_t>> pending;  // value, next child
  for (Value* group : groups) {
    if (!IsGroup(group)) continue;
    pending.push_back({group, 0});
    while (!pending.empty()) {
      auto& [value, next] = pending.back();
      if (value->kind == ValueKind::Group && next < value->children.size()) {
        Value* child = value->children[next++].get();
        if (child) pending.push_back({child, 0});
        continue;
      }
      Value* done = value;
      pending.pop_back();
      visit(*done);
    }
  }
}

// The bytes of the section appended to a vector.
struct VectorOut {
  std::vector<uint8_t>& bytesOut;
  void zeros(size_t n) { bytesOut.insert(bytesOut.end(), n, 0); }
  void u8(uint8_t v) { bytesOut.push_back(v); }
  void u16(uint16_t v) { AppendU16(bytesOut, v); }
  void u32(uint32_t v) { AppendU32(bytesOut, v); }
  void bytes(const void* data, size_t n) { AppendBytes(bytesOut, data, n); }
};

// Writes the section through `out`: zeros(n), u8, u16, u32, bytes(data, n).
template <typename Out>
void WriteTable(const std::vector<Value*>& groups, Out& out) {
  // Name -> uses, then name -> key; keys go to the names in byte-wise order.
  std::unordered_map<std::string_view, uint32_t> names;
  uint32_t recordCount = 0;
  WalkPreOrder(groups, [&](Value& value) {
    uint32_t& count = names[std::string_view(value.name)];
    value.nameOrdinal = int32_t(count);
    ++count;
    ++recordCount;
  });
  std::vector<std::pair<std::string_view, uint32_t*>> ordered;
  ordered.reserve(names.size());
  for (auto& [name, count] : names) ordered.emplace_back(name, &count);
  std::sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  out.zeros(6);
  out.u32(uint32_t(names.size()));
  out.zeros(6);
  out.u32(uint32_t(names.size()));
  uint32_t key = 0;
  for (auto& [name, count] : ordered) {
    out.bytes(name.data(), name.size());
    out.u8(0);
    out.u32(key);
    out.u32(*count);
    *count = key++;
  }

  out.zeros(5);
  out.u32(recordCount);
  out.zeros(5);
  out.u32(recordCount);

  int32_t running = 0;
  WalkPostOrder(groups, [&](Value& value) {
    value.tableIndex = running++;
    out.u16(uint16_t(KindCode(value.kind) & 0xFFFF));
    out.u8(0);
    out.u32(uint32_t(value.tableIndex));
    out.u32(1);
    out.u32(names.find(std::string_view(value.name))->second);
    out.zeros(12);
    switch (value.kind) {
      case ValueKind::Bool:
        out.u8(value.scalar[0] != 0 ? 1 : 0);
        break;
      case ValueKind::Int:
      case ValueKind::Float:
        out.bytes(value.scalar, 4);
        break;
      case ValueKind::String:
        out.bytes(value.text.data(), value.text.size());
        out.u8(0);
        break;
      case ValueKind::Group: {
        uint32_t children = 0;
        for (const auto& child : value.children)
          if (child) ++children;
        out.u32(children);
        for (const auto& child : value.children) {
          if (!child) continue;
          out.u32(uint32_t(child->tableIndex));
          out.u32(1);
        }
        break;
      }
      default:  // Empty, and kinds this program does not know: no payload
        break;
    }
    out.u32(uint32_t(value.tableIndex));
    out.u32(0);
  });
}

}  // namespace

void WriteValueTable(const std::vector<Value*>& groups, std::vector<uint8_t>& out) {
  VectorOut sink{out};
  WriteTable(groups, sink);
}

void WriteValueTable(const std::vector<Value*>& groups, LevelWriter& writer) { WriteTable(groups, writer); }

namespace {

struct IndexSpan {
  const uint32_t* first;
  const uint32_t* last;
  const uint32_t* begin() const { return first; }
  const uint32_t* end() const { return last; }
};

// The smallest record: kind, pad, index, one, name key, 12 zeros, the two
// trailing words.
constexpr size_t kSmallestRecord = 2 + 1 + 4 + 4 + 4 + 12 + 8;

// A name: bytes up to a zero, or to the end of the section.
void ReadName(ByteCursor& in, std::string& out) {
  const uint8_t* start = in.here();
  size_t length = 0;
  while (length < in.remaining() && start[length] != 0) ++length;
  out.assign(reinterpret_cast<const char*>(start), length);
  in.skip(length < in.remaining() ? length + 1 : length);
}

}  // namespace

Status ParseValueTable(const uint8_t* data, size_t size, const std::string& file,
                       std::vector<std::unique_ptr<Value>>& topLevel) {
  topLevel.clear();
  ByteCursor in(data, size);
  auto refuse = [&](const std::string& problem) { return Refuse(file, "value table: " + problem); };

  uint32_t nameCount = 0, recordCount = 0, ignored = 0;
  if (!(in.skip(6) && in.u32(nameCount) && in.skip(6) && in.u32(ignored))) return refuse("name header is truncated");
  // Every name entry takes at least its zero byte and two words.
  if (!in.has(uint64_t(nameCount) * 9)) return refuse(std::to_string(nameCount) + " names do not fit in the section");
  std::unordered_map<uint32_t, std::string> names;
  names.reserve(nameCount);
  for (uint32_t i = 0; i < nameCount; ++i) {
    std::string name;
    ReadName(in, name);
    uint32_t key = 0, uses = 0;
    if (!(in.u32(key) && in.u32(uses))) return refuse("name " + std::to_string(i) + " is truncated");
    names[key] = std::move(name);
  }

  if (!(in.skip(5) && in.u32(recordCount) && in.skip(5) && in.u32(ignored)))
    return refuse("record header is truncated");
  if (!in.has(uint64_t(recordCount) * kSmallestRecord))
    return refuse(std::to_string(recordCount) + " records do not fit in the section");

  std::vector<std::unique_ptr<Value>> records(recordCount);
  // The child indices of every group, one after the other.
  std::vector<uint32_t> childList;
  std::vector<std::pair<size_t, uint32_t>> childRange(recordCount, {0, 0});  // first, count
  for (uint32_t r = 0; r < recordCount; ++r) {
    auto value = std::make_unique<Value>();
    uint16_t kind = 0;
    uint32_t index = 0, nameKey = 0;
    const std::string truncated = "record " + std::to_string(r) + " is truncated";
    if (!(in.u16(kind) && in.skip(1) && in.u32(index) && in.skip(4) && in.u32(nameKey) && in.skip(12)))
      return refuse(truncated);
    value->kind = static_cast<ValueKind>(int32_t(int16_t(kind)));
    value->tableIndex = int32_t(index);
    auto name = names.find(nameKey);
    if (name != names.end()) value->name = name->second;
    switch (value->kind) {
      case ValueKind::Bool: {
        uint8_t flag = 0;
        if (!in.u8(flag)) return refuse(truncated);
        value->scalar[0] = flag != 0 ? 1 : 0;
        break;
      }
      case ValueKind::Int:
      case ValueKind::Float:
        if (!in.bytes(value->scalar, 4)) return refuse(truncated);
        break;
      case ValueKind::String: {
        if (!in.has(1)) return refuse(truncated);
        ReadName(in, value->text);
        break;
      }
      case ValueKind::Group: {
        uint32_t count = 0;
        if (!in.u32(count) || !in.has(uint64_t(count) * 8)) return refuse(truncated);
        childRange[r] = {childList.size(), count};
        for (uint32_t i = 0; i < count; ++i) {
          uint32_t child = 0;
          in.u32(child);
          in.skip(4);
          childList.push_back(child);
        }
        break;
      }
      default:
        break;
    }
    if (!(in.u32(ignored) && in.u32(ignored))) return refuse(truncated);
    records[r] = std::move(value);
  }

  auto Children = [&](uint32_t r) {
    const uint32_t* first = childList.data() + childRange[r].first;
    return IndexSpan{first, first + childRange[r].second};
  };
  // Each record may be the child of one group only, and only a record that
  // exists; a group may not (even through others) contain itself.
  std::vector<uint32_t> parent(recordCount, UINT32_MAX);
  for (uint32_t r = 0; r < recordCount; ++r) {
    for (uint32_t child : Children(r)) {
      if (child >= recordCount)
        return refuse("record " + std::to_string(r) + " lists child " + std::to_string(child) + " of only " +
                      std::to_string(recordCount) + " records");
      if (parent[child] != UINT32_MAX)
        return refuse("record " + std::to_string(child) + " is listed as a child of two groups (records " +
                      std::to_string(parent[child]) + " and " + std::to_string(r) + ")");
      parent[child] = r;
    }
  }
  // With one parent at most per record, the records not reached from a
  // top-level record are exactly those on or below a cycle.
  size_t reached = 0;
  std::vector<uint32_t> pending;
  for (uint32_t r = 0; r < recordCount; ++r) {
    if (parent[r] != UINT32_MAX) continue;
    pending.push_back(r);
    while (!pending.empty()) {
      uint32_t at = pending.back();
      pending.pop_back();
      ++reached;
      for (uint32_t child : Children(at)) pending.push_back(child);
    }
  }
  if (reached != recordCount) return refuse("value groups contain themselves");

  std::vector<Value*> at(recordCount);
  for (uint32_t r = 0; r < recordCount; ++r) at[r] = records[r].get();
  for (uint32_t r = 0; r < recordCount; ++r)
    for (uint32_t child : Children(r)) at[r]->children.push_back(std::move(records[child]));
  for (uint32_t r = 0; r < recordCount; ++r)
    if (parent[r] == UINT32_MAX) topLevel.push_back(std::move(records[r]));
  return Status();
}
