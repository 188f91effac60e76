// Adding pictures as textures, with or without a transparency mask.
#include <algorithm>
#include <vector>

#include "core/Bitmap.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "images/ImageFile.h"
#include "textures/TextureOperations.h"

namespace {

// Every picture but an uncompressed, bottom-up 8-bit BMP with the usual
// header (which keeps the 8-bit reader's own path and messages).
bool NeedsPictureReader(const std::vector<uint8_t>& bytes) { return !IsPlainBmp8(bytes.data(), bytes.size()); }

}  // namespace

// The image's rows are the bitmap's rows as the reader delivers them (bottom
// row first), `width` texels each: the padding bytes at the end of each
// stored row are dropped.
// A decoded picture brought to 256 colours at most, bottom row first as the
// bitmap rows are.
Status TextureFromImage(const std::string& name, const DecodedImage& decoded, TextureImage& image, bool dither) {
  DecodedImage paletted;
  bool transparent = false;
  if (Status s = ReduceToPalette(name, decoded, dither, paletted, transparent); !s) return s;
  // The caller's image is cleared only once the reduction has succeeded, so a refusal leaves it as
  // it was.
  image = TextureImage();
  image.width = paletted.width;
  image.height = paletted.height;
  image.pixels.resize(paletted.pixels.size());
  // Rows are copied in reverse order: with height 4, row 0 here is decoded row 3 and row 3 is
  // decoded row 0.
  for (uint32_t y = 0; y < paletted.height; ++y)
    std::copy_n(paletted.pixels.begin() + size_t(paletted.height - 1 - y) * paletted.width, paletted.width,
                image.pixels.begin() + size_t(y) * paletted.width);
  image.colourCount = paletted.colourCount();
  image.colours.resize(size_t(image.colourCount) * 4);
  // The first and third bytes of a colour change places and the fourth becomes 0: 10, 20, 30 is
  // stored as 30, 20, 10, 0.
  for (uint32_t c = 0; c < image.colourCount; ++c) {
    image.colours[c * 4] = paletted.palette[c * 4 + 2];
    image.colours[c * 4 + 1] = paletted.palette[c * 4 + 1];
    image.colours[c * 4 + 2] = paletted.palette[c * 4];
    image.colours[c * 4 + 3] = 0;
  }
  image.transparency = transparent;
  return Status();
}

Status DecodeBitmapTexture(const std::string& name, const std::vector<uint8_t>& bytes, TextureImage& image,
                           bool dither) {
  DecodedImage decoded;
  if (Status s = DecodeImage(name, bytes.data(), bytes.size(), decoded); !s) return s;
  return TextureFromImage(name, decoded, image, dither);
}

// Reads the file whole first, just to choose a reader. A failed read is not returned at that
// point: control goes on to ReadBmp8, whose refusal is the one the caller gets. `dither` matters
// only on the DecodeBitmapTexture path, as the 8-bit path copies the stored indices unchanged.
Status ReadBitmapTexture(const std::string& path, TextureImage& image, MessageSink& say, bool dither) {
  {
    std::vector<uint8_t> bytes;
    if (ReadFileBytes(path, bytes).ok() && NeedsPictureReader(bytes)) return DecodeBitmapTexture(path, bytes, image, dither);
  }
  BmpInfo info;
  std::vector<uint8_t> stored, palette;
  if (Status s = ReadBmp8(path, info, stored, &palette, say); !s) {
    if (s.message().empty()) return Refuse(path, "cannot open the bitmap");
    return s;
  }
  // Tested before the casts to size_t, which would turn a negative size into a huge one.
  if (info.width < 0 || info.height < 0) return Refuse(path, "unsupported bitmap sizes");
  const size_t width = size_t(info.width), height = size_t(info.height);
  const size_t padded = size_t(BmpPaddedWidth(info.width));
  // Keeps the row copies below inside `stored`. BMP rows end on a multiple of 4 bytes, so a
  // picture 5 wide needs 8 stored bytes per row.
  if (stored.size() < padded * height) return Refuse(path, "the bitmap holds fewer pixels than its sizes");
  image = TextureImage();
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.pixels.resize(width * height);
  for (size_t y = 0; y < height; ++y)
    std::copy(stored.begin() + y * padded, stored.begin() + y * padded + width, image.pixels.begin() + y * width);
  image.colourCount = info.paletteCount > 0 ? uint32_t(info.paletteCount) : 0;
  image.colours = palette;
  // Makes the table exactly 4 bytes per counted colour, missing ones zero, because
  // AddBitmapWithMask indexes it by any colour number below colourCount.
  image.colours.resize(size_t(image.colourCount) * 4, 0);
  return Status();
}

