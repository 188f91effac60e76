// Small fixtures for the texture tests: PID images built byte by byte, plain
// 8-bit bitmaps, an LZSS compressor and patterned images.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Endian.h"
#include "textures/TextureOperations.h"

namespace textest {

// A PID file image: header words, palette records, entries after them.
struct PidBytes {
  uint32_t version = 304;
  uint32_t available = 0x600000;
  uint32_t used = 0;
  std::vector<std::vector<uint8_t>> palettes;  // colours, 4 bytes each
  std::vector<uint32_t> paletteIds;
  std::vector<std::vector<uint32_t>> entries;  // fourteen words each

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out(32);
    for (size_t i = 0; i < palettes.size(); ++i) {
      AppendU32(out, uint32_t(16 + palettes[i].size()));
      AppendU32(out, uint32_t(palettes[i].size() / 4));
      AppendU32(out, i < paletteIds.size() ? paletteIds[i] : 0);
      AppendBytes(out, palettes[i].data(), palettes[i].size());
      AppendU32(out, 0x77);
    }
    uint32_t entriesOffset = uint32_t(out.size());
    for (const auto& e : entries)
      for (uint32_t w : e) AppendU32(out, w);
    const uint32_t header[8] = {version, 16, entriesOffset, uint32_t(entries.size()), 32,
                                uint32_t(palettes.size()), available, used};
    for (int i = 0; i < 8; ++i) StoreU32(out.data() + 4 * i, header[i]);
    return out;
  }
};

// A directory entry of an image placed in the page file: rows 512 bytes apart.
inline PidEntry PlacedEntry(uint32_t swpOffset, uint32_t width, uint32_t height, uint32_t bitsPerPixel = 8,
                            uint32_t textureKey = 0) {
  PidEntry e;
  e.swpOffset = swpOffset;
  e.width = width;
  e.height = height;
  e.stride = 512;
  e.bitsPerPixel = bitsPerPixel;
  e.textureKey = textureKey;
  return e;
}

// Fourteen words of an 8-bit entry as the adder makes them.
inline std::vector<uint32_t> EntryWords(uint32_t offset, uint32_t width, uint32_t height, uint32_t key,
                                        uint32_t palette = 0xFFFFFFFF, uint32_t mipTag = 0,
                                        uint32_t occlusion = 0, uint32_t bits = 8, uint32_t stride = 512) {
  return {56, offset, width, height, stride, bits, 0, 0, 0, occlusion, palette, 0, key, mipTag};
}

// A palette of `count` colours, each made from its index and a seed.
inline std::vector<uint8_t> Palette(uint32_t count, uint32_t seed = 1) {
  std::vector<uint8_t> colours(size_t(count) * 4);
  for (uint32_t i = 0; i < count; ++i) {
    colours[4 * i] = uint8_t(i * 7 + seed);
    colours[4 * i + 1] = uint8_t(i * 13 + seed * 3);
    colours[4 * i + 2] = uint8_t(255 - i);
    colours[4 * i + 3] = 0;
  }
  return colours;
}

// Pixels with a pattern that differs between rows and columns.
inline std::vector<uint8_t> Pattern(uint32_t width, uint32_t height, uint32_t seed = 0) {
  std::vector<uint8_t> pixels(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) pixels[size_t(y) * width + x] = uint8_t((x * 3 + y * 5 + seed) & 0xFF);
  return pixels;
}

inline TextureImage Image(uint32_t width, uint32_t height, uint32_t colours = 256, uint32_t seed = 0) {
  TextureImage image;
  image.width = width;
  image.height = height;
  image.pixels = Pattern(width, height, seed);
  image.colourCount = colours;
  image.colours = Palette(colours, seed + 1);
  return image;
}

// A plain 8-bit BMP written byte by byte (rows bottom first, as given).
inline std::vector<uint8_t> Bmp8(int32_t width, int32_t height, const std::vector<uint8_t>& rows,
                                 const std::vector<uint8_t>& palette, uint16_t bits = 8) {
  const uint32_t padded = uint32_t((width + 3) / 4 * 4);
  const uint32_t image = padded * uint32_t(height);
  std::vector<uint8_t> out{'B', 'M'};
  AppendU32(out, image + 1078);
  AppendU32(out, 0);
  AppendU32(out, 1078);
  AppendU32(out, 40);
  AppendU32(out, uint32_t(width));
  AppendU32(out, uint32_t(height));
  AppendU16(out, 1);
  AppendU16(out, bits);
  AppendU32(out, 0);
  AppendU32(out, image);
  AppendU32(out, 2834);
  AppendU32(out, 2834);
  AppendU32(out, 256);
  AppendU32(out, uint32_t(palette.size() / 4));
  std::vector<uint8_t> pal = palette;
  pal.resize(1024, 0);
  AppendBytes(out, pal.data(), pal.size());
  for (int32_t y = 0; y < height; ++y) {
    AppendBytes(out, rows.data() + size_t(y) * size_t(width), size_t(width));
    for (uint32_t p = uint32_t(width); p < padded; ++p) out.push_back(0xEE);  // padding must not become texels
  }
  return out;
}

