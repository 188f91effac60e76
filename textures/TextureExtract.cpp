// Reading a full-size image out of the SWP.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/ByteCursor.h"
#include "core/Status.h"
#include "textures/TexturePages.h"

namespace {
// Turns one directory entry into an in-memory image of colour indices plus a palette.
// ExtractTexture resolves a key to an entry index and hands it to ExtractEntry, which checks the
// entry's extent against the SWP's length before it allocates pixels or reads rows. The result is
// built in a local image and moved out last, so a failed read leaves the caller's image empty.
// kMaxSpan, 8 MB, caps the buffer of a single read.
constexpr uint64_t kMaxSpan = 8u << 20;
}  // namespace

Status ExtractEntry(const TextureDirectory& directory, size_t entryIndex, const SwpFile& swp,
                  TextureImage& image) {
  image = TextureImage();
  if (entryIndex >= directory.entries.size()) return Status::Failed();
  const PidEntry& entry = directory.entries[entryIndex];
  // Depths other than 8 and 16 count as one byte here, but `readable` keeps them from being read.
  const uint32_t bytesPerTexel = entry.bitsPerPixel == 16 ? 2 : 1;
  const bool readable = entry.bitsPerPixel == 8 || entry.bitsPerPixel == 16;
  const uint64_t swpSize = swp.Size();
  const uint64_t rowBytes = uint64_t(entry.width) * bytesPerTexel;
  // The texels must lie inside the file, and an image cannot hold more texels
  // than the file holds bytes.
  if (readable && entry.width > 0 && entry.height > 0) {
    // The last row needs only its own bytes, not a full stride: 256 x 256 at 8 bits, offset 256,
    // stride 512 ends at 256 + 255 * 512 + 256 = 131072. Even the largest 32-bit fields sum to
    // 2^64 - 1, so this cannot wrap.
    uint64_t end = uint64_t(entry.swpOffset) + uint64_t(entry.height - 1) * entry.stride + rowBytes;
    if (end > swpSize) {
      char key[16];
      std::snprintf(key, sizeof key, "%08x", entry.textureKey);
      return Refuse(swp.path(), std::string("the image of key ") + key + " (entry " +
                                    std::to_string(entryIndex) + ") ends at byte " + std::to_string(end) +
                                    ", past the end of the file (" + std::to_string(swpSize) + " bytes)");
    }
  }
  // Neither side can exceed the file's length either: an image 0 texels
  // wide would otherwise admit any number of rows of nothing.
  if (uint64_t(entry.width) * entry.height > swpSize || entry.width > swpSize || entry.height > swpSize) {
    return Refuse(swp.path(), "the image of entry " + std::to_string(entryIndex) + " (" +
                                  std::to_string(entry.width) + " x " + std::to_string(entry.height) +
                                  ") is larger than the file");
  }
  TextureImage out;
  if (directory.HasPalette(entry.palette)) {
    const PidPalette& palette = directory.palettes[entry.palette];
    out.colourCount = palette.count;
    out.colours = palette.colours;
    // Makes the bytes agree with `count`: a short palette is padded with zeros, a long one cut.
    out.colours.resize(size_t(palette.count) * 4, 0);
  } else {
    out.colourCount = 256;
    out.colours.resize(256 * 4);
    // Without a valid palette, index i shows as grey level i.
    for (uint32_t i = 0; i < 256; ++i) {
      out.colours[4 * i] = out.colours[4 * i + 1] = out.colours[4 * i + 2] = uint8_t(i);
      out.colours[4 * i + 3] = 0;
    }
  }
  out.transparency = entry.transparency != 0;
  out.width = entry.width;
  out.height = entry.height;
  out.pixels.assign(size_t(entry.width) * entry.height, 0);
  if (readable && rowBytes > 0 && entry.height > 0) {
    // One read for the whole rectangle when its rows are spaced normally,
    // else one read per row.
    const uint64_t span = uint64_t(entry.height - 1) * entry.stride + rowBytes;
    // A stride below rowBytes makes rows overlap, and a wide stride makes the span mostly gaps;
    // both go row by row through a buffer of one row.
    const bool oneRead = entry.stride >= rowBytes && span <= kMaxSpan;
    std::vector<uint8_t> buffer(static_cast<size_t>(oneRead ? span : rowBytes));
    if (oneRead) {
      if (Status s = swp.ReadAt(entry.swpOffset, buffer.data(), buffer.size()); !s) return s;
    }
    for (uint32_t y = 0; y < entry.height; ++y) {
      const uint8_t* row = buffer.data();
      if (oneRead) {
        row += size_t(y) * entry.stride;
      } else if (Status s = swp.ReadAt(uint64_t(entry.swpOffset) + uint64_t(y) * entry.stride, buffer.data(),
                                        buffer.size());
                 !s) {
        return s;
      }
      uint8_t* dst = out.pixels.data() + size_t(y) * entry.width;
      if (bytesPerTexel == 1) {
        std::copy(row, row + rowBytes, dst);
      } else {
        ByteCursor texels(row, size_t(rowBytes));
        for (uint32_t x = 0; x < entry.width; ++x) {
          uint16_t texel = 0;
          texels.u16(texel);
          // Keeps the top six bits as the index, 0 to 63: 0x1401 gives 5.
          dst[x] = uint8_t((texel >> 10) & 0x3F);
        }
      }
    }
  }
  image = std::move(out);
  return Status();
}

Status ExtractTexture(const TextureDirectory& directory, uint32_t key, const SwpFile& swp,
                    TextureImage& image) {
  // Cleared here too, since an unknown key returns before ExtractEntry can do it.
  image = TextureImage();
  long index = directory.FindImageIndex(key);
  if (index < 0) return Status::Failed();
  return ExtractEntry(directory, size_t(index), swp, image);
}
