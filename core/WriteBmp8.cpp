#include <cstdio>

#include "core/Bitmap.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Refusal.h"

namespace {

constexpr uint32_t kPixelDataOffset = 1078;  // 14 + 40 + 256 * 4
constexpr uint32_t kPixelsPerMetre = 2834;

// Stored row length without the 32-bit overflow of the widest widths.
uint64_t StoredRowBytes(int32_t width) { return width <= 0 ? 0 : (uint64_t(width) + 3) / 4 * 4; }

bool WritePaletted(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& pixels,
                   const uint8_t* palette, uint32_t paletteCount, uint32_t coloursImportant) {
  if (info.width < 0 || info.height < 0)
    return Refuse(path, "cannot write a bitmap of " + std::to_string(info.width) + " x " +
                            std::to_string(info.height) + " pixels");
  const uint64_t padded = StoredRowBytes(info.width);
  const uint64_t imageSize = padded * uint64_t(info.height);
  if (imageSize + kPixelDataOffset > UINT32_MAX)
    return Refuse(path, "bitmap of " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                            " pixels is too large");
  if (uint64_t(pixels.size()) < uint64_t(info.width) * uint64_t(info.height))
    return Refuse(path, "pixel buffer holds " + std::to_string(pixels.size()) + " bytes, " +
                            std::to_string(uint64_t(info.width) * uint64_t(info.height)) + " needed");

  std::vector<uint8_t> out;
  out.reserve(size_t(kPixelDataOffset + imageSize));
  out.push_back('B');
  out.push_back('M');
  AppendU32(out, uint32_t(imageSize) + kPixelDataOffset);
  AppendU32(out, 0);
  AppendU32(out, kPixelDataOffset);
  AppendU32(out, 40);
  AppendU32(out, uint32_t(info.width));
  AppendU32(out, uint32_t(info.height));
  AppendU16(out, 1);
  AppendU16(out, 8);
  AppendU32(out, 0);
  AppendU32(out, uint32_t(imageSize));
  AppendU32(out, kPixelsPerMetre);
  AppendU32(out, kPixelsPerMetre);
  AppendU32(out, 256);
  AppendU32(out, coloursImportant);
  AppendBytes(out, palette, size_t(paletteCount) * kBmpPaletteEntrySize);
  out.resize(kPixelDataOffset, 0);
  const size_t width = size_t(info.width);
  for (int32_t row = 0; row < info.height; ++row) {
    AppendBytes(out, pixels.data() + size_t(row) * width, width);
    out.resize(out.size() + (padded - width), 0);
  }

  // A folder (or another non-file) in the way cannot be opened as the picture.
  const bool notAFile = FileExists(path) && FileSize(path) < 0;
  if (notAFile) Refuse(path, "cannot create: not a regular file");
  SafeOutputFile file;
  if (notAFile || !file.open(path)) {
    std::fputs("\nFailure opening file!", stdout);
    std::fflush(stdout);
    return false;
  }
  return file.write(out.data(), out.size()) && file.commit();
}

}  // namespace

bool WriteBmp8(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& pixels,
               const std::vector<uint8_t>& palette) {
  if (info.paletteCount < 0 || info.paletteCount > kBmpMaxPaletteCount)
    return Refuse(path, "palette count " + std::to_string(info.paletteCount) + " is outside 0 to 256");
  const size_t paletteBytes = size_t(info.paletteCount) * kBmpPaletteEntrySize;
  if (palette.size() < paletteBytes)
    return Refuse(path, "palette holds " + std::to_string(palette.size() / kBmpPaletteEntrySize) +
                            " entries, " + std::to_string(info.paletteCount) + " needed");
  return WritePaletted(path, info, pixels, palette.data(), uint32_t(info.paletteCount),
                       uint32_t(info.paletteCount));
}

bool WriteGreyBmp8(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& pixels) {
  uint8_t grey[kBmpMaxPaletteCount * kBmpPaletteEntrySize];
  for (int i = 0; i < kBmpMaxPaletteCount; ++i) {
    grey[i * 4 + 0] = uint8_t(i);
    grey[i * 4 + 1] = uint8_t(i);
    grey[i * 4 + 2] = uint8_t(i);
    grey[i * 4 + 3] = 0;
  }
  return WritePaletted(path, info, pixels, grey, kBmpMaxPaletteCount, kBmpMaxPaletteCount);
}
