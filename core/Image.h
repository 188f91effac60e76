// A decoded picture of any kind the image readers take: either palette
// entries with one index per pixel (pictures stored with a palette), or four
// bytes per pixel (red, green, blue, alpha). Rows run from the top of the
// picture down.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "core/Status.h"

struct DecodedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  bool paletted = false;
  std::vector<uint8_t> pixels;   // paletted: width * height indices; else width * height * 4 bytes
  std::vector<uint8_t> palette;  // paletted: 4 bytes (red, green, blue, alpha) per entry
  // Filled, in place of `pixels`, only when asked for (DecodeImage's
  // sixteenBitGrey) and the picture is a 16-bit grey PNG: width * height
  // samples.
  std::vector<uint16_t> grey16;
  uint32_t colourCount() const { return uint32_t(palette.size() / 4); }
  // Adds opaque black entries until every index has one (damaged files may
  // use indices past their palette; other readers show those as black).
  void CoverIndices();
};

// The largest side a decoded image may have.
constexpr uint32_t kMaxImageSide = 16384;
// Compressed images may decode to at most this many pixels per byte of their
// file (8 one-bit pixels per byte times deflate's greatest ratio, 1032): a
// few damaged bytes cannot ask for gigabytes.
constexpr uint64_t kMaxPixelsPerFileByte = 8 * 1032;

// Refuses (naming `path`) a width or height of 0, a side over kMaxImageSide,
// or more than `pixelLimit` pixels (for a compressed file, its size times
// kMaxPixelsPerFileByte). Says nothing.
Status CheckImageSize(const std::string& path, uint64_t width, uint64_t height, uint64_t pixelLimit);

// Decodes a BMP of any common kind held in memory: 1, 4 and 8 bits with a
// palette (uncompressed, RLE4, RLE8), 16, 24 and 32 bits (uncompressed or with
// bit-field masks; alpha only from an alpha mask), bottom-up or top-down.
// Damaged or unsupported files are refused naming `path` and the problem
// (`image` left empty); sizes are checked against the file before anything is
// allocated, and nothing outside the `size` bytes at `data` is read. Says
// nothing.
Status DecodeBmp(const std::string& path, const uint8_t* data, size_t size, DecodedImage& image);
