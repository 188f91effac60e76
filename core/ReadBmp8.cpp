/*
 * Decodes BMP data held in memory, at two levels. ParseBmp8, which ReadBmp8 calls once it has
 * loaded the file, takes only uncompressed 8-bit bottom-up bitmaps and returns the rows as stored:
 * bottom row first, padding included. DecodeBmp also takes other depths, run-length data, channel
 * masks and top-down files, and returns unpadded rows, top first, as palette indices or four-byte
 * pixels. Both walk the data with a ByteCursor, and both check uncompressed pixel data against the
 * file's length before making room for it.
 */
#include "core/Bitmap.h"
#include "core/ByteCursor.h"
#include "core/FileIO.h"
#include "core/Image.h"
#include "core/Messages.h"
#include "core/Status.h"

namespace {

// The fields of a BMP's file and information headers that the readers use.
struct BmpFields {
  uint32_t dataOffset = 0, headerSize = 0;
  int32_t width = 0, height = 0;
  uint16_t planes = 0, bitsPerPixel = 0;
  uint32_t compression = 0, coloursUsed = 0, coloursImportant = 0;
};

// The pixel-data offset, the size and the bit depth lie in the first 30
// bytes: file size and reserved words, data offset, header size, width,
// height, planes, bits per pixel. Reads them after the 2-byte signature.
bool ReadBmpSizeFields(ByteCursor& in, BmpFields& f) {
  return in.skip(8) && in.u32(f.dataOffset) && in.u32(f.headerSize) && in.i32(f.width) && in.i32(f.height) &&
         in.u16(f.planes) && in.u16(f.bitsPerPixel);
}

// The rest of the 54-byte header: compression, image size, resolution,
// colours used and important.
bool ReadBmpColourFields(ByteCursor& in, BmpFields& f) {
  return in.u32(f.compression) && in.skip(12) && in.u32(f.coloursUsed) && in.u32(f.coloursImportant);
}

// Says the reader's own message for a refused file and records the refusal.
Status Reject(MessageSink& say, const std::string& path, const char* said, const std::string& problem) {
  say.Output("%s", said);
  return Refuse(path, problem);
}

// Stored row length without the 32-bit overflow of the widest widths.
uint64_t StoredRowBytes(int32_t width) { return width <= 0 ? 0 : (uint64_t(width) + 3) / 4 * 4; }

// Says the same problem it records, with the path in front; Reject is for the cases whose printed
// text differs from the recorded one.
Status RejectDamaged(MessageSink& say, const std::string& path, const std::string& problem) {
  say.Output("\nERROR! %s: %s\n", path.c_str(), problem.c_str());
  return Refuse(path, problem);
}

}  // namespace

// Rows are stored in whole 4-byte units: 5 gives 8, 8 stays 8, and a width of zero or less gives
// 0.
int32_t BmpPaddedWidth(int32_t width) {
  if (width <= 0) return 0;
  return int32_t((int64_t(width) + 3) / 4 * 4);
}

Status ReadBmp8(const std::string& path, BmpInfo& info, std::vector<uint8_t>& pixels,
                std::vector<uint8_t>* palette, MessageSink& say) {
  // Emptied here as well as in ParseBmp8, so that a file that cannot be read does not leave an
  // earlier bitmap's data behind.
  pixels.clear();
  if (palette) palette->clear();
  std::vector<uint8_t> file;
  if (Status s = ReadFileBytes(path, file); !s) return s;
  return ParseBmp8(file.data(), file.size(), path, info, pixels, palette, say);
}