// The classic 4096/18 LZSS compressor (window of zeros, writing from 4078,
// 1 = literal, 0 = reference of 3 to 18 bytes), for making SPZ files. Matches
// are found through hash chains over the bytes already written; a match may
// overlap the bytes it produces (runs), and zeros at the start come from the
// window's unwritten part.
inline std::vector<uint8_t> CompressLzss(const std::vector<uint8_t>& in) {
  const size_t N = 4096, F = 18, kMaxDistance = N - F, kDepth = 48;
  std::vector<int64_t> head(1 << 16, -1), prev(in.size(), -1);
  auto hash = [&](size_t p) {
    return ((uint32_t(in[p]) << 8) ^ (uint32_t(in[p + 1]) << 4) ^ uint32_t(in[p + 2]) * 2654435761u) >> 16;
  };
  auto insert = [&](size_t p) {
    if (p + 2 >= in.size()) return;
    uint32_t h = hash(p) & 0xFFFF;
    prev[p] = head[h];
    head[h] = int64_t(p);
  };
  std::vector<uint8_t> out;
  size_t pos = 0;
  while (pos < in.size()) {
    const size_t flagAt = out.size();
    out.push_back(0);
    uint8_t flags = 0;
    for (int bit = 0; bit < 8 && pos < in.size(); ++bit) {
      size_t bestLen = 0, bestAt = 0;
      const size_t maxLen = std::min(F, in.size() - pos);
      if (maxLen >= 3) {
        int64_t candidate = head[hash(pos) & 0xFFFF];
        for (size_t depth = 0; candidate >= 0 && depth < kDepth; ++depth, candidate = prev[size_t(candidate)]) {
          const size_t from = size_t(candidate);
          if (pos - from > kMaxDistance) break;
          size_t len = 0;
          while (len < maxLen && in[from + len] == in[pos + len]) ++len;
          if (len > bestLen) {
            bestLen = len;
            bestAt = from;
            if (len == maxLen) break;
          }
        }
      }
      // Zeros early in the stream can come from window space not yet written.
      size_t zeros = 0;
      if (pos < 4060)
        while (zeros < maxLen && in[pos + zeros] == 0) ++zeros;
      if (zeros >= 3 && zeros > bestLen) {
        out.push_back(uint8_t(4060 & 0xFF));
        out.push_back(uint8_t(((4060 >> 4) & 0xF0) | (zeros - 3)));
        for (size_t k = 0; k < zeros; ++k) insert(pos + k);
        pos += zeros;
        continue;
      }
      if (bestLen < 3) {
        flags |= uint8_t(1 << bit);
        out.push_back(in[pos]);
        insert(pos);
        ++pos;
      } else {
        const size_t index = (N - F + bestAt) % N;  // where that byte sits in the window
        out.push_back(uint8_t(index & 0xFF));
        out.push_back(uint8_t(((index >> 4) & 0xF0) | (bestLen - 3)));
        for (size_t k = 0; k < bestLen; ++k) insert(pos + k);
        pos += bestLen;
      }
    }
    out[flagAt] = flags;
  }
  return out;
}

// The size of the greedy parse of the same format: at each position the
// longest match of 3 to 18 bytes at a distance of 1 to 4078 among earlier
// positions (overlapping copies allowed, the window's first zeros unused), a
// literal otherwise; every earlier position within reach is tried.
inline size_t GreedyLzssSize(const std::vector<uint8_t>& in) {
  std::unordered_map<uint32_t, std::vector<size_t>> seen;  // three-byte prefix -> positions
  auto prefix = [&](size_t p) { return uint32_t(in[p]) << 16 | uint32_t(in[p + 1]) << 8 | in[p + 2]; };
  size_t items = 0, bytes = 0, inserted = 0;
  for (size_t p = 0; p < in.size();) {
    for (; inserted < p && inserted + 3 <= in.size(); ++inserted) seen[prefix(inserted)].push_back(inserted);
    size_t best = 0;
    if (p + 3 <= in.size()) {
      auto it = seen.find(prefix(p));
      if (it != seen.end()) {
        const size_t limit = std::min<size_t>(18, in.size() - p);
        for (auto c = it->second.rbegin(); c != it->second.rend() && p - *c <= 4078 && best < limit; ++c) {
          size_t n = 0;
          while (n < limit && in[*c + n] == in[p + n]) ++n;
          best = std::max(best, n);
        }
      }
    }
    ++items;
    bytes += best >= 3 ? 2 : 1;
    p += best >= 3 ? best : 1;
  }
  return bytes + (items + 7) / 8;
}

inline std::vector<uint8_t> Spz(const std::vector<uint8_t>& swp) {
  std::vector<uint8_t> out;
  AppendU32(out, uint32_t(swp.size()));
  std::vector<uint8_t> packed = CompressLzss(swp);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

}  // namespace textest
