// The height grid and its conversions to and from heightmap pictures.
#include <algorithm>
#include <cmath>

#include "core/Bitmap.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "images/ImageFile.h"
#include "terrain/Terrain.h"

HeightGrid::HeightGrid(uint32_t size, float value) : size_(size), samples_(size_t(size) * size, value) {}

std::string LoadHeightmapBmp(HeightGrid& grid, const std::string& path, double scale, MessageSink& say, Status* why) {
  BmpInfo info;
  std::vector<uint8_t> pixels;
  if (Status s = ReadBmp8(path, info, pixels, nullptr, say); !s) {
    if (why) *why = s;
    return "Cannot load heightmap: File not found, or not an 8bit palette .BMP";
  }
  if (info.width != info.height) return "Cannot load heightmap: Bitmap width and height don't match.";
  const uint32_t size = uint32_t(info.width);
  if (info.width <= 0 || (size & (size - 1)) != 0) return "Cannot load heightmap: Bitmap width is not a power of two.";
  const size_t stride = size_t(BmpPaddedWidth(info.width));
  grid = HeightGrid(size, 0.0f);
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x) grid.set(x, y, double(pixels[y * stride + x]) * scale);
  return std::string();
}

namespace {

// True unless the palette an uncompressed 8-bit BMP holds is known to be no
// grey ramp: entry i is grey i (blue, green and red all i) for each of its
// entries (colours used, or 256 when 0, as the BMP decoder counts them). A
// palette that runs past the end of the file cannot be read: the index stays
// the height, as before.
bool PaletteIsGreyRamp(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 50) return true;
  const uint64_t at = 14 + uint64_t(LoadU32(&bytes[14]));
  uint64_t count = LoadU32(&bytes[46]);
  if (count == 0 || count > 256) count = 256;
  if (at + count * 4 > bytes.size()) return true;
  for (uint64_t i = 0; i < count; ++i)
    for (int c = 0; c < 3; ++c)
      if (bytes[size_t(at + i * 4) + size_t(c)] != i) return false;
  return true;
}

// The checks LoadHeightmapBmp makes of the sizes: "" or the message.
std::string SquarePowerOfTwo(uint64_t width, uint64_t height) {
  if (width != height) return "Cannot load heightmap: Bitmap width and height don't match.";
  if (width == 0 || (width & (width - 1)) != 0) return "Cannot load heightmap: Bitmap width is not a power of two.";
  return std::string();
}

// The grid of a decoded picture (rows from the top down; grid row y is
// picture row side - 1 - y, as a BMP's stored rows are): each sample the
// grey level of its pixel's colour, or the 16-bit sample itself.
void FillFromPicture(HeightGrid& grid, const DecodedImage& image, double scale) {
  const uint32_t side = image.width;
  if (grid.size() != side) grid = HeightGrid(side, 0.0f);
  for (uint32_t y = 0; y < side; ++y) {
    const size_t row = size_t(side - 1 - y) * side;
    for (uint32_t x = 0; x < side; ++x) {
      double grey;
      if (!image.grey16.empty()) {
        grey = image.grey16[row + x];
      } else if (image.paletted) {
        const uint8_t* c = &image.palette[size_t(image.pixels[row + x]) * 4];
        grey = GreyLevel(c[0], c[1], c[2]);
      } else {
        const uint8_t* c = &image.pixels[(row + x) * 4];
        grey = GreyLevel(c[0], c[1], c[2]);
      }
      grid.set(x, y, grey * scale);
    }
  }
}

}  // namespace

std::string LoadHeightmapPicture(HeightGrid& grid, const std::string& path, double scale, uint32_t& unitsPerGrey,
                                 MessageSink& say, Status* why) {
  unitsPerGrey = 1;
  std::vector<uint8_t> bytes;
  const bool read = ReadFileBytes(path, bytes).ok();
  if (!read || IsPlainBmp8(bytes.data(), bytes.size())) {
    // The 8-bit reader's path, messages and indices as before; the palette
    // decides whether the index is the grey level.
    const bool ramp = !read || PaletteIsGreyRamp(bytes);
    bytes = std::vector<uint8_t>();
    std::string error = LoadHeightmapBmp(grid, path, scale, say, why);
    if (!error.empty() || ramp) return error;
    // No grey ramp: the grey levels of the palette's colours (indices past
    // the palette are black, as other readers show them).
    DecodedImage image;
    if (ReadImageFile(path, image).ok() && image.paletted && image.width == grid.size() && image.height == grid.size())
      FillFromPicture(grid, image, scale);
    return std::string();
  }
  DecodedImage image;
  if (Status s = DecodeImage(path, bytes.data(), bytes.size(), image, true); !s) {
    if (why) *why = s;
    return "Cannot load heightmap: the picture cannot be read";
  }
  bytes = std::vector<uint8_t>();
  std::string error = SquarePowerOfTwo(image.width, image.height);
  if (!error.empty()) return error;
  if (!image.grey16.empty()) unitsPerGrey = 257;
  FillFromPicture(grid, image, scale);
  return std::string();
}

Status WriteHeightmapPng16(uint32_t size, const HeightRowSource& rowOf, const std::string& path, double multiplier,
                         double divisor, SafeOutputFile* uncommitted) {
  std::vector<float> heights(size);
  return WriteGreyPng16Bands(path, size, size, [&](uint32_t first, uint32_t count, uint16_t* rows) {
    // The bands come from the top of the picture down: the rows are asked for
    // in that order too (in one direction, a row source rebuilding the
    // terrain makes each row once).
    for (uint32_t y = first + count; y-- > first;) {
      rowOf(y, heights.data());
      uint16_t* row = rows + size_t(y - first) * size;
      for (uint32_t x = 0; x < size; ++x) {
        const double v = std::trunc(double(heights[x]) * multiplier / divisor);
        // NaN (from a damaged file's parameters) draws as 0, like anything below.
        row[x] = v >= 65535.0 ? 65535 : (v > 0.0 ? uint16_t(v) : 0);
      }
    }
  }, uncommitted);
}

Status WriteHeightmapBmp(uint32_t size, const HeightRowSource& rowOf, const std::string& path, double multiplier,
                       double divisor, MessageSink& say, SafeOutputFile* uncommitted) {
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
  }, say, uncommitted);
}

Status WriteHeightmapBmp(const HeightGrid& grid, const std::string& path, double multiplier, double divisor,
                         MessageSink& say) {
  const uint32_t size = grid.size();
  return WriteHeightmapBmp(
      size, [&](uint32_t y, float* out) { std::copy(grid.row(y), grid.row(y) + size, out); }, path, multiplier,
      divisor, say);
}
