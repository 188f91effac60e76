// The bit stream of WTD files: 32-bit words, fields most significant bit first.
#include "core/Endian.h"
#include "core/FileIO.h"
#include "terrain/internal/BitStream.h"

// Packs and unpacks fields of 1 to 32 bits, which may cross from one word into the next. Writing
// and reading share one position, set back to 0 by assign and load. Capacity counts bits but
// storage is whole words, so 33 bits take two.
BitStream::BitStream(uint64_t capacity) : words_(size_t((capacity + 31) / 32), 0), capacity_(capacity) {}

bool BitStream::write(uint32_t v, int n) {
  if (n < 1 || n > 32 || position_ + uint64_t(n) > capacity_) return false;
  // Shifting a 32-bit value by 32 is undefined, so the full width skips the mask.
  const uint64_t field = n == 32 ? v : (v & ((uint32_t(1) << n) - 1));
  const size_t word = size_t(position_ / 32);
  const int offset = int(position_ % 32);
  // The field placed in a 64-bit window over this word and the next.
  const int shift = 64 - offset - n;
  // At offset 30 with n = 4 the shift is 30: two bits end this word and two begin the next.
  const uint64_t mask = ((uint64_t(1) << n) - 1) << shift;
  uint64_t window = (uint64_t(words_[word]) << 32) | (word + 1 < words_.size() ? words_[word + 1] : 0);
  window = (window & ~mask) | (field << shift);
  words_[word] = uint32_t(window >> 32);
  if (word + 1 < words_.size()) words_[word + 1] = uint32_t(window);
  position_ += uint64_t(n);
  return true;
}

uint32_t BitStream::peek(int n) const {
  if (n < 1 || n > 32 || position_ + uint64_t(n) > capacity_ || position_ + uint64_t(n) < position_) return 0;
  const size_t word = size_t(position_ / 32);
  const int offset = int(position_ % 32);
  const uint64_t high = word < words_.size() ? words_[word] : 0;
  const uint64_t low = word + 1 < words_.size() ? words_[word + 1] : 0;
  const uint64_t window = (high << 32) | low;
  return uint32_t((window << offset) >> (64 - n));
}

uint32_t BitStream::read(int n) {
  const uint32_t v = peek(n);
  // Moves on even when peek refused for want of bits, so fields after an overrun read as 0 too.
  position_ += uint64_t(n);
  return v;
}

std::vector<uint8_t> BitStream::bytes() const {
  std::vector<uint8_t> out;
  const uint64_t wordCount = (capacity_ + 31) / 32;
  out.reserve(size_t(wordCount * 4));
  for (uint64_t i = 0; i < wordCount; ++i) AppendU32(out, i < words_.size() ? words_[size_t(i)] : 0);
  return out;
}

void BitStream::assign(const std::vector<uint8_t>& bytes) { assign(bytes.data(), bytes.size()); }

void BitStream::assign(const uint8_t* data, size_t size) {
  words_.assign((size + 3) / 4, 0);
  // The first byte is the lowest of its word, but fields start at the top bit: bytes 1, 2, 3, 4
  // form 0x04030201, and read(8) gives 4.
  for (size_t i = 0; i < size; ++i) words_[i / 4] |= uint32_t(data[i]) << (8 * (i % 4));
  capacity_ = uint64_t(size) * 8;
  position_ = 0;
}

Status BitStream::save(const std::string& path) const { return WriteFileBytes(path, bytes()); }

Status BitStream::load(const std::string& path) {
  std::vector<uint8_t> file;
  // Read into a local buffer, so a failure leaves the stream unchanged.
  if (Status s = ReadFileBytes(path, file); !s) return s;
  assign(file);
  return Status();
}
