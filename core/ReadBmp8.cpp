#include <cstdio>

#include "core/Bitmap.h"
#include "core/Endian.h"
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
  const uint8_t* p = file.data();
  const size_t size = file.size();

  if (size < 2 || p[0] != 'B' || p[1] != 'M')
    return Reject(path, "\nERROR! not a valid BMP file :P\n", "not a valid BMP file");
  // The pixel-data offset, the size and the bit depth lie in the first 30 bytes.
  if (size < 30) return RejectDamaged(path, "bitmap header is incomplete");

  const uint32_t dataOffset = LoadU32(p + 10);
  const int32_t width = LoadI32(p + 18);
  const int32_t height = LoadI32(p + 22);
  info.width = width;
  info.height = height;

  if (LoadU16(p + 28) != 8)
    return Reject(path, "\nERROR! Not an 8-bit paletted bitmap. :P \n", "not an 8-bit paletted bitmap");
  if (size < 54) return RejectDamaged(path, "bitmap header is incomplete");
  // A 12-byte (OS/2) information header lays its fields out differently.
  const uint32_t headerSize = LoadU32(p + 14);
  if (headerSize == 12) return RejectDamaged(path, "unsupported bitmap header size 12");
  if (LoadU32(p + 30) != 0) return RejectDamaged(path, "compressed bitmaps are not supported");
  if (height < 0) return RejectDamaged(path, "top-down bitmaps are not supported");
  if (width <= 0 || height == 0)
    return RejectDamaged(path, "bitmap size " + std::to_string(width) + " x " + std::to_string(height) +
                                   " is empty");

  if (palette) {
    const uint32_t coloursUsed = LoadU32(p + 46);
    const uint32_t coloursImportant = LoadU32(p + 50);
    uint32_t count = coloursImportant ? coloursImportant : coloursUsed;
    if (count == 0 || count > uint32_t(kBmpMaxPaletteCount)) count = kBmpMaxPaletteCount;
    // The palette lies at 54, after the usual 40-byte information header; the
    // larger headers (V4, V5) push it further, to just after themselves.
    const uint64_t paletteOffset = headerSize > 40 ? 14 + uint64_t(headerSize) : 54;
    const uint64_t paletteBytes = uint64_t(count) * kBmpPaletteEntrySize;
    if (paletteOffset + paletteBytes > size)
      return RejectDamaged(path, "palette of " + std::to_string(count) + " colours runs past the end of the file");
    palette->assign(p + paletteOffset, p + paletteOffset + paletteBytes);
    info.paletteCount = int32_t(count);
  }

  const uint64_t imageSize = StoredRowBytes(width) * uint64_t(height);
  if (uint64_t(dataOffset) + imageSize > size) {
    if (palette) palette->clear();
    return RejectDamaged(path, "pixel data of " + std::to_string(width) + " x " + std::to_string(height) +
                                   " needs " + std::to_string(imageSize) + " bytes at offset " +
                                   std::to_string(dataOffset) + ", the file holds " + std::to_string(size));
  }
  pixels.assign(p + dataOffset, p + dataOffset + imageSize);
  return true;
}
