// Diagnostic pictures of texture space: the whole page file as a PID lists
// it, and the cell grid of one page.
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "core/Bitmap.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Platform.h"
#include "core/Refusal.h"
#include "textures/TextureOperations.h"

namespace {

constexpr uint32_t kPictureWidth = 128;
constexpr uint32_t kBytesPerPictureRow = 4096;  // 8 SWP rows of 512 bytes

// Any pseudo-random source serves; a fixed seed keeps pictures repeatable.
class Dice {
 public:
  uint32_t Between(uint32_t low, uint32_t high) { return low + uint32_t(engine_() % (high - low + 1)); }

 private:
  std::minstd_rand engine_{20021};
};

// A picture with no rows: the bitmap writer's layout, header and palette
// only (the writer itself takes no empty pictures).
bool WriteRowlessPicture(const std::string& path, uint32_t width, const std::vector<uint8_t>& palette) {
  std::vector<uint8_t> out = {'B', 'M'};
  const uint32_t fields[] = {1078, 0, 1078, 40, width, 0};
  for (uint32_t v : fields) AppendU32(out, v);
  AppendU16(out, 1);
  AppendU16(out, 8);
  const uint32_t more[] = {0, 0, 2834, 2834, 256, 256};
  for (uint32_t v : more) AppendU32(out, v);
  AppendBytes(out, palette.data(), 1024);
  return WriteFileBytes(path, out);
}

}  // namespace

bool WritePidPicture(const std::string& picturePath, const std::string& pidPath) {
  TextureDirectory directory;
  if (!directory.Load(pidPath)) return false;
  std::printf("Writing PID picture \"%s\"\n", picturePath.c_str());
  uint64_t end = 0;
  for (const PidEntry& e : directory.entries)
    if (!IsMarkerEntry(e)) end = std::max(end, e.End());
  if (end > 0xFFFFFFFFull) return Refuse(pidPath, "an entry reaches past the 4 GB a page file can address");
  const uint32_t rows = uint32_t(end / kBytesPerPictureRow);
  std::vector<uint8_t> picture(size_t(rows) * kPictureWidth, 0);
  Dice dice;
  for (const PidEntry& e : directory.entries) {
    if (IsMarkerEntry(e)) continue;
    const uint32_t cw = e.width / 8, ch = e.height / 8;
    const uint32_t y0 = e.swpOffset / kBytesPerPictureRow;
    const bool eightBit = e.bitsPerPixel == 8;
    const uint32_t x0 = eightBit ? (e.swpOffset / 8) & 63 : (e.swpOffset / 16) & 63;
    const uint8_t colour = uint8_t(eightBit ? dice.Between(1, 126) : dice.Between(128, 254));
    const uint32_t rowsPerCell = eightBit ? 1 : 2;
    for (uint64_t j = 0; j < ch; ++j) {
      for (uint32_t k = 0; k < rowsPerCell; ++k) {
        const uint64_t y = uint64_t(y0) + j * rowsPerCell + k;
        if (y >= rows) break;
        for (uint64_t i = 0; i < cw; ++i) {
          const uint64_t x = x0 + i;
          if (x >= kPictureWidth) break;
          picture[size_t(y) * kPictureWidth + size_t(x)] = colour;
        }
      }
    }
  }
  std::vector<uint8_t> palette(256 * 4, 0);
  for (uint32_t c = 1; c <= 126; ++c) {
    palette[4 * c] = uint8_t(dice.Between(100, 255));
    palette[4 * c + 1] = uint8_t(dice.Between(100, 255));
    palette[4 * c + 2] = uint8_t(dice.Between(0, 155));
  }
  for (uint32_t c = 128; c <= 254; ++c) {
    palette[4 * c] = uint8_t(dice.Between(0, 155));
    palette[4 * c + 1] = uint8_t(dice.Between(100, 255));
    palette[4 * c + 2] = uint8_t(dice.Between(100, 255));
  }
  // Row 0 is the start of the page file, at the top: the writer takes the
  // bottom row first.
  std::vector<uint8_t> bottomUp(picture.size());
  for (uint32_t y = 0; y < rows; ++y)
    std::copy_n(picture.begin() + size_t(y) * kPictureWidth, kPictureWidth,
                bottomUp.begin() + size_t(rows - 1 - y) * kPictureWidth);
  if (rows == 0) return WriteRowlessPicture(picturePath, kPictureWidth, palette);
  BmpInfo info;
  info.width = int32_t(kPictureWidth);
  info.height = int32_t(rows);
  info.paletteCount = 256;
  return WriteBmp8(picturePath, info, bottomUp, palette);
}

bool WritePagePictureTo(const std::string& path, const TexturePage& page) {
  BmpInfo info;
  info.width = kPageCells;
  info.height = kPageCells;
  info.paletteCount = 256;
  std::vector<uint8_t> grid(page.cells.begin(), page.cells.end());
  return WriteGreyBmp8(path, info, grid);
}

bool WritePagePicture(const TexturePage& page) {
  return WritePagePictureTo(JoinFolder(StartDirectory, "spage.bmp"), page);
}
