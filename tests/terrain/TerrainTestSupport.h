// Small fixtures for the terrain tests: heightmap BMPs, grids and trees.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "core/Messages.h"
#include "terrain/Terrain.h"
#include "terrain/internal/WtdFile.h"

namespace terraintest {

// A side x side grey BMP whose stored row y, column x holds pixel(x, y).
inline Status WriteHeightmap(const std::string& path, int side, const std::function<int(int, int)>& pixel) {
  BmpInfo info;
  info.width = side;
  info.height = side;
  std::vector<uint8_t> pixels(size_t(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) pixels[size_t(y) * side + x] = uint8_t(pixel(x, y));
  return WriteGreyBmp8(path, info, pixels, SilentMessages());
}

// The pixels of an 8-bit BMP, unpadded, stored row y at y * width.
inline std::vector<uint8_t> ReadHeightmapPixels(const std::string& path, BmpInfo& info) {
  std::vector<uint8_t> padded, out;
  if (!ReadBmp8(path, info, padded, nullptr, SilentMessages())) return out;
  const int stride = BmpPaddedWidth(info.width);
  for (int y = 0; y < info.height; ++y)
    out.insert(out.end(), padded.begin() + size_t(y) * stride, padded.begin() + size_t(y) * stride + info.width);
  return out;
}

inline HeightGrid GridOf(uint32_t side, const std::function<double(int, int)>& value) {
  HeightGrid grid(side, 0.0f);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) grid.set(x, y, value(int(x), int(y)));
  return grid;
}

// The bits of a stream from `from` (count of them) as a text of 0 and 1.
inline std::string BitText(BitStream stream, uint64_t from, int count) {
  stream.setPosition(from);
  std::string text;
  for (int i = 0; i < count; ++i) text += stream.read(1) ? '1' : '0';
  return text;
}

// A file's bytes with `value` written as a `width`-bit field at `position`
// (and again after it until the end, with `repeat`).
inline std::vector<uint8_t> WithField(const std::vector<uint8_t>& bytes, uint64_t position, uint32_t value,
                                      int width, bool repeat = false) {
  BitStream stream;
  stream.assign(bytes);
  stream.setPosition(position);
  while (stream.write(value, width) && repeat) {
  }
  return stream.bytes();
}

}  // namespace terraintest
