// The bit stream a WTD file is made of. Used by terrain/ alone (and its
// tests).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Status.h"

// ------------------------------------------------------------- bit stream

// Bit position p is bit 31 - (p mod 32) of word p / 32; an n-bit field is
// stored most significant bit first. The file holds the words as
// little-endian 32-bit numbers.
class BitStream {
 public:
  BitStream() = default;
  // A zero-filled stream of `capacity` bits.
  explicit BitStream(uint64_t capacity);

  uint64_t capacity() const { return capacity_; }
  uint64_t position() const { return position_; }
  void setPosition(uint64_t position) { position_ = position; }

  // Stores the low n bits of v and advances. False (nothing written, position
  // kept) when n is outside 1 ... 32 or the field would pass the capacity.
  bool write(uint32_t v, int n);
  // The n-bit field at the position, or 0 when n is outside 1 ... 32 or the
  // field passes the capacity. read() advances by n in every case.
  uint32_t peek(int n) const;
  uint32_t read(int n);

  // The stream's bytes: capacity / 8 rounded up to whole 32-bit words.
  std::vector<uint8_t> bytes() const;
  // Takes a file's bytes: capacity 8 * length, position 0.
  void assign(const std::vector<uint8_t>& bytes);
  void assign(const uint8_t* data, size_t size);

  // Writes bytes() to `path` as a whole (the old file kept on failure).
  Status save(const std::string& path) const;
  // Replaces the stream by the whole file; false when it cannot be read.
  Status load(const std::string& path);

 private:
  std::vector<uint32_t> words_;
  uint64_t capacity_ = 0;
  uint64_t position_ = 0;
};

