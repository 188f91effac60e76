/*
 * Writes 8-bit paletted bitmaps through a SafeOutputFile. Callers with a whole picture in memory
 * have it wrapped as a fill callback, while band callers pass their own; both meet in one band
 * writer that lays down header, palette and rows. The palette is checked first, because the band
 * writer copies as many entries as it is told to. A file opened here is committed only after its
 * last write succeeds.
 */
#include <algorithm>

#include "core/Bitmap.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Messages.h"
#include "core/Status.h"

namespace {

constexpr uint32_t kPixelDataOffset = 1078;  // 14 + 40 + 256 * 4
constexpr uint32_t kPixelsPerMetre = 2834;
constexpr uint64_t kBandBytes = 1u << 20;  // rows gathered per write

// Stored row length without the 32-bit overflow of the widest widths.
uint64_t StoredRowBytes(int32_t width) { return width <= 0 ? 0 : (uint64_t(width) + 3) / 4 * 4; }

// Writes the header and palette, then the rows band by band: `fill` is
// handed the unpadded rows [first, first + count) in file order (bottom row
// first), so a tall picture never needs all its rows in memory at once.
// With `uncommitted`, the file is written there and not committed.
Status WritePalettedBands(const std::string& path, const BmpInfo& info, const uint8_t* palette,
                        uint32_t paletteCount, uint32_t coloursImportant, const BmpBandFill& fill,
                        MessageSink& say, SafeOutputFile* uncommitted = nullptr) {
  // Negative sizes must go before the casts to unsigned below, which would turn them into huge
  // ones.
  if (info.width < 0 || info.height < 0)
    return Refuse(path, "cannot write a bitmap of " + std::to_string(info.width) + " x " +
                            std::to_string(info.height) + " pixels");
  const uint64_t padded = StoredRowBytes(info.width);
  const uint64_t imageSize = padded * uint64_t(info.height);
  // The header stores the file size in 32 bits, so the sum is tested in 64. A 5 x 3 picture has
  // rows of 8 bytes, 24 in all, and a file of 1102.
  if (imageSize + kPixelDataOffset > UINT32_MAX)
    return Refuse(path, "bitmap of " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                            " pixels is too large");

  std::vector<uint8_t> head;
  head.reserve(kPixelDataOffset);
  head.push_back('B');
  head.push_back('M');
  AppendU32(head, uint32_t(imageSize) + kPixelDataOffset);
  AppendU32(head, 0);
  AppendU32(head, kPixelDataOffset);
  AppendU32(head, 40);
  AppendU32(head, uint32_t(info.width));
  // A positive height means the rows are stored bottom up, which is why `fill` starts from the
  // bottom row.
  AppendU32(head, uint32_t(info.height));
  AppendU16(head, 1);
  AppendU16(head, 8);
  AppendU32(head, 0);
  AppendU32(head, uint32_t(imageSize));
  AppendU32(head, kPixelsPerMetre);
  AppendU32(head, kPixelsPerMetre);
  AppendU32(head, 256);
  AppendU32(head, coloursImportant);
  AppendBytes(head, palette, size_t(paletteCount) * kBmpPaletteEntrySize);
  // The header announces 256 colours whatever the palette holds, so missing entries become black.
  // With 16 entries, the 118 bytes so far grow to 1078, where the pixels must start.
  head.resize(kPixelDataOffset, 0);

  // A folder (or another non-file) in the way cannot be opened as the picture.
  const bool notAFile = FileExists(path) && FileSize(path) < 0;
  SafeOutputFile own;
  SafeOutputFile& file = uncommitted ? *uncommitted : own;
  Status opened = notAFile ? Refuse(path, "cannot create: not a regular file") : file.open(path);
  if (!opened) {
    say.Output("\nFailure opening file!");
    return opened;
  }
  if (Status s = file.write(head.data(), head.size()); !s) return s;
  // Leaving here also keeps a zero width out of the division below. A zero height needs no such
  // exit, as the loop then never runs.
  if (padded == 0) return uncommitted ? Status() : file.commit();  // rows of nothing: the header says it all
  const size_t width = size_t(info.width);
  // Rows of 1000 bytes go 1048 to a band; a row longer than the band size still goes alone.
  const uint32_t bandRows = uint32_t(std::max<uint64_t>(1, kBandBytes / padded));
  std::vector<uint8_t> rows;
  std::vector<uint8_t> stored;
  for (uint32_t first = 0; first < uint32_t(info.height); first += bandRows) {
    const uint32_t count = std::min<uint32_t>(bandRows, uint32_t(info.height) - first);
    rows.assign(size_t(count) * width, 0);
    fill(first, count, rows.data());
    // Zeroed anew for each band, so the padding after each row never carries bytes of the previous
    // one.
    stored.assign(size_t(count) * padded, 0);
    for (uint32_t r = 0; r < count; ++r)
      std::copy_n(rows.data() + size_t(r) * width, width, stored.data() + size_t(r) * padded);
    if (Status s = file.write(stored.data(), stored.size()); !s) return s;
  }
  // A caller that passed its own file must commit it itself.
  return uncommitted ? Status() : file.commit();
}

Status WritePaletted(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& pixels,
                   const uint8_t* palette, uint32_t paletteCount, uint32_t coloursImportant, MessageSink& say) {
  // Negative sizes skip this test and are refused by the band writer, with a message that fits
  // them. A buffer larger than needed is accepted and its tail ignored.
  if (info.width >= 0 && info.height >= 0 &&
      uint64_t(pixels.size()) < uint64_t(info.width) * uint64_t(info.height))
    return Refuse(path, "pixel buffer holds " + std::to_string(pixels.size()) + " bytes, " +
                            std::to_string(uint64_t(info.width) * uint64_t(info.height)) + " needed");
  const size_t width = size_t(std::max(info.width, 0));
  return WritePalettedBands(path, info, palette, paletteCount, coloursImportant,
                            [&](uint32_t first, uint32_t count, uint8_t* rows) {
                              // The pixels are copied in the order given, so the caller's buffer
                              // must already start with the bottom row and have no padding.
                              std::copy_n(pixels.data() + size_t(first) * width, size_t(count) * width, rows);
                            },
                            say);
}

// The palette count is 0 to 256 and the palette holds that many entries.
Status PaletteFits(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& palette) {
  if (info.paletteCount < 0 || info.paletteCount > kBmpMaxPaletteCount)
    return Refuse(path, "palette count " + std::to_string(info.paletteCount) + " is outside 0 to 256");
  if (palette.size() < size_t(info.paletteCount) * kBmpPaletteEntrySize)
    return Refuse(path, "palette holds " + std::to_string(palette.size() / kBmpPaletteEntrySize) +
                            " entries, " + std::to_string(info.paletteCount) + " needed");
  return Status();
}

}  // namespace

