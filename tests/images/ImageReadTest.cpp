// Pictures of every kind that PIL and ImageMagick write decode, by their
// content, to the pixels PIL reads; damaged ones are refused; colours are
// kept or reduced to a texture's 256.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "TestSupport.h"
#include "core/Status.h"
#include "images/ImageFile.h"

using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

// The script and the tests share one test folder: a test calls MakePictures first and then opens
// the pictures by the names the script gave them.
class ImageRead : public testsupport::FileTest {
 protected:
  // Runs the script below: every picture in the test folder, each with
  // NAME.rgba beside it (the pixels as PIL reads them), listed in names.txt.
  std::vector<std::string> MakePictures() {
    testsupport::WriteText(file("make.py"), kMakeScript);
    auto made = testsupport::Run({testsupport::kSystemPython, file("make.py"), dir.path()});
    // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
    // value. After a failed script the test goes on with whatever names were listed.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    std::vector<std::string> names;
    std::istringstream list(testsupport::ReadText(file("names.txt")));
    // Names are split at white space, so a picture's name in the script must not contain any.
    for (std::string name; list >> name;) names.push_back(name);
    return names;
  }
  static const char* kMakeScript;
};

const char* ImageRead::kMakeScript = R"(
import struct, subprocess, sys
from PIL import Image
d = sys.argv[1]
W, H = 37, 23  # odd sides: every row is padded
src = Image.new('RGB', (W, H))
src.putdata([((x * 7 + y * 3) % 256, (x * 11) % 256, (y * 13 + x * 5) % 256) for y in range(H) for x in range(W)])
alpha = Image.new('L', (W, H))
alpha.putdata([(x * 17 + y * 5) % 256 for y in range(H) for x in range(W)])
rgba = src.copy()
rgba.putalpha(alpha)
grey = src.convert('L')
pal = src.quantize(200)
pal16 = src.quantize(16)
pal2 = src.quantize(2)
names = []
def pil(name, im, **options):
    im.save(d + '/' + name, **options)
    names.append(name)
def magick(name, source, *args, prefix=''):
    subprocess.run(['/usr/bin/convert', d + '/' + source] + list(args) + [prefix + d + '/' + name], check=True)
    names.append(name)
def raw(name, data):
    open(d + '/' + name, 'wb').write(data)
    names.append(name)

