/*
 * Holds two hash tables, one of names and one of counted pointers, for the many lookups of the
 * checks. Both start at a home slot taken from the hash, step onward past other entries and double
 * before passing two thirds full, so a search ends at its entry or at an empty slot. Entries are
 * dropped only all together, which keeps those probe runs unbroken. An add sizes a table that has
 * no slots yet, and lookups in such a table find nothing.
 */
#include "verify/internal/RunIndex.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

// Tables are kept at most two thirds full.
size_t CapacityFor(size_t expected) { return expected < 10 ? 16 : expected + expected / 2 + 1; }
// Counts the entry about to be added: 16 slots take a tenth entry (30 against 32) but grow before
// an eleventh (33 against 32).
bool TooFull(size_t size, size_t capacity) { return (size + 1) * 3 > capacity * 2; }

uint64_t HashName(const char* bytes, size_t length) {
  return std::hash<std::string_view>()(std::string_view(bytes, length));
}

uint64_t HashPointer(const void* pointer) {
  // The bits of the address, mixed (splitmix64's finaliser).
  uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(pointer));
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// The first slot to probe: the low half of the hash scaled to the table.
size_t Home(uint64_t hash, size_t capacity) { return size_t((uint64_t(uint32_t(hash)) * capacity) >> 32); }
// Capacities need not be powers of two, so the wrap is a comparison and not a bit mask.
size_t Next(size_t i, size_t capacity) { return i + 1 == capacity ? 0 : i + 1; }

}  // namespace

void NameIndex::reset(size_t expected) {
  slots_.assign(CapacityFor(expected), Slot());
  size_ = 0;
  names_.clear();
  overflow_.clear();
}

// A slot's offset says where its name is: 0 marks an empty slot, 1 a name inside the slot, and a
// larger number a record starting at offset - 2 in names_. A record is a 4-byte length followed by
// the bytes.
bool NameIndex::holds(const Slot& slot, const std::string& name) const {
  if (slot.offset == 1) return slot.length == name.size() && std::memcmp(slot.bytes, name.data(), slot.length) == 0;
  const char* record = names_.data() + (slot.offset - 2);
  uint32_t length;
  // Records follow one another without padding, so the length may be unaligned and has to be
  // copied out.
  std::memcpy(&length, record, 4);
  return length == name.size() && std::memcmp(record + 4, name.data(), length) == 0;
}

// Returns the slot holding the name, or the empty slot where it belongs. The table must have
// slots. The tag, from the hash's upper half, only spares most byte comparisons; holds() decides.
size_t NameIndex::find(const std::string& name, uint64_t hash) const {
  const uint32_t tag = uint32_t(hash >> 32);
  const size_t capacity = slots_.size();
  for (size_t i = Home(hash, capacity);; i = Next(i, capacity)) {
    const Slot& slot = slots_[i];
    if (slot.offset == 0) return i;
    if (slot.tag == tag && holds(slot, name)) return i;
  }
}

// Doubles the table, keeping every name.
void NameIndex::grow() {
  std::vector<Slot> old(slots_.size() * 2, Slot());
  old.swap(slots_);
  const size_t capacity = slots_.size();
  for (const Slot& slot : old) {
    if (slot.offset == 0) continue;
    // The slot keeps only the upper half of the hash, while Home needs the lower half, so the hash
    // is computed again from the name.
    uint64_t hash;
    if (slot.offset == 1) {
      hash = HashName(slot.bytes, slot.length);
    } else {
      const char* record = names_.data() + (slot.offset - 2);
      uint32_t length;
      std::memcpy(&length, record, 4);
      hash = HashName(record + 4, length);
    }
    size_t i = Home(hash, capacity);
    while (slots_[i].offset != 0) i = Next(i, capacity);
    // Long names stay where they are in names_, so the copied offset remains valid.
    slots_[i] = slot;
  }
}

void NameIndex::add(const std::string& name) {
  if (slots_.empty()) reset(0);
  if (contains(name)) return;
  // Offsets are 32 bits wide. A long name that would bring the buffer near that limit goes to the
  // overflow set and takes no slot.
  if (name.size() > kInline && names_.size() + 4 + name.size() >= 0xFFFFFFF0u) {
    overflow_.insert(name);
    return;
  }
  // Growing must come before the search, because it moves the slots and would leave the reference
  // below dangling.
  if (TooFull(size_, slots_.size())) grow();
  const uint64_t hash = HashName(name.data(), name.size());
  Slot& slot = slots_[find(name, hash)];
  slot = Slot();
  slot.tag = uint32_t(hash >> 32);
  if (name.size() <= kInline) {
    slot.offset = 1;
    slot.length = uint8_t(name.size());
    std::memcpy(slot.bytes, name.data(), name.size());
  } else {
    slot.offset = uint32_t(names_.size()) + 2;
    const uint32_t length = uint32_t(name.size());
    const char* lengthBytes = reinterpret_cast<const char*>(&length);
    names_.insert(names_.end(), lengthBytes, lengthBytes + 4);
    names_.insert(names_.end(), name.begin(), name.end());
  }
  ++size_;
}

bool NameIndex::contains(const std::string& name) const {
  if (slots_.empty()) return false;
  if (slots_[find(name, HashName(name.data(), name.size()))].offset != 0) return true;
  return !overflow_.empty() && overflow_.count(name) != 0;
}

// Only a hint to the processor; the answers of contains() do not change.
void NameIndex::prefetch(const std::string& name) const {
  if (slots_.empty()) return;
  __builtin_prefetch(&slots_[Home(HashName(name.data(), name.size()), slots_.size())]);
}

// Keeps the table's capacity, unlike reset(), so refilling needs no new slots up to the earlier
// size.
void NameIndex::clear() {
  std::fill(slots_.begin(), slots_.end(), Slot());
  size_ = 0;
  names_.clear();
  overflow_.clear();
}

void PointerCounts::reset(size_t expected) {
  slots_.assign(CapacityFor(expected), Slot{nullptr, 0});
  size_ = 0;
}

void PointerCounts::grow() {
  std::vector<Slot> old(slots_.size() * 2, Slot{nullptr, 0});
  old.swap(slots_);
  const size_t capacity = slots_.size();
  for (const Slot& slot : old) {
    if (!slot.pointer) continue;
    size_t i = Home(HashPointer(slot.pointer), capacity);
    while (slots_[i].pointer) i = Next(i, capacity);
    slots_[i] = slot;
  }
}

// Returns how often the pointer was added before: 0 the first time, 1 the second. Null marks an
// empty slot, so the pointer must not be null.
uint32_t PointerCounts::add(const void* pointer) {
  if (slots_.empty()) reset(0);
  if (TooFull(size_, slots_.size())) grow();
  const size_t capacity = slots_.size();
  for (size_t i = Home(HashPointer(pointer), capacity);; i = Next(i, capacity)) {
    Slot& slot = slots_[i];
    if (slot.pointer == pointer) return slot.count++;
    if (!slot.pointer) {
      slot = Slot{pointer, 1};
      ++size_;
      return 0;
    }
  }
}

uint32_t PointerCounts::count(const void* pointer) const {
  if (slots_.empty()) return 0;
  const size_t capacity = slots_.size();
  for (size_t i = Home(HashPointer(pointer), capacity);; i = Next(i, capacity)) {
    const Slot& slot = slots_[i];
    if (slot.pointer == pointer) return slot.count;
    if (!slot.pointer) return 0;
  }
}

void PointerCounts::clear() {
  std::fill(slots_.begin(), slots_.end(), Slot{nullptr, 0});
  size_ = 0;
}
