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
  bool seek(uint64_t position);
  bool skip(uint64_t n);

  bool u8(uint8_t& v);
  bool u16(uint16_t& v);
  bool u32(uint32_t& v);
  bool i32(int32_t& v);
  bool f32(float& v);
  bool bytes(void* out, size_t n);
  bool bytes(std::vector<uint8_t>& out, size_t n);
  // A zero-terminated string of at most maxLength bytes before its terminator.
  bool cString(std::string& out, size_t maxLength);

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};
