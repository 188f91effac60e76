// Expander of the "SZDD" LZ format: LZSS over a 4096-byte window that starts
// filled with spaces, writing from position 4096 - 16. Each flag byte governs
// the next eight items, least significant bit first: 1 is a literal byte, 0 a
// two-byte reference (offset = b0 | (b1 & 0xF0) << 4, length = (b1 & 0x0F) + 3)
// into the window.
#include "core/LzExpand.h"

#include <cstring>

#include "core/FileIO.h"
#include "core/Refusal.h"

namespace {

const uint8_t kSignature[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr uint32_t kWindowSize = 4096;
constexpr uint32_t kWindowMask = kWindowSize - 1;
constexpr uint32_t kWindowStart = kWindowSize - 16;

}  // namespace

bool IsSzddData(const uint8_t* data, size_t size) {
  return data && size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

uint32_t SzddDeclaredLength(const uint8_t* data, size_t size) {
  if (!data || size < kSzddHeaderSize) return 0;
  return uint32_t(data[10]) | (uint32_t(data[11]) << 8) | (uint32_t(data[12]) << 16) |
         (uint32_t(data[13]) << 24);
}

bool CheckSzddHeader(const uint8_t* data, size_t size, std::string& problem) {
  if (!IsSzddData(data, size)) {
    problem = "not an LZ-compressed (SZDD) file";
    return false;
  }
  if (size < kSzddHeaderSize) {
    problem = "compressed file header is incomplete";
    return false;
  }
  if (data[8] != 'A') {
    problem = "unknown compression mode in the compressed file header";
    return false;
  }
  return true;
}

bool ExpandSzdd(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& problem) {
  out.clear();
  if (!CheckSzddHeader(data, size, problem)) return false;
  const uint64_t declared = SzddDeclaredLength(data, size);
  const uint8_t* in = data + kSzddHeaderSize;
  const uint8_t* const end = data + size;

  // Never allocate more than the input can produce: a reference of 2 bytes
  // yields at most 18, so 9 bytes out per byte in.
  uint64_t bound = uint64_t(end - in) * 9;
  size_t capacity = size_t(declared < bound ? declared : bound);
  out.resize(capacity);
  uint8_t* o = out.data();
  size_t n = 0;

  uint8_t window[kWindowSize];
  std::memset(window, ' ', sizeof window);
  uint32_t pos = kWindowStart;

  while (in < end && n < capacity) {
    unsigned flags = *in++;
    for (int bit = 0; bit < 8 && n < capacity; ++bit, flags >>= 1) {
      if (flags & 1) {
        if (in >= end) break;
        uint8_t c = *in++;
        o[n++] = c;
        window[pos] = c;
        pos = (pos + 1) & kWindowMask;
      } else {
        if (end - in < 2) {
          in = end;
          break;
        }
        uint32_t b0 = in[0], b1 = in[1];
        in += 2;
        uint32_t from = b0 | ((b1 & 0xF0) << 4);
        uint32_t count = (b1 & 0x0F) + 3;
        if (count > capacity - n) count = uint32_t(capacity - n);
        for (uint32_t i = 0; i < count; ++i) {
          uint8_t c = window[(from + i) & kWindowMask];
          o[n++] = c;
          window[pos] = c;
          pos = (pos + 1) & kWindowMask;
        }
      }
    }
  }
  out.resize(n);
  return true;
}

bool ReadExpandedFile(const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  std::vector<uint8_t> raw;
  if (!ReadFileBytes(path, raw)) return false;
  if (!IsSzddData(raw.data(), raw.size())) {
    out.swap(raw);
    return true;
  }
  std::string problem;
  if (!CheckSzddHeader(raw.data(), raw.size(), problem)) return Refuse(path, problem);
  if (!ExpandLzFile(path, raw, out)) return false;
  uint32_t declared = SzddDeclaredLength(raw.data(), raw.size());
  if (out.size() < declared) {
    size_t got = out.size();
    out.clear();
    return Refuse(path, "compressed data ends early: " + std::to_string(got) + " of " +
                            std::to_string(declared) + " bytes");
  }
  return true;
}
