// The height grid and its conversions to and from 8-bit BMP heightmaps.
#include <algorithm>
#include <cmath>

#include "core/Bitmap.h"
#include "terrain/Terrain.h"

HeightGrid::HeightGrid(uint32_t size, float value) : size_(size), samples_(size_t(size) * size, value) {}

HeightGrid& TheHeightGrid() {
  static HeightGrid grid;
  return grid;
}

std::string LoadHeightmapBmp(HeightGrid& grid, const std::string& path, double scale) {
  BmpInfo info;
  std::vector<uint8_t> pixels;
  if (!ReadBmp8(path, info, pixels)) return "Cannot load heightmap: File not found, or not an 8bit palette .BMP";
  if (info.width != info.height) return "Cannot load heightmap: Bitmap width and height don't match.";
  const uint32_t size = uint32_t(info.width);
  if (info.width <= 0 || (size & (size - 1)) != 0) return "Cannot load heightmap: Bitmap width is not a power of two.";
  const size_t stride = size_t(BmpPaddedWidth(info.width));
  grid = HeightGrid(size, 0.0f);
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) grid.set(x, y, double(pixels[y * stride + x]) * scale);
  return std::string();
}

bool WriteHeightmapBmp(uint32_t size, const HeightRowSource& rowOf, const std::string& path, double multiplier,
                       double divisor, SafeOutputFile* uncommitted) {
  BmpInfo info;
  info.width = int32_t(size);
  info.height = int32_t(size);
  info.paletteCount = 256;
  std::vector<uint8_t> grey(256 * 4, 0);
  for (int i = 0; i < 256; ++i) grey[size_t(i) * 4] = grey[size_t(i) * 4 + 1] = grey[size_t(i) * 4 + 2] = uint8_t(i);
  // Pixels are made band by band as the file is written, from one row of
  // heights at a time.
  std::vector<float> heights(size);
  return WriteBmp8Bands(path, info, grey, [&](uint32_t first, uint32_t count, uint8_t* rows) {
    for (uint32_t y = first; y < first + count; ++y) {
      rowOf(y, heights.data());
      uint8_t* row = rows + size_t(y - first) * size;
      for (uint32_t x = 0; x < size; ++x) {
        const double v = std::trunc(double(heights[x]) * multiplier / divisor);
        // NaN (from a damaged file's parameters) draws as 0, like anything below.
        row[x] = v >= 255.0 ? 255 : (v > 0.0 ? uint8_t(v) : 0);
      }
    }
  }, uncommitted);
}

bool WriteHeightmapBmp(const HeightGrid& grid, const std::string& path, double multiplier, double divisor) {
  const uint32_t size = grid.size();
  return WriteHeightmapBmp(
      size, [&](uint32_t y, float* out) { std::copy(grid.row(y), grid.row(y) + size, out); }, path, multiplier,
      divisor);
}