namespace {

// Sums the squared differences of the first three bytes: 10, 20, 30 against 13, 24, 30 gives 9 +
// 16 + 0 = 25. Only the order of distances counts, so no root is taken.
int ColourDistance(const uint8_t* a, const uint8_t* b) {
  int d = 0;
  for (int i = 0; i < 3; ++i) d += (int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
  return d;
}

}  // namespace

TextureResult AddBitmapFile(TextureAdder& adder, const std::string& bitmapPath, uint32_t key, bool transparent, bool makeMips,
                            bool occludes, MessageSink& say, bool dither) {
  TextureImage image;
  if (Status s = ReadBitmapTexture(bitmapPath, image, say, dither); !s) return TextureResult::From(s);
  image.transparency = image.transparency || transparent;
  return adder.AddImage(image, key, makeMips, occludes);
}

TextureResult AddBitmapWithMask(TextureAdder& adder, const std::string& bitmapPath, const std::string& maskPath, uint32_t key,
                                bool makeMips, bool occludes, MessageSink& say, bool dither) {
  TextureImage image;
  if (Status s = ReadBitmapTexture(bitmapPath, image, say, dither); !s) return TextureResult::From(s);
  // A picture whose alpha made colour 0 transparent keeps it for those pixels.
  const bool alphaTransparent = image.transparency;
  image.transparency = !maskPath.empty() || alphaTransparent;
  TextureImage mask;
  if (!maskPath.empty() && ReadBitmapTexture(maskPath, mask, say, dither)) {
    // Colour 0 becomes the transparent colour: its pixels move to the
    // nearest other colour first.
    uint32_t substitute = 1;
    // With two colours the substitute can only be colour 1; with more it is the nearest, the
    // lowest index winning a tie. The search must precede the overwriting of entry 0 below.
    if (!alphaTransparent && image.colourCount > 2) {
      int best = -1;
      for (uint32_t c = 1; c < image.colourCount; ++c) {
        int d = ColourDistance(&image.colours[4 * c], &image.colours[0]);
        if (best < 0 || d < best) {
          best = d;
          substitute = c;
        }
      }
    }
    // Index 0 has to be emptied before the mask loop writes it, or old pixels of colour 0 would
    // become transparent too.
    for (uint8_t& p : image.pixels)
      if (p == 0 && !alphaTransparent) p = uint8_t(substitute);
    if (image.colourCount > 0 && !alphaTransparent) {
      image.colours[0] = 255;
      image.colours[1] = 0;
      image.colours[2] = 0;
    }
    // Only the area both pictures share is masked; pixels outside it keep their colour.
    const uint32_t w = std::min(image.width, mask.width), h = std::min(image.height, mask.height);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t m = mask.pixels[size_t(y) * mask.width + x];
        if (m >= mask.colourCount) continue;  // no colour to judge by
        const uint8_t* c = &mask.colours[4 * m];
        // All three bytes must be dark: 127, 127, 127 makes the pixel transparent, 0, 0, 128 does
        // not.
        if (c[0] < 128 && c[1] < 128 && c[2] < 128) image.pixels[size_t(y) * image.width + x] = 0;
      }
    }
  }
  return adder.AddImage(image, key, makeMips, occludes);
}

// Goes through the ordinary adder with no base file behind it, so every block of the page file is
// written as zeros. No page was ever added, so Finish leaves out the packing marker.
Status CreateEmptyTextures(const std::string& pidPath, const std::string& swpPath) {
  TextureDirectory empty;
  empty.used = 0;
  empty.available = kNewSwpSize;
  TextureAdder adder;
  if (Status s = adder.OpenNew(pidPath, swpPath, empty, kNewSwpSize); !s) return s;
  return adder.Finish(std::string());
}

Status CheckPid(const std::string& pidPath) {
  TextureDirectory directory;
  return directory.Load(pidPath);
}