# PNG: grey of 1, 8 and 16 bits, RGB and RGBA of 8 and 16 bits, paletted of
# 4 and 8 bits with and without transparency, grey with alpha, interlaced.
pil('grey.png', grey)
pil('bw.png', grey.convert('1'))
pil('rgb.png', src)
pil('rgba.png', rgba)
pil('pal.png', pal)
pil('pal4.png', pal16, bits=4)
pil('paltrns.png', pal, transparency=3)
pil('la.png', rgba.convert('LA'))
g16 = Image.new('I;16', (W, H))
g16.putdata([(x * 1771 + y * 977) % 65536 for y in range(H) for x in range(W)])
pil('grey16.png', g16)
magick('rgb16.png', 'rgb.png', '-depth', '16', prefix='png48:')
magick('rgba16.png', 'rgba.png', '-depth', '16', prefix='png64:')
magick('interlaced.png', 'rgba.png', '-interlace', 'PNG')
# JPEG: colour, grey, progressive, ImageMagick's.
pil('rgb.jpg', src, quality=90)
pil('grey.jpg', grey)
pil('progressive.jpg', src, progressive=True)
magick('magick.jpg', 'rgb.png', '-quality', '85')
# TGA: true colour with and without alpha, grey, colour-mapped, run-length
# encoded, both row orders; ImageMagick's plain and run-length.
pil('rgb.tga', src)
pil('rgba.tga', rgba)
pil('grey.tga', grey)
pil('pal.tga', pal)
pil('rle.tga', src, compression='tga_rle')
pil('rlea.tga', rgba, compression='tga_rle')
pil('topdown.tga', src, orientation=1)
magick('magick.tga', 'rgb.png')
magick('magickrle.tga', 'rgba.png', '-compress', 'RLE')
# BMP: 1, 4, 8, 16, 24 and 32 bits, RLE8, RLE4, top-down.
pil('bw.bmp', grey.convert('1'))
pil('pal.bmp', pal)
pil('rgb.bmp', src)
pil('rgba.bmp', rgba)
magick('two.bmp', 'rgb.png', '-colors', '2', '-compress', 'none', prefix='bmp3:')
magick('sixteen.bmp', 'rgb.png', '-colors', '16', '-compress', 'none', prefix='bmp3:')
magick('rle8.bmp', 'pal.png', '-compress', 'RLE', prefix='bmp3:')
magick('v5.bmp', 'rgba.png', prefix='bmp:')
magick('rgb565.bmp', 'rgb.png', '-define', 'bmp:subtype=RGB565', prefix='bmp:')
plain = open(d + '/rgb.bmp', 'rb').read()
offset = struct.unpack_from('<I', plain, 10)[0]
stride = (W * 3 + 3) // 4 * 4
rows = [plain[offset + r * stride: offset + (r + 1) * stride] for r in range(H)]
raw('topdown.bmp', plain[:22] + struct.pack('<i', -H) + plain[26:offset] + b''.join(reversed(rows)))
# RLE4 by hand: each row as runs of two pixels, an odd last pixel alone.
indices = list(pal16.getdata())
palette = pal16.getpalette()[:48]
data = b''
for y in reversed(range(H)):
    row = indices[y * W:(y + 1) * W]
    for x in range(0, W, 2):
        pair = row[x:x + 2]
        data += bytes([len(pair), (pair[0] << 4) | (pair[1] if len(pair) == 2 else 0)])
    data += b'\0\0'
data += b'\0\1'
colours = b''.join(bytes([palette[i * 3 + 2], palette[i * 3 + 1], palette[i * 3], 0]) for i in range(16))
header = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 4, 2, len(data), 2835, 2835, 16, 16)
raw('rle4.bmp', b'BM' + struct.pack('<IHHI', 14 + 40 + 64 + len(data), 0, 0, 14 + 40 + 64) + header + colours + data)

with open(d + '/names.txt', 'w') as out:
    for name in names:
        im = Image.open(d + '/' + name)
        if im.mode.startswith('I'):
            im = Image.frombytes('L', im.size, bytes(v >> 8 for v in im.getdata()))
        open(d + '/' + name + '.rgba', 'wb').write(im.convert('RGBA').tobytes())
        print(name, file=out)
)";

// Brings both forms of a decoded picture to four bytes per pixel so that they can be compared.
// Palette entries are four bytes long: index 3 copies bytes 12 to 15. Each index must lie within
// the palette, as nothing here checks it.
std::vector<uint8_t> Rgba(const DecodedImage& image) {
  if (!image.paletted) return image.pixels;
  std::vector<uint8_t> rgba;
  for (uint8_t index : image.pixels)
    rgba.insert(rgba.end(), image.palette.begin() + index * 4, image.palette.begin() + index * 4 + 4);
  return rgba;
}

TEST_F(ImageRead, EveryKindDecodesByContentToThePixelsPilReads) {
  REQUIRE_PEER(testsupport::kSystemPython);
  REQUIRE_PEER("/usr/bin/convert");
  const std::vector<std::string> names = MakePictures();
  // Stops the test when the script failed or listed too few pictures; an empty list would
  // otherwise pass the loop without checking anything.
  ASSERT_EQ(names.size(), 36u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // By content: the copy's name says nothing of its kind.
    WriteBytes(file("picture"), ReadBytes(file(name)));
    DecodedImage image;
    ASSERT_TRUE(Succeeded(ReadImageFile(file("picture"), image)));
    EXPECT_EQ(image.width, 37u);
    EXPECT_EQ(image.height, 23u);
    const std::vector<uint8_t> expected = ReadBytes(file(name + ".rgba"));
    const std::vector<uint8_t> got = Rgba(image);
    // Must stop here on a mismatch, because the loop below reads expected at each position of got.
    ASSERT_EQ(got.size(), expected.size());
    size_t differing = 0;
    // Differing bytes are counted, so that a bad picture gives one failure rather than up to 3404
    // of them (37 * 23 * 4). No tolerance is allowed, not even for JPEG.
    for (size_t i = 0; i < got.size(); ++i) differing += got[i] != expected[i];
    EXPECT_EQ(differing, 0u);
  }
}

