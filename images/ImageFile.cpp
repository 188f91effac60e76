/*
 * Sorts picture bytes by their leading bytes, hands them to the matching decoder, and turns a
 * decoded picture into a paletted one of at most 256 colours. ReadImageFile loads a file and
 * passes it to DecodeImage, which switches on ImageKindOf. ReduceToPalette takes that result
 * separately: it first tries to keep the colours exactly and calls QuantiseRgba only when they do
 * not fit. The writers at the end choose PNG or BMP from the path alone. No state is kept between
 * calls.
 */
#include "images/ImageFile.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Status.h"

ImageKind ImageKindOf(const uint8_t* data, size_t size) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ImageKind::kBmp;
  if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return ImageKind::kPng;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageKind::kJpeg;
  // TGA: a colour map type of 0 or 1 and an image type that is colour-mapped
  // (1), true-colour (2) or grey (3), plain or run-length encoded (+8).
  if (size >= 18 && data[1] <= 1 && (data[2] & ~8) >= 1 && (data[2] & ~8) <= 3) return ImageKind::kTga;
  return ImageKind::kUnknown;
}

bool IsPlainBmp8(const uint8_t* data, size_t size) {
  // The 34 bytes asked for below reach just past the compression field, the last one read (bytes
  // 30 to 33).
  if (size < 2 || data[0] != 'B' || data[1] != 'M') return false;
  if (size < 34) return true;
  const uint32_t headerSize = LoadU32(&data[14]);
  const int32_t height = LoadI32(&data[22]);
  const uint16_t bits = LoadU16(&data[28]);
  const uint32_t compression = LoadU32(&data[30]);
  // The 12-byte header is tested first because its fields lie elsewhere, so the height, depth and
  // compression read above mean nothing for it. A negative height marks rows stored top first.
  return headerSize == 12 || (bits == 8 && compression == 0 && height >= 0);
}

Status DecodeImage(const std::string& path, const uint8_t* data, size_t size, DecodedImage& image,
                 bool sixteenBitGrey) {
  // Cleared before the switch, so an unknown kind also leaves the image empty.
  image = DecodedImage();
  switch (ImageKindOf(data, size)) {
    case ImageKind::kBmp: return DecodeBmp(path, data, size, image);
    case ImageKind::kPng: return DecodePng(path, data, size, image, sixteenBitGrey);
    case ImageKind::kJpeg: return DecodeJpeg(path, data, size, image);
    case ImageKind::kTga: return DecodeTga(path, data, size, image);
    case ImageKind::kUnknown: break;
  }
  return Refuse(path, "not a picture this program reads (PNG, JPEG, TGA or BMP)");
}

Status ReadImageFile(const std::string& path, DecodedImage& image) {
  image = DecodedImage();
  std::vector<uint8_t> bytes;
  if (Status s = ReadFileBytes(path, bytes); !s) return s;
  return DecodeImage(path, bytes.data(), bytes.size(), image);
}

