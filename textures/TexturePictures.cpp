// Diagnostic pictures of texture space: the whole page file as a PID lists
// it, and the cell grid of one page.
#include <algorithm>
#include <random>
#include <vector>

#include "core/Bitmap.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Messages.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "images/ImageFile.h"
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
Status WriteRowlessPicture(const std::string& path, uint32_t width, const std::vector<uint8_t>& palette) {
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

Status WritePidPicture(const std::string& picturePath, const std::string& pidPath, MessageSink& say) {
  TextureDirectory directory;
  if (Status s = directory.Load(pidPath); !s) return s;
  say.Output("Writing PID picture \"%s\"\n", picturePath.c_str());
  uint64_t end = 0;
  for (const PidEntry& e : directory.entries)
    if (!IsMarkerEntry(e)) end = std::max(end, e.End());
  if (end > 0xFFFFFFFFull) return Refuse(pidPath, "an entry reaches past the 4 GB a page file can address");
  const uint32_t rows = uint32_t(end / kBytesPerPictureRow);
  // Colours are drawn entry by entry, then the palette's, as the picture is
  // painted; the painting itself goes band by band (a directory whose
  // entries lie far into the page file makes a tall picture).
  Dice dice;
  std::vector<uint8_t> colours(directory.entries.size(), 0);
  for (size_t n = 0; n < directory.entries.size(); ++n) {
    const PidEntry& e = directory.entries[n];
    if (IsMarkerEntry(e)) continue;
    colours[n] = uint8_t(e.bitsPerPixel == 8 ? dice.Between(1, 126) : dice.Between(128, 254));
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
  // A PNG cannot be empty: the PNG writer refuses a picture of no rows.
  if (rows == 0 && !NamesPng(picturePath)) return WriteRowlessPicture(picturePath, kPictureWidth, palette);
  // Row 0 is the start of the page file, at the top: the writer takes the
  // bottom row first, so file row r is picture row rows - 1 - r. A band of
  // file rows [first, first + count) is picture rows [top, top + count).
  auto paintBand = [&](uint32_t first, uint32_t count, uint8_t* band) {
    const uint64_t top = uint64_t(rows) - first - count;
    const uint64_t bottom = top + count;  // one past the band's last picture row
    for (size_t n = 0; n < directory.entries.size(); ++n) {
      const PidEntry& e = directory.entries[n];
      if (IsMarkerEntry(e)) continue;
      const uint32_t cw = e.width / 8, ch = e.height / 8;
      const uint64_t y0 = e.swpOffset / kBytesPerPictureRow;
      const bool eightBit = e.bitsPerPixel == 8;
      const uint32_t x0 = eightBit ? (e.swpOffset / 8) & 63 : (e.swpOffset / 16) & 63;
      const uint64_t rowsPerCell = eightBit ? 1 : 2;
      const uint64_t from = std::max(y0, top);
      const uint64_t to = std::min(y0 + uint64_t(ch) * rowsPerCell, bottom);
      const uint32_t xEnd = uint32_t(std::min<uint64_t>(uint64_t(x0) + cw, kPictureWidth));
      for (uint64_t y = from; y < to; ++y) {
        uint8_t* line = band + size_t(bottom - 1 - y) * kPictureWidth;
        for (uint32_t x = x0; x < xEnd; ++x) line[x] = colours[n];
      }
    }
  };
  BmpInfo info;
  info.width = int32_t(kPictureWidth);
  info.height = int32_t(rows);
  info.paletteCount = 256;
  return WritePicture8Bands(picturePath, info, palette, paintBand, say);
}

Status WritePagePictureTo(const std::string& path, const TexturePage& page, MessageSink& say) {
  BmpInfo info;
  info.width = kPageCells;
  info.height = kPageCells;
  info.paletteCount = 256;
  std::vector<uint8_t> grid(page.cells.begin(), page.cells.end());
  return WriteGreyBmp8(path, info, grid, say);
}

Status WritePagePicture(const TexturePage& page, MessageSink& say) {
  return WritePagePictureTo(JoinFolder(StartDirectory, "spage.bmp"), page, say);
}