TEST_F(ImageRead, PalettedPicturesKeepTheirPaletteAndIndices) {
  REQUIRE_PEER(testsupport::kSystemPython);
  REQUIRE_PEER("/usr/bin/convert");
  MakePictures();
  const struct {
    const char* name;
    uint32_t colours;
  } cases[] = {{"pal.png", 200}, {"pal4.png", 16}, {"bw.bmp", 2}, {"two.bmp", 2},
               {"sixteen.bmp", 16}, {"rle8.bmp", 200}, {"rle4.bmp", 16}, {"pal.bmp", 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedImage image;
    ASSERT_TRUE(Succeeded(ReadImageFile(file(c.name), image)));
    EXPECT_TRUE(image.paletted);
    // The count bounds two things from opposite sides: the palette may have spare entries, but the
    // pixels may not use more distinct indices than the picture was made with. A 16-colour picture
    // may thus carry a larger palette, yet at most 16 indices occur.
    EXPECT_GE(image.colourCount(), c.colours);
    std::set<uint8_t> used(image.pixels.begin(), image.pixels.end());
    EXPECT_LE(used.size(), size_t(c.colours));
  }
}

TEST_F(ImageRead, DamagedPicturesOfEveryKindAreRefused) {
  REQUIRE_PEER(testsupport::kSystemPython);
  REQUIRE_PEER("/usr/bin/convert");
  MakePictures();
  // Each picture cut to a fraction of its size less some bytes (a negative
  // count keeps that many bytes from the start), or with a byte inverted.
  const struct {
    const char* name;
    double keep;  // fraction of the file kept
    long less;    // then bytes cut off the end
    long flipAt;  // a byte inverted there (-1: none)
    // Part of the expected message, which shows how far decoding got. Cut to 10 bytes, rgb.tga is
    // shorter than the 18-byte TGA header and is not recognised at all; cut to 30, pal.tga has its
    // header and 12 bytes of its colour map; cut to 80, sixteen.bmp has 54 bytes of headers and 26
    // of its 64 palette bytes.
    const char* problem;
  } cases[] = {
      {"rgb.png", 1, 1, -1, "damaged PNG"},
      {"rgb.png", 0.5, 0, -1, "damaged PNG"},
      {"pal.png", 1, 0, 60, "damaged PNG"},
      {"grey16.png", 0.3, 0, -1, "damaged PNG"},
      {"rgb.jpg", 1, 2, -1, "damaged JPEG"},
      {"rgb.jpg", 0.6, 0, -1, "damaged JPEG"},
      {"progressive.jpg", 0.7, 0, -1, "damaged JPEG"},
      {"grey.jpg", 0, -40, -1, "damaged JPEG"},
      {"rgb.tga", 1, 30, -1, "TGA pixel data"},
      {"rle.tga", 0.5, 0, -1, "TGA run-length data"},
      {"pal.tga", 0, -30, -1, "TGA colour map runs past"},
      {"rgb.tga", 0, -10, -1, "not a picture"},
      {"rgb.bmp", 1, 1, -1, "pixel data"},
      {"two.bmp", 0.5, 0, -1, "pixel data"},
      {"rle8.bmp", 0.5, 0, -1, "compressed pixel data ends"},
      {"rle4.bmp", 0.7, 0, -1, "compressed pixel data ends"},
      {"v5.bmp", 0, -60, -1, "bit-field masks"},
      {"sixteen.bmp", 0, -80, -1, "palette of 16 colours"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = ReadBytes(file(c.name));
    // Worked out in signed arithmetic so that a negative count adds: keep 0 and less -40 give 0 +
    // 40 = 40 bytes, while keep 1 and less 1 drop just the last byte. A row must not come out
    // below zero, which would turn into a huge size_t.
    bytes.resize(size_t(long(double(bytes.size()) * c.keep) - c.less));
    // The length stays the same here, so the refusal has to come from the content and not from a
    // missing end.
    if (c.flipAt >= 0) bytes[size_t(c.flipAt)] ^= 0xFF;
    const size_t size = bytes.size();
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size) + " bytes");
    WriteBytes(file("damaged"), bytes);
    DecodedImage image;
    const Status refused = ReadImageFile(file("damaged"), image);
    EXPECT_FALSE(refused);
    // The message has to name the file that was read, followed by a colon, besides stating the
    // problem.
    EXPECT_NE(refused.message().find(file("damaged") + ": "), std::string::npos) << refused.message();
    EXPECT_NE(refused.message().find(c.problem), std::string::npos) << refused.message();
    // Rows decoded before the damage was met must not be left behind for a caller to use.
    EXPECT_TRUE(image.pixels.empty());
  }
}

