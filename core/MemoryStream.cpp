/*
 * Reads and writes a block of memory of fixed size, either borrowed from the caller or held in
 * owned_; data_, size_ and position_ describe both cases alike. Moves may leave the position past
 * the size, and the next transfer is what checks one against the other. A write never grows the
 * block.
 */
#include <cstring>

#include "core/ByteCursor.h"
#include "core/ByteStream.h"

MemoryStream::MemoryStream(uint8_t* data, int32_t size)
    : data_(data), size_(data && size > 0 ? size : 0) {}

MemoryStream::MemoryStream(int32_t size) : owned_(size > 0 ? size_t(size) : 0, 0) {
  data_ = owned_.data();
  size_ = int32_t(owned_.size());
}

MemoryStream::MemoryStream(std::vector<uint8_t> bytes) : owned_(std::move(bytes)) {
  // Sizes and positions are int32_t, so bytes past INT32_MAX are dropped before the size is
  // narrowed.
  if (owned_.size() > size_t(INT32_MAX)) owned_.resize(size_t(INT32_MAX));
  data_ = owned_.data();
  size_ = int32_t(owned_.size());
}

MemoryStream::~MemoryStream() { release(); }

bool MemoryStream::release() {
  owned_.clear();
  owned_.shrink_to_fit();
  data_ = nullptr;
  size_ = 0;
  position_ = 0;
  return true;
}

// Reads go through a ByteCursor over the buffer, set to the position: a read
// past the size fails, reads nothing and keeps the position.
bool MemoryStream::read(void* buffer, uint32_t count) {
  ByteCursor in(data_, size_t(size_));
  if (!in.seek(uint64_t(position_)) || !in.bytes(buffer, count)) return false;
  position_ = int32_t(in.position());
  return true;
}

int MemoryStream::readByte() {
  ByteCursor in(data_, size_t(size_));
  uint8_t b = 0;
  if (!in.seek(uint64_t(position_)) || !in.u8(b)) return 0;
  ++position_;
  return b;
}

bool MemoryStream::seek(int32_t position) {
  if (position < 0) return false;
  position_ = position;
  return true;
}

bool MemoryStream::skip(int32_t distance) {
  int64_t target = int64_t(position_) + distance;
  if (target < 0 || target > int64_t(INT32_MAX)) return false;
  position_ = int32_t(target);
  return true;
}

bool MemoryStream::write(const void* buffer, uint32_t count) {
  // The 64-bit sum cannot overflow. At position 8 of 10, a count of 2 fits and a count of 3 writes
  // nothing.
  if (int64_t(position_) + int64_t(count) > int64_t(size_)) return false;
  if (count) std::memcpy(data_ + position_, buffer, count);
  position_ += int32_t(count);
  return true;
}
