// 8-bit bitmaps parsed from memory, with and without their palette, and the
// general bitmap decoder on the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/Bitmap.h"
#include "core/Image.h"
#include "core/Messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BmpInfo info;
  std::vector<uint8_t> pixels, palette;
  if (ParseBmp8(data, size, "in.bmp", info, pixels, &palette, SilentMessages())) {
    if (pixels.size() != size_t(BmpPaddedWidth(info.width)) * size_t(info.height)) std::abort();
    if (palette.size() != size_t(info.paletteCount) * kBmpPaletteEntrySize) std::abort();
  }
  BmpInfo bare;
  std::vector<uint8_t> rows;
  (void)ParseBmp8(data, size, "in.bmp", bare, rows, nullptr, SilentMessages());
  DecodedImage image;
  (void)DecodeBmp("in.bmp", data, size, image);
  return 0;
}