namespace {

// Alpha 127 counts as see-through, 128 as opaque.
constexpr uint8_t kHalfAlpha = 128;

// Red lands in the lowest byte: 1, 2, 3 gives 0x030201. Alpha is left out, so pixels differing
// only in alpha share one palette entry.
uint32_t Rgb(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

// The picture as four bytes per pixel.
DecodedImage Expanded(const DecodedImage& image) {
  // The loop below needs a palette entry for every index used; index 5 copies palette bytes 20 to
  // 23.
  if (!image.paletted) return image;
  DecodedImage rgba;
  rgba.width = image.width;
  rgba.height = image.height;
  rgba.pixels.resize(image.pixels.size() * 4);
  for (size_t i = 0; i < image.pixels.size(); ++i)
    std::memcpy(&rgba.pixels[i * 4], &image.palette[size_t(image.pixels[i]) * 4], 4);
  return rgba;
}

}  // namespace

Status ReduceToPalette(const std::string& path, const DecodedImage& image, bool dither, DecodedImage& out,
                     bool& transparent) {
  out = DecodedImage();
  transparent = false;
  if (image.paletted) {
    bool seeThrough = false;
    // Looks at the entries pixels use, so an unused see-through entry does not cost the picture
    // its palette.
    for (uint8_t index : image.pixels) seeThrough = seeThrough || image.palette[size_t(index) * 4 + 3] < kHalfAlpha;
    if (!seeThrough) {
      out = image;
      for (size_t i = 0; i < out.colourCount(); ++i) out.palette[i * 4 + 3] = 255;
      return Status();
    }
  }
  DecodedImage rgba = Expanded(image);
  const size_t count = size_t(rgba.width) * rgba.height;
  for (size_t i = 0; i < count && !transparent; ++i) transparent = rgba.pixels[i * 4 + 3] < kHalfAlpha;
  // Colour 0 is kept for the see-through pixels.
  const uint32_t first = transparent ? 1 : 0, limit = 256 - first;
  out.width = rgba.width;
  out.height = rgba.height;
  out.paletted = true;
  // See-through pixels are skipped in the exact pass and keep this 0.
  out.pixels.assign(count, 0);
  out.palette.assign(size_t(first) * 4, 0);
  std::unordered_map<uint32_t, uint8_t> indexOf;
  bool exact = true;
  for (size_t i = 0; i < count && exact; ++i) {
    const uint8_t* p = &rgba.pixels[i * 4];
    if (p[3] < kHalfAlpha) continue;
    auto found = indexOf.find(Rgb(p));
    if (found == indexOf.end()) {
      // Reached only by a colour not met before, so a picture of exactly `limit` colours still
      // passes.
      if (indexOf.size() == limit) {
        exact = false;
        break;
      }
      // The index equals the position of the entry appended next, as the palette already holds
      // `first` entries. With `first` 1, the 255th colour gets index 255, the highest a byte
      // holds.
      found = indexOf.emplace(Rgb(p), uint8_t(first + indexOf.size())).first;
      out.palette.insert(out.palette.end(), {p[0], p[1], p[2], 255});
    }
    out.pixels[i] = found->second;
  }
  if (exact) return Status();

  // More colours than a palette holds: quantised, see-through pixels as one
  // colour the palette does not keep.
  for (size_t i = 0; i < count; ++i) {
    // Hidden colours under see-through pixels would otherwise compete for palette entries. Their
    // alpha of 0 still marks them for the last loop.
    uint8_t* p = &rgba.pixels[i * 4];
    if (p[3] < kHalfAlpha) p[0] = p[1] = p[2] = p[3] = 0;
    else p[3] = 255;
  }
  DecodedImage quantised;
  if (Status s = QuantiseRgba(path, rgba, limit, dither, quantised); !s) {
    out = DecodedImage();
    return s;
  }
  // Drops the colours gathered by the abandoned exact pass but keeps the reserved entry.
  out.palette.resize(size_t(first) * 4);
  for (uint32_t c = 0; c < quantised.colourCount(); ++c)
    out.palette.insert(out.palette.end(), {quantised.palette[c * 4], quantised.palette[c * 4 + 1],
                                           quantised.palette[c * 4 + 2], 255});
  // Overwrites every index of the exact pass. Quantised index 254 becomes 255 when colour 0 is
  // reserved.
  for (size_t i = 0; i < count; ++i)
    out.pixels[i] = rgba.pixels[i * 4 + 3] < kHalfAlpha ? 0 : uint8_t(quantised.pixels[i] + first);
  return Status();
}

// ---------------------------------------------------------------------------
// Writing

bool NamesPng(const std::string& path) {
  // Without this, the subtraction below would wrap for a shorter path and substr would throw.
  if (path.size() < 4) return false;
  std::string ending = path.substr(path.size() - 4);
  for (char& c : ending) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ending == ".png";
}

Status WritePicture8(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& pixels,
                   const std::vector<uint8_t>& palette, MessageSink& say) {
  return NamesPng(path) ? WritePng8(path, info, pixels, palette) : WriteBmp8(path, info, pixels, palette, say);
}

// For a PNG, `fill` is asked for the highest-numbered rows first, since PNG rows run from the top
// down. With `uncommitted` null, the PNG writer commits its own file.
Status WritePicture8Bands(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& palette,
                        const BmpBandFill& fill, MessageSink& say, SafeOutputFile* uncommitted) {
  return NamesPng(path) ? WritePng8Bands(path, info, palette, fill, uncommitted)
                        : WriteBmp8Bands(path, info, palette, fill, say, uncommitted);
}