TEST_F(ImageRead, SizesAreCheckedAgainstTheFileBeforeAnythingIsMade) {
  // A 30-byte RLE8 BMP claiming 16384 x 16384 pixels, a PNG header claiming
  // more than its side limit, a TGA claiming 60000 x 60000.
  std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 4, 0, 0, 40, 0, 0, 0, 0, 0x40, 0, 0, 0, 0x40, 0, 0,
                              1, 0, 8, 0, 1, 0, 0, 0};
  // Headers of 54 bytes, a palette of 256 * 4 and four bytes of data: the palette is complete, so
  // the claimed size is what must be refused. The sides are stored low byte first, 00 40 00 00
  // being 16384, which makes 268435456 pixels for those four bytes.
  bmp.resize(54 + 1024 + 4, 0);
  // A run-length true-colour header of 18 bytes; 60 EA, low byte first, is 60000 for both sides.
  // The resize adds 22 zero bytes as pixel data.
  std::vector<uint8_t> tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60, 0xEA, 0x60, 0xEA, 24, 0};
  tga.resize(40, 0);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* problem;
  } cases[] = {{"big.bmp", bmp, "more than the file can hold"},
               {"big.tga", tga, "larger than 16384 per side"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(file(c.name), c.bytes);
    DecodedImage image;
    const Status refused = ReadImageFile(file(c.name), image);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.message().find(c.problem), std::string::npos) << refused.message();
  }
}

// A picture of four bytes per pixel.
DecodedImage RgbaImage(uint32_t width, uint32_t height, uint8_t (*channel)(uint32_t x, uint32_t y, int c)) {
  // The channel function gets c from 0 to 3 for red, green, blue and alpha. It is a plain function
  // pointer, so the lambdas passed in cannot capture.
  DecodedImage image;
  image.width = width;
  image.height = height;
  // Row by row from y = 0, which puts pixel (x, y) at byte (y * width + x) * 4. The tests below
  // count on this when they match an index to its source pixel.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) image.pixels.push_back(channel(x, y, c));
  return image;
}

// Peak signal-to-noise ratio in decibels over the colour channels, higher being closer. Both
// pictures must have the same size, as b is read at each position of a.
double Psnr(const DecodedImage& a, const DecodedImage& b) {
  const std::vector<uint8_t> pa = Rgba(a), pb = Rgba(b);
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < pa.size(); ++i) {
    // Every fourth byte is alpha and is left out of both the sum and the count.
    if (i % 4 == 3) continue;
    sum += (double(pa[i]) - pb[i]) * (double(pa[i]) - pb[i]);
    ++n;
  }
  // Equal pictures would divide by zero, so they get 99, well above the limit tested. That limit
  // of 30 dB corresponds to a mean squared error of about 65, or some 8 steps per channel.
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