Status WriteBmp8(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& pixels,
                 const std::vector<uint8_t>& palette, MessageSink& say) {
  if (Status s = PaletteFits(path, info, palette); !s) return s;
  return WritePaletted(path, info, pixels, palette.data(), uint32_t(info.paletteCount),
                       uint32_t(info.paletteCount), say);
}

// Ignores the palette count in `info`, so it needs no palette check.
Status WriteGreyBmp8(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& pixels,
                     MessageSink& say) {
  uint8_t grey[kBmpMaxPaletteCount * kBmpPaletteEntrySize];
  for (int i = 0; i < kBmpMaxPaletteCount; ++i) {
    // Blue, green and red are equal, so a pixel's value is its brightness; the fourth byte is
    // reserved.
    grey[i * 4 + 0] = uint8_t(i);
    grey[i * 4 + 1] = uint8_t(i);
    grey[i * 4 + 2] = uint8_t(i);
    grey[i * 4 + 3] = 0;
  }
  return WritePaletted(path, info, pixels, grey, kBmpMaxPaletteCount, kBmpMaxPaletteCount, say);
}

// No pixel count can be checked here: `fill` must supply every row it is asked for, and pixels it
// leaves alone stay 0.
Status WriteBmp8Bands(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& palette,
                      const BmpBandFill& fill, MessageSink& say, SafeOutputFile* uncommitted) {
  if (Status s = PaletteFits(path, info, palette); !s) return s;
  return WritePalettedBands(path, info, palette.data(), uint32_t(info.paletteCount),
                            uint32_t(info.paletteCount), fill, say, uncommitted);
}
