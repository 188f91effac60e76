#include "core/ByteCursor.h"

#include <cstring>

#include "core/Endian.h"

bool ByteCursor::seek(uint64_t position) {
  if (position > size_) return false;
  pos_ = size_t(position);
  return true;
}

bool ByteCursor::skip(uint64_t n) {
  if (!has(n)) return false;
  pos_ += size_t(n);
  return true;
}

bool ByteCursor::u8(uint8_t& v) {
  if (!has(1)) return false;
  v = data_[pos_++];
  return true;
}

bool ByteCursor::u16(uint16_t& v) {
  if (!has(2)) return false;
  v = LoadU16(data_ + pos_);
  pos_ += 2;
  return true;
}

bool ByteCursor::u32(uint32_t& v) {
  if (!has(4)) return false;
  v = LoadU32(data_ + pos_);
  pos_ += 4;
  return true;
}

bool ByteCursor::i32(int32_t& v) {
  uint32_t u;
  if (!u32(u)) return false;
  v = int32_t(u);
  return true;
}

bool ByteCursor::f32(float& v) {
  uint32_t u;
  if (!u32(u)) return false;
  v = BitsFloat(u);
  return true;
}

bool ByteCursor::bytes(void* out, size_t n) {
  if (!has(n)) return false;
  if (n) std::memcpy(out, data_ + pos_, n);
  pos_ += n;
  return true;
}

bool ByteCursor::bytes(std::vector<uint8_t>& out, size_t n) {
  if (!has(n)) return false;
  out.assign(data_ + pos_, data_ + pos_ + n);
  pos_ += n;
  return true;
}

bool ByteCursor::cString(std::string& out, size_t maxLength) {
  size_t limit = remaining() < maxLength + 1 ? remaining() : maxLength + 1;
  const void* zero = std::memchr(data_ + pos_, 0, limit);
  if (!zero) return false;
  size_t length = size_t(static_cast<const uint8_t*>(zero) - (data_ + pos_));
  out.assign(reinterpret_cast<const char*>(data_ + pos_), length);
  pos_ += length + 1;
  return true;
}