Status ParseBmp8(const uint8_t* data, size_t size, const std::string& path, BmpInfo& info,
                 std::vector<uint8_t>& pixels, std::vector<uint8_t>* palette, MessageSink& say) {
  pixels.clear();
  if (palette) palette->clear();
  ByteCursor in(data, size);

  uint8_t magic[2] = {0, 0};
  if (!in.bytes(magic, 2) || magic[0] != 'B' || magic[1] != 'M')
    return Reject(say, path, "\nERROR! not a valid BMP file :P\n", "not a valid BMP file");
  BmpFields f;
  if (!ReadBmpSizeFields(in, f)) return RejectDamaged(say, path, "bitmap header is incomplete");
  const uint32_t dataOffset = f.dataOffset, headerSize = f.headerSize;
  const int32_t width = f.width, height = f.height;
  const uint16_t bitsPerPixel = f.bitsPerPixel;
  // Set before the checks below, so a caller sees the stated size even when the bitmap is then
  // refused.
  info.width = width;
  info.height = height;

  // Tested before the remaining header fields are read: a 24-bit file cut off after its first 30
  // bytes is reported for its depth, not for an incomplete header.
  if (bitsPerPixel != 8)
    return Reject(say, path, "\nERROR! Not an 8-bit paletted bitmap. :P \n", "not an 8-bit paletted bitmap");
  if (!ReadBmpColourFields(in, f)) return RejectDamaged(say, path, "bitmap header is incomplete");
  const uint32_t compression = f.compression, coloursUsed = f.coloursUsed, coloursImportant = f.coloursImportant;
  // A 12-byte (OS/2) information header lays its fields out differently.
  if (headerSize == 12) return RejectDamaged(say, path, "unsupported bitmap header size 12");
  if (compression != 0) return RejectDamaged(say, path, "compressed bitmaps are not supported");
  if (height < 0) return RejectDamaged(say, path, "top-down bitmaps are not supported");
  if (width <= 0 || height == 0)
    return RejectDamaged(say, path, "bitmap size " + std::to_string(width) + " x " + std::to_string(height) +
                                   " is empty");

  if (palette) {
    // The count of important colours wins over the count used: 16 important of 200 used reads 16
    // entries. Zero in both, or a count above the maximum, reads the full palette.
    uint32_t count = coloursImportant ? coloursImportant : coloursUsed;
    if (count == 0 || count > uint32_t(kBmpMaxPaletteCount)) count = kBmpMaxPaletteCount;
    // The palette lies at 54, after the usual 40-byte information header; the
    // larger headers (V4, V5) push it further, to just after themselves.
    const uint64_t paletteOffset = headerSize > 40 ? 14 + uint64_t(headerSize) : 54;
    const uint64_t paletteBytes = uint64_t(count) * kBmpPaletteEntrySize;
    if (!in.seek(paletteOffset) || !in.bytes(*palette, size_t(paletteBytes)))
      return RejectDamaged(say, path, "palette of " + std::to_string(count) + " colours runs past the end of the file");
    info.paletteCount = int32_t(count);
  }

  // The product is formed in 64 bits, so large sizes do not wrap. A 5 x 3 bitmap has rows of 8
  // bytes and needs 24.
  const uint64_t imageSize = StoredRowBytes(width) * uint64_t(height);
  if (!in.seek(dataOffset) || !in.has(imageSize)) {
    // The palette has been filled by now; clearing it keeps a refused file from handing back
    // colours without pixels.
    if (palette) palette->clear();
    return RejectDamaged(say, path, "pixel data of " + std::to_string(width) + " x " + std::to_string(height) +
                                   " needs " + std::to_string(imageSize) + " bytes at offset " +
                                   std::to_string(dataOffset) + ", the file holds " + std::to_string(size));
  }
  if (!in.bytes(pixels, size_t(imageSize))) return Status::Failed();
  return Status();
}

// ---------------------------------------------------------------------------
// Every common BMP kind, decoded to a DecodedImage.

namespace {

// A colour channel of a 16- or 32-bit pixel: its mask's place and width.
struct Channel {
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint32_t maximum = 0;  // the largest value the channel holds; 0 when absent

