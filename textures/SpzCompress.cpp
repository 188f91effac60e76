// Making an SPZ: the page file's size, then its bytes in the 4096/18 LZSS
// form that ExpandLzss reads.
//
// The parse is optimal for the format's costs (a literal takes 9 bits, a
// reference 17, flag bits included): a hash-chain match finder gives the
// longest match at every position, and a pass from the end chooses at each
// position between a literal and every usable match length. The result is
// never larger than the greedy longest-match parse of the same bytes.
#include <algorithm>
#include <cstring>

#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "textures/TexturePages.h"

namespace {

constexpr uint32_t kWindowSize = 4096;
constexpr uint32_t kWindowStart = kWindowSize - 18;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 18;
constexpr uint32_t kMaxDistance = kWindowStart;  // a copy never reads bytes it overwrites
constexpr uint32_t kHashBits = 16;
constexpr uint32_t kLiteralBits = 9;
constexpr uint32_t kReferenceBits = 17;

uint32_t Hash3(const uint8_t* p) {
  const uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  return (v * 2654435761u) >> (32 - kHashBits);
}

// The longest match (length, distance) at each position: every earlier
// position within the window that shares the first three bytes is tried.
void FindLongestMatches(const uint8_t* data, size_t size, std::vector<uint8_t>& length,
                        std::vector<uint16_t>& distance) {
  length.assign(size, 0);
  distance.assign(size, 0);
  std::vector<int64_t> head(size_t(1) << kHashBits, -1);
  std::vector<int64_t> previous(kWindowSize, -1);
  for (size_t p = 0; p + kMinMatch <= size; ++p) {
    const uint32_t h = Hash3(data + p);
    const size_t limit = std::min<size_t>(kMaxMatch, size - p);
    // The match found one position back, shortened by one, holds here at the
    // same distance: only a longer one needs searching for.
    uint32_t best = 0, bestDistance = 0;
    if (p > 0 && length[p - 1] > kMinMatch) {
      best = length[p - 1] - 1u;
      bestDistance = distance[p - 1];
    }
    for (int64_t c = best < limit ? head[h] : -1; c >= 0 && p - size_t(c) <= kMaxDistance;
         c = previous[size_t(c) % kWindowSize]) {
      const uint8_t* a = data + c;
      const uint8_t* b = data + p;
      if (a[best] != b[best]) continue;  // cannot beat the best so far
      uint32_t n = 0;
      while (n < limit && a[n] == b[n]) ++n;
      if (n > best) {
        best = n;
        bestDistance = uint32_t(p - size_t(c));
        if (n == limit) break;
      }
    }
    if (best >= kMinMatch) {
      length[p] = uint8_t(best);
      distance[p] = uint16_t(bestDistance);
    }
    previous[p % kWindowSize] = head[h];
    head[h] = int64_t(p);
  }
}

}  // namespace

void CompressLzss(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  if (size == 0) return;
  std::vector<uint8_t> length;
  std::vector<uint16_t> distance;
  FindLongestMatches(data, size, length, distance);

  // bits[i % 32]: fewest bits that encode data[i..size) (an item reaches at
  // most 18 bytes ahead, so 32 slots hold every figure still needed);
  // take[i]: the length of the item chosen at i (1 for a literal).
  uint64_t bits[32] = {};
  std::vector<uint8_t> take(size, 1);
  for (size_t i = size; i-- > 0;) {
    uint64_t best = kLiteralBits + bits[(i + 1) % 32];
    uint8_t chosen = 1;
    for (uint32_t n = kMinMatch; n <= length[i]; ++n) {
      const uint64_t cost = kReferenceBits + bits[(i + n) % 32];
      if (cost < best) {
        best = cost;
        chosen = uint8_t(n);
      }
    }
    bits[i % 32] = best;
    take[i] = chosen;
  }

  out.reserve(size_t(bits[0] / 8 + 1));
  size_t flagAt = 0;
  int flagBit = 8;
  for (size_t i = 0; i < size;) {
    if (flagBit == 8) {
      flagAt = out.size();
      out.push_back(0);
      flagBit = 0;
    }
    if (take[i] == 1) {
      out[flagAt] = uint8_t(out[flagAt] | (1u << flagBit));
      out.push_back(data[i]);
      i += 1;
    } else {
      const uint32_t index = uint32_t(kWindowStart + i - distance[i]) % kWindowSize;
      out.push_back(uint8_t(index & 0xFF));
      out.push_back(uint8_t(((index >> 4) & 0xF0) | (take[i] - kMinMatch)));
      i += take[i];
    }
    ++flagBit;
  }
}

Status CompressSpz(const std::string& swpPath, const std::string& spzPath) {
  std::vector<uint8_t> swp;
  if (Status s = ReadFileBytes(swpPath, swp, 0xFFFFFFFFu); !s) return s;
  std::vector<uint8_t> spz(4);
  StoreU32(spz.data(), uint32_t(swp.size()));
  std::vector<uint8_t> stream;
  CompressLzss(swp.data(), swp.size(), stream);
  spz.insert(spz.end(), stream.begin(), stream.end());
  return WriteFileBytes(spzPath, spz);
}
