/*
 * Copies runs of bytes and zero-terminated strings out of the image, checking bounds first and
 * moving pos_ only after the copy.
 */
#include "core/ByteCursor.h"

#include <cstring>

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
  // With maxLength 3 and 10 bytes left, 4 are searched: three characters and their terminator.
  size_t limit = remaining() < maxLength + 1 ? remaining() : maxLength + 1;
  const void* zero = std::memchr(data_ + pos_, 0, limit);
  if (!zero) return false;
  size_t length = size_t(static_cast<const uint8_t*>(zero) - (data_ + pos_));
  out.assign(reinterpret_cast<const char*>(data_ + pos_), length);
  pos_ += length + 1;
  return true;
}