  // Finds the lowest set bit, then checks that the rest is an unbroken run of ones, which is so
  // when adding 1 gives a power of two. 0x7C00 gives shift 10 and maximum 31, and 31 + 1 = 32
  // passes; mask 5 gives 5 + 1 = 6 and fails. Call it once on a fresh Channel, since the search
  // starts from the current shift. A zero mask is accepted and leaves the channel absent.
  bool Set(uint32_t m) {
    mask = m;
    if (m == 0) return true;
    while (!((m >> shift) & 1)) ++shift;
    const uint64_t values = uint64_t(m >> shift) + 1;
    if (values & (values - 1)) return false;  // the mask's bits are not contiguous
    maximum = m >> shift;
    return true;
  }
  // Scales the channel's range to 0..255, rounding down: in a 5-bit channel 31 gives 255 and 16
  // gives 16 * 255 / 31 = 131. The product is 64-bit because a wide mask's value times 255 would
  // overflow 32 bits. The test for an absent channel also keeps the division from having a zero
  // divisor.
  uint8_t Of(uint32_t pixel, uint8_t absent) const {
    if (maximum == 0) return absent;
    return uint8_t(uint64_t((pixel & mask) >> shift) * 255 / maximum);
  }
};

constexpr uint32_t kBmpRle8 = 1, kBmpRle4 = 2, kBmpBitFields = 3, kBmpAlphaBitFields = 6;

// Decodes RLE8 or RLE4 data into `indices` (rows top first). Pixels the data
// skips (deltas, early ends of line or bitmap) keep index 0.
Status DecodeBmpRle(const std::string& path, ByteCursor& in, bool four, uint32_t width, uint32_t height,
                  std::vector<uint8_t>& indices) {
  uint64_t x = 0, row = 0;  // row counts from the bottom, as stored
  // Pixels past the end of a row or above the top are dropped: writers pad
  // runs to the stored row length (ImageMagick does).
  auto put = [&](uint8_t index) {
    if (x < width && row < height) indices[size_t((height - 1 - row) * width + x)] = index;
    ++x;
  };
  for (;;) {
    uint8_t count = 0, code = 0;
    // The data is read in pairs of bytes. A nonzero count repeats the code; a zero count makes the
    // code a command (0 ends the line, 1 ends the bitmap, 2 moves) or, from 3 up, the length of a
    // literal run.
    if (!in.u8(count) || !in.u8(code)) {
      if (row >= height) return Status();  // every row is there; the end mark is missing
      return Refuse(path, "compressed pixel data ends before its end-of-bitmap mark");
    }
    if (count > 0) {
      // In RLE4 the code byte holds two indices that alternate, high half first: count 5 with code
      // 0x12 gives 1 2 1 2 1.
      for (uint32_t i = 0; i < count; ++i) put(four ? uint8_t(i % 2 ? code & 15 : code >> 4) : code);
    } else if (code == 0) {
      x = 0;
      ++row;
    } else if (code == 1) {
      return Status();
    } else if (code == 2) {
      uint8_t dx = 0, dy = 0;
      if (!in.u8(dx) || !in.u8(dy)) return Refuse(path, "compressed pixel data ends inside a move");
      x += dx;
      row += dy;
      // A move may stop at row == height, just above the top, where further pixels are dropped. x
      // is held to the general side limit, not to this width, since pixels past the row's end are
      // dropped as well.
      if (x > kMaxImageSide || row > height) return Refuse(path, "a move in the compressed data leaves the bitmap");
    } else {
      // Literal runs are padded to an even number of bytes. In RLE4 a code of 5 takes 3 bytes plus
      // 1 of padding; in RLE8 a code of 3 does the same. The check below covers the padding too,
      // so the pixel reads and the skip stay inside the data.
      const uint32_t bytes = four ? (code + 1u) / 2 : code;
      if (!in.has(bytes + (bytes & 1))) return Refuse(path, "compressed pixel data ends inside a literal run");
      const uint8_t* at = in.here();
      for (uint32_t i = 0; i < code; ++i) put(four ? uint8_t(i % 2 ? at[i / 2] & 15 : at[i / 2] >> 4) : at[i]);
      if (!in.skip(bytes + (bytes & 1))) return Status::Failed();
    }
  }
}

}  // namespace

