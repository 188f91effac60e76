#include <cstdio>

#include "core/Bitmap.h"
#include "core/ByteCursor.h"
#include "core/FileIO.h"
#include "core/Refusal.h"

namespace {

// Prints the reader's own message for a refused file and records the refusal.
bool Reject(const std::string& path, const char* printed, const std::string& problem) {
  std::fputs(printed, stdout);
  std::fflush(stdout);
  return Refuse(path, problem);
}

// Stored row length without the 32-bit overflow of the widest widths.
uint64_t StoredRowBytes(int32_t width) { return width <= 0 ? 0 : (uint64_t(width) + 3) / 4 * 4; }

bool RejectDamaged(const std::string& path, const std::string& problem) {
  std::printf("\nERROR! %s: %s\n", path.c_str(), problem.c_str());
  std::fflush(stdout);
  return Refuse(path, problem);
}

}  // namespace

int32_t BmpPaddedWidth(int32_t width) {
  if (width <= 0) return 0;
  return int32_t((int64_t(width) + 3) / 4 * 4);
}

bool ReadBmp8(const std::string& path, BmpInfo& info, std::vector<uint8_t>& pixels,
              std::vector<uint8_t>* palette) {
  pixels.clear();
  if (palette) palette->clear();

  std::vector<uint8_t> file;
  if (!ReadFileBytes(path, file)) return false;
  const size_t size = file.size();
  ByteCursor in(file);

  uint8_t magic[2] = {0, 0};
  if (!in.bytes(magic, 2) || magic[0] != 'B' || magic[1] != 'M')
    return Reject(path, "\nERROR! not a valid BMP file :P\n", "not a valid BMP file");
  // The pixel-data offset, the size and the bit depth lie in the first 30
  // bytes: file size and reserved words, data offset, header size, width,
  // height, planes, bits per pixel.
  uint32_t dataOffset = 0, headerSize = 0;
  int32_t width = 0, height = 0;
  uint16_t planes = 0, bitsPerPixel = 0;
  if (!(in.skip(8) && in.u32(dataOffset) && in.u32(headerSize) && in.i32(width) && in.i32(height) &&
        in.u16(planes) && in.u16(bitsPerPixel)))
    return RejectDamaged(path, "bitmap header is incomplete");
  info.width = width;
  info.height = height;

  if (bitsPerPixel != 8)
    return Reject(path, "\nERROR! Not an 8-bit paletted bitmap. :P \n", "not an 8-bit paletted bitmap");
  // The rest of the 54-byte header: compression, image size, resolution,
  // colours used and important.
  uint32_t compression = 0, coloursUsed = 0, coloursImportant = 0;
  if (!(in.u32(compression) && in.skip(12) && in.u32(coloursUsed) && in.u32(coloursImportant)))
    return RejectDamaged(path, "bitmap header is incomplete");
  // A 12-byte (OS/2) information header lays its fields out differently.
  if (headerSize == 12) return RejectDamaged(path, "unsupported bitmap header size 12");
  if (compression != 0) return RejectDamaged(path, "compressed bitmaps are not supported");
  if (height < 0) return RejectDamaged(path, "top-down bitmaps are not supported");
  if (width <= 0 || height == 0)
    return RejectDamaged(path, "bitmap size " + std::to_string(width) + " x " + std::to_string(height) +
                                   " is empty");

  if (palette) {
    uint32_t count = coloursImportant ? coloursImportant : coloursUsed;
    if (count == 0 || count > uint32_t(kBmpMaxPaletteCount)) count = kBmpMaxPaletteCount;
    // The palette lies at 54, after the usual 40-byte information header; the
    // larger headers (V4, V5) push it further, to just after themselves.
    const uint64_t paletteOffset = headerSize > 40 ? 14 + uint64_t(headerSize) : 54;
    const uint64_t paletteBytes = uint64_t(count) * kBmpPaletteEntrySize;
    if (!in.seek(paletteOffset) || !in.bytes(*palette, size_t(paletteBytes)))
      return RejectDamaged(path, "palette of " + std::to_string(count) + " colours runs past the end of the file");
    info.paletteCount = int32_t(count);
  }

  const uint64_t imageSize = StoredRowBytes(width) * uint64_t(height);
  if (!in.seek(dataOffset) || !in.has(imageSize)) {
    if (palette) palette->clear();
    return RejectDamaged(path, "pixel data of " + std::to_string(width) + " x " + std::to_string(height) +
                                   " needs " + std::to_string(imageSize) + " bytes at offset " +
                                   std::to_string(dataOffset) + ", the file holds " + std::to_string(size));
  }
  return in.bytes(pixels, size_t(imageSize));
}
