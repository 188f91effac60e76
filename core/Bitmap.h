// Uncompressed 8-bit paletted Windows bitmaps (BMP): textures, masks,
// heightmaps and diagnostic pictures.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "core/Status.h"

class MessageSink;
class SafeOutputFile;

struct BmpInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t paletteCount = 0;  // number of 4-byte palette entries
};

// Palette entries are 4 bytes as stored: blue, green, red, 0.
constexpr int kBmpPaletteEntrySize = 4;
constexpr int kBmpMaxPaletteCount = 256;

// Row length in a file: width rounded up to a multiple of 4.
int32_t BmpPaddedWidth(int32_t width);

// Parses an 8-bit BMP held in memory (untrusted: every size is checked
// against the `size` bytes at `data` before anything is read or allocated;
// nothing outside them is read). `name` is what refusals and messages call
// the file. `pixels` receives the rows exactly as stored: bottom row first,
// each padded to a multiple of 4 bytes (BmpPaddedWidth(width) * height
// bytes). Fills info.width and info.height (as soon as the header holds
// them); when `palette` is given, also info.paletteCount and the palette
// (paletteCount * 4 bytes).
// Refused: data that is not a BMP or not 8-bit (says "\nERROR! not a valid
// BMP file :P\n" or "\nERROR! Not an 8-bit paletted bitmap. :P \n" on the
// output channel), damaged sizes, a 12-byte header, top-down and compressed
// bitmaps (each says "\nERROR! <name>: <problem>\n" on the output channel).
// On failure `pixels` and `palette` are left empty; info may hold the sizes
// read so far. Says nothing when the bitmap is accepted.
Status ParseBmp8(const uint8_t* data, size_t size, const std::string& name, BmpInfo& info,
                 std::vector<uint8_t>& pixels, std::vector<uint8_t>* palette, MessageSink& say);
// Reads the file at `path` whole and parses it (ParseBmp8, naming it `path`).
// A file that cannot be read is refused without a word said.
Status ReadBmp8(const std::string& path, BmpInfo& info, std::vector<uint8_t>& pixels,
                std::vector<uint8_t>* palette, MessageSink& say);

// Writes `pixels` (unpadded rows, width bytes each, the first row becomes the
// bottom row) with the first info.paletteCount (at most 256) entries of
// `palette`, zero entries after them. The file is replaced only when complete.
// A width or height of 0 writes the header and palette alone; negative sizes,
// too few pixels or palette entries, and more than 256 entries are refused
// (nothing written, nothing said). A file that cannot be created says
// "\nFailure opening file!" (no line end) on the output channel and is
// refused; any failure leaves an existing file at `path` as it was.
Status WriteBmp8(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& pixels,
                 const std::vector<uint8_t>& palette, MessageSink& say);

// As WriteBmp8 for pictures too tall to hold in memory: `fill` is called with
// successive bands of rows in file order (first row = bottom row), each band
// `count` unpadded rows of width bytes at `rows`, zeroed beforehand; memory
// stays about a megabyte whatever the height. With `uncommitted`, the picture
// is written there and left for the caller to commit, with the files that
// belong with it (CommitAll). Refusals and messages as WriteBmp8's.
using BmpBandFill = std::function<void(uint32_t first, uint32_t count, uint8_t* rows)>;
Status WriteBmp8Bands(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& palette,
                      const BmpBandFill& fill, MessageSink& say, SafeOutputFile* uncommitted = nullptr);

// As WriteBmp8 with the 256-level grey palette (entry i is i, i, i, 0).
Status WriteGreyBmp8(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& pixels,
                     MessageSink& say);
