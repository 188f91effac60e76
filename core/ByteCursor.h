// Bounded reading of a byte image held in memory.
//
// Every read checks what is left before it touches a byte: a read that would
// pass the end fails, reads nothing and leaves the position where it was.
// Readers of damaged files use has()/remaining() to check counts and sizes
// before they allocate anything.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Endian.h"

class ByteCursor {
 public:
  ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit ByteCursor(const std::vector<uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}

  size_t size() const { return size_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  bool has(uint64_t n) const { return n <= remaining(); }
  bool atEnd() const { return pos_ == size_; }
  const uint8_t* data() const { return data_; }
  const uint8_t* here() const { return data_ + pos_; }

  // Moves to an absolute position; false (position kept) past the end.
  bool seek(uint64_t position) {
    if (position > size_) return false;
    pos_ = size_t(position);
    return true;
  }
  bool skip(uint64_t n) {
    if (!has(n)) return false;
    pos_ += size_t(n);
    return true;
  }

  // The small reads are inline: on the hot paths (a level's instance records)
  // a cursor costs no more than loading the fields by hand.
  bool u8(uint8_t& v) {
    if (!has(1)) return false;
    v = data_[pos_++];
    return true;
  }
  bool u16(uint16_t& v) {
    if (!has(2)) return false;
    v = LoadU16(data_ + pos_);
    pos_ += 2;
    return true;
  }
  bool u32(uint32_t& v) {
    if (!has(4)) return false;
    v = LoadU32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  bool i32(int32_t& v) {
    uint32_t u = 0;
    if (!u32(u)) return false;
    v = int32_t(u);
    return true;
  }
  bool f32(float& v) {
    uint32_t u = 0;
    if (!u32(u)) return false;
    v = BitsFloat(u);
    return true;
  }
  bool bytes(void* out, size_t n);
  bool bytes(std::vector<uint8_t>& out, size_t n);
  // A zero-terminated string of at most maxLength bytes before its terminator.
  bool cString(std::string& out, size_t maxLength);

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};
