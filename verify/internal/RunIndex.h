// The look-up tables of one verification run: names of the level's instances
// and meshes, and sets and counts of meshes by identity.
//
// They are open-addressing tables in flat arrays, kept by the verifier from
// run to run: building one allocates nothing per entry, and a look-up touches
// one slot and one compact copy of a name, so a run's cost grows with the
// level and not faster, even for levels far larger than the processor's
// caches.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

// Names to "present", keeping the first of equal names. The index keeps its
// own copy of the names (short ones in the table itself, longer ones side by
// side), so a look-up reads the table and that copy only, never the level's
// scattered objects.
class NameIndex {
 public:
  // Starts an index for up to `expected` names.
  void reset(size_t expected);
  // Adds a name unless an equal one is there.
  void add(const std::string& name);
  [[nodiscard]] bool contains(const std::string& name) const;
  // Asks the processor to fetch the slot a look-up of the name starts at, so
  // that several look-ups wait for memory at once instead of one by one.
  void prefetch(const std::string& name) const;
  // Forgets the names (the memory is kept for the next run).
  void clear();

 private:
  static constexpr size_t kInline = 15;  // names up to this long live in their slot
  struct Slot {
    uint32_t tag = 0;     // high bits of the name's hash
    uint32_t offset = 0;  // 0: free; 1: the name is inline; else 2 + position of its record in names_
    uint8_t length = 0;   // of an inline name
    char bytes[kInline] = {};
  };
  [[nodiscard]] bool holds(const Slot& slot, const std::string& name) const;
  // The slot holding the name, or the free slot where it would go.
  size_t find(const std::string& name, uint64_t hash) const;
  void grow();
  std::vector<Slot> slots_;
  std::vector<char> names_;  // records: 4-byte length, then the bytes
  std::unordered_set<std::string> overflow_;  // names past 4 GB of records
  size_t size_ = 0;
};

// Pointers to small counts: how often each mesh occurs in a list, which
// meshes were used.
class PointerCounts {
 public:
  void reset(size_t expected);
  // Adds one to the pointer's count; returns the count before.
  uint32_t add(const void* pointer);
  uint32_t count(const void* pointer) const;
  void clear();

 private:
  struct Slot {
    const void* pointer;  // nullptr: free
    uint32_t count;
  };
  void grow();
  std::vector<Slot> slots_;
  size_t size_ = 0;
};