Status DecodeBmp(const std::string& path, const uint8_t* data, size_t size, DecodedImage& image) {
  image = DecodedImage();
  ByteCursor in(data, size);
  uint8_t magic[2] = {0, 0};
  if (!in.bytes(magic, 2) || magic[0] != 'B' || magic[1] != 'M') return Refuse(path, "not a BMP file");
  BmpFields f;
  if (!ReadBmpSizeFields(in, f) || !ReadBmpColourFields(in, f)) return Refuse(path, "bitmap header is incomplete");
  // Shorter information headers lay out the fields differently, so the values just read would mean
  // nothing.
  if (f.headerSize < 40) return Refuse(path, "unsupported bitmap header size " + std::to_string(f.headerSize));
  const uint32_t bits = f.bitsPerPixel, compression = f.compression;
  // Every accepted file falls into one of these three kinds, and the steps below rely on it: only
  // `masked` files bring their own channel masks, and only `rle` files have no fixed row length.
  const bool rle = (bits == 8 && compression == kBmpRle8) || (bits == 4 && compression == kBmpRle4);
  const bool masked = (bits == 16 || bits == 32) && (compression == kBmpBitFields || compression == kBmpAlphaBitFields);
  const bool plain = compression == 0 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
  if (!rle && !masked && !plain)
    return Refuse(path, "unsupported bitmap: " + std::to_string(bits) + " bits per pixel with compression " +
                            std::to_string(compression));
  if (f.width <= 0 || f.height == 0)
    return Refuse(path, "bitmap size " + std::to_string(f.width) + " x " + std::to_string(f.height) + " is empty");
  const bool topDown = f.height < 0;
  if (topDown && rle) return Refuse(path, "a top-down bitmap cannot be compressed");
  // Widened before the sign is changed, because the lowest int32_t has no positive counterpart in
  // 32 bits.
  const uint64_t width = uint64_t(f.width), height = topDown ? uint64_t(-int64_t(f.height)) : uint64_t(f.height);
  // Run-length data has no size that follows from width and height, so its pixel count is capped
  // in proportion to the file's length instead. The other kinds pass no cap here; their exact byte
  // count is checked before the pixels are allocated.
  if (Status s = CheckImageSize(path, width, height, rle ? size * kMaxPixelsPerFileByte : UINT64_MAX); !s) return s;

  // Channel masks: after a 40-byte header (inside a larger one at the same place).
  Channel red, green, blue, alpha;
  if (masked) {
    uint32_t m[4] = {0, 0, 0, 0};
    // The fourth mask exists when the compression kind says so or when the header is long enough
    // to contain it: 40 bytes plus four masks is 56. Otherwise m[3] stays 0, the alpha channel is
    // absent and the pixels come out opaque.
    const bool withAlpha = compression == kBmpAlphaBitFields || f.headerSize >= 56;
    if (!in.seek(54) || !in.u32(m[0]) || !in.u32(m[1]) || !in.u32(m[2]) || (withAlpha && !in.u32(m[3])))
      return Refuse(path, "bit-field masks run past the end of the file");
    if (!red.Set(m[0]) || !green.Set(m[1]) || !blue.Set(m[2]) || !alpha.Set(m[3]))
      return Refuse(path, "a bit-field mask's bits are not contiguous");
  } else if (bits == 16) {
    // Without masks, 16-bit pixels hold five bits per colour, red highest, and the top bit is
    // ignored.
    if (!red.Set(0x7C00) || !green.Set(0x03E0) || !blue.Set(0x001F)) return Status::Failed();
  } else if (bits > 16) {
    if (!red.Set(0xFF0000) || !green.Set(0xFF00) || !blue.Set(0xFF)) return Status::Failed();
  }

  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.paletted = bits <= 8;
  if (image.paletted) {
    // A count of 0 stands for the full palette, 16 colours at 4 bits, and a larger count is cut to
    // that.
    uint64_t count = f.coloursUsed ? f.coloursUsed : (1u << bits);
    if (count > (1u << bits)) count = 1u << bits;
    const uint64_t paletteOffset = 14 + uint64_t(f.headerSize);
    if (!in.seek(paletteOffset) || !in.has(count * 4))
      return Refuse(path, "palette of " + std::to_string(count) + " colours runs past the end of the file");
    image.palette.resize(size_t(count) * 4);
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* entry = in.here() + i * 4;
      uint8_t* out = &image.palette[size_t(i) * 4];
      // Entries are stored blue, green, red and a fourth byte; the output is red, green, blue, and
      // the fourth byte is replaced by full opacity.
      out[0] = entry[2];
      out[1] = entry[1];
      out[2] = entry[0];
      out[3] = 255;
    }
  }

  if (rle) {
    if (!in.seek(f.dataOffset)) return Refuse(path, "pixel data offset " + std::to_string(f.dataOffset) +
                                                        " lies past the end of the file");
    // The zero fill matters: the decoder writes only the pixels the data names, and the skipped
    // ones must read as index 0.
    image.pixels.assign(size_t(width * height), 0);
    if (Status s = DecodeBmpRle(path, in, bits == 4, image.width, image.height, image.pixels); !s) {
      image = DecodedImage();
      return s;
    }
  } else {
    // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, which round up to 128, or 16
    // bytes.
    const uint64_t stride = (width * bits + 31) / 32 * 4;
    const uint64_t bytes = stride * height;
    if (!in.seek(f.dataOffset) || !in.has(bytes))
      return Refuse(path, "pixel data of " + std::to_string(width) + " x " + std::to_string(height) + " needs " +
                              std::to_string(bytes) + " bytes at offset " + std::to_string(f.dataOffset) +
                              ", the file holds " + std::to_string(size));
    image.pixels.resize(size_t(width * height * (image.paletted ? 1 : 4)));
    for (uint64_t r = 0; r < height; ++r) {
      const uint8_t* row = in.here() + r * stride;
      const uint64_t y = topDown ? r : height - 1 - r;
      for (uint64_t x = 0; x < width; ++x) {
        if (image.paletted) {
          uint8_t index = row[x * bits / 8];
          // The leftmost pixel lies in the highest bits. At 4 bits, x = 3 falls in byte 1 at bit
          // offset 4, so the shift is 0 and the mask 15 keeps the low half. At 1 bit, x = 10 falls
          // in byte 1 at offset 2, and the shift is 5.
          if (bits < 8) index = uint8_t(index >> (8 - bits - (x * bits % 8))) & uint8_t((1u << bits) - 1);
          image.pixels[size_t(y * width + x)] = index;
          continue;
        }
        uint32_t pixel = 0;
        // Each depth is put together lowest byte first, so the channel masks apply to the same bit
        // positions whatever the pixel's size.
        if (bits == 16) pixel = LoadU16(row + x * 2);
        else if (bits == 24) pixel = uint32_t(row[x * 3]) | uint32_t(row[x * 3 + 1]) << 8 | uint32_t(row[x * 3 + 2]) << 16;
        else pixel = LoadU32(row + x * 4);
        uint8_t* out = &image.pixels[size_t(y * width + x) * 4];
        out[0] = red.Of(pixel, 0);
        out[1] = green.Of(pixel, 0);
        out[2] = blue.Of(pixel, 0);
        out[3] = alpha.Of(pixel, 255);
      }
    }
  }
  // Comes last because it needs both the palette and the finished indices: a 4-bit bitmap with 3
  // colours can still hold index 15.
  if (image.paletted) image.CoverIndices();
  return Status();
}