TEST_F(ImageRead, FewColoursAreKeptExactlyAndManyAreQuantised) {
  // 64 colours: kept; a smooth 128 x 128 gradient of 16384 colours: reduced
  // to 256, dithered or not, close to the source.
  DecodedImage few = RgbaImage(16, 16, [](uint32_t x, uint32_t y, int c) {
    // Eight reds times eight greens, each a multiple of 32 up to 224, with blue fixed: 64 colours,
    // repeated in each 8 x 8 block.
    return uint8_t(c == 3 ? 255 : c == 0 ? (x % 8) * 32 : c == 1 ? (y % 8) * 32 : 7);
  });
  DecodedImage many = RgbaImage(128, 128, [](uint32_t x, uint32_t y, int c) {
    // Red and green alone tell all pixels apart, and no channel exceeds 254, so nothing wraps in
    // the cast to a byte.
    return uint8_t(c == 3 ? 255 : c == 0 ? x * 2 : c == 1 ? y * 2 : (x + y));
  });
  DecodedImage out;
  // Starts as true so that the check for false proves the call has set it.
  bool transparent = true;
  ASSERT_TRUE(Succeeded(ReduceToPalette("few", few, true, out, transparent)));
  EXPECT_FALSE(transparent);
  // Exactly 64: with no transparent pixel, no extra entry is set aside.
  EXPECT_EQ(out.colourCount(), 64u);
  EXPECT_EQ(Rgba(out), few.pixels);

  DecodedImage dithered, plain;
  ASSERT_TRUE(Succeeded(ReduceToPalette("many", many, true, dithered, transparent)));
  ASSERT_TRUE(Succeeded(ReduceToPalette("many", many, false, plain, transparent)));
  EXPECT_FALSE(transparent);
  for (const DecodedImage* reduced : {&dithered, &plain}) {
    EXPECT_TRUE(reduced->paletted);
    EXPECT_LE(reduced->colourCount(), 256u);
    EXPECT_EQ(reduced->pixels.size(), size_t(128 * 128));
    EXPECT_GT(Psnr(*reduced, many), 30.0);
  }
  // Equal indices would mean that the dither flag had no effect on the gradient.
  EXPECT_NE(dithered.pixels, plain.pixels);
}

TEST_F(ImageRead, AlphaBelowHalfBecomesColourZeroAndNothingElseUsesIt) {
  const struct {
    uint32_t side;  // 8: 64 colours (kept); 64: 4096 (quantised)
  } cases[] = {{8}, {64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    DecodedImage image = RgbaImage(c.side, c.side, [](uint32_t x, uint32_t y, int k) {
      // Alpha of 127 and 128 lies just on either side of the limit, in diagonal stripes: (1, 2)
      // has 127 and is transparent, (1, 1) has 128 and is not. Colours step by 4, so even side 64
      // reaches just 252 and each pixel has a colour of its own.
      return uint8_t(k == 3 ? ((x + y) % 3 == 0 ? 127 : 128) : k == 0 ? x * 4 : k == 1 ? y * 4 : 50);
    });
    DecodedImage out;
    bool transparent = false;
    ASSERT_TRUE(Succeeded(ReduceToPalette("alpha", image, true, out, transparent)));
    EXPECT_TRUE(transparent);
    // Entry 0 is part of the 256, which leaves at most 255 for the visible pixels.
    EXPECT_LE(out.colourCount(), 256u);
    for (uint32_t y = 0; y < c.side; ++y)
      for (uint32_t x = 0; x < c.side; ++x)
        EXPECT_EQ(out.pixels[y * c.side + x] == 0, (x + y) % 3 == 0) << x << "," << y;
    if (c.side == 8) {  // exact: every other pixel keeps its colour
      for (size_t i = 0; i < out.pixels.size(); ++i)
        if (out.pixels[i] != 0) {
          // Compares three bytes, since the palette need not preserve the source's alpha of 128.
          EXPECT_EQ(std::memcmp(&out.palette[out.pixels[i] * 4], &image.pixels[i * 4], 3), 0);
        }
    }
  }
}

}  // namespace
