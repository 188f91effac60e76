// Heightmaps of every picture kind: the height of a pixel is its grey level
// (as PIL's convert('L') gives it), an 8-bit BMP with the grey ramp keeps its
// WTD byte for byte, 16-bit grey PNGs keep the detail 8 bits lose, and the
// export writes a 16-bit PNG of the BMP's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "TerrainTestSupport.h"
#include "core/Messages.h"
#include "TestSupport.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Status.h"

using testsupport::ReadBytes;
using testsupport::RunVmtool;

namespace {

class TerrainPictures : public testsupport::FileTest {
 protected:
  // Runs a Python script with the test folder as its argument.
  void Python(const char* script) {
    testsupport::WriteText(file("script.py"), script);
    auto r = testsupport::Run({testsupport::kSystemPython, file("script.py"), dir.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  testsupport::RunResult Create(const std::string& wtd, const std::string& picture, const char* scale = "1") {
    return RunVmtool({"terrain", "create", file(wtd), file(picture), "--origin", "0", "0", "--extent", "100",
                      "--scale", scale});
  }
  // The world heights of a WTD file, grid row y at y * side.
  std::vector<float> Heights(const std::string& wtd, uint32_t& side) {
    float origin[2], extent;
    std::unique_ptr<HeightGrid> grid = LoadWtdHeightmap(file(wtd), -100, origin, extent, SilentMessages());
    std::vector<float> heights;
    side = 0;
    if (!grid) return heights;
    side = grid->size();
    for (uint32_t y = 0; y < side; ++y) heights.insert(heights.end(), grid->row(y), grid->row(y) + side);
    return heights;
  }
  // The grey levels a script wrote to NAME.grey (one byte a pixel, top row
  // first), as grid rows (bottom row first).
  std::vector<uint8_t> Greys(const std::string& name, uint32_t side) {
    const std::vector<uint8_t> top = ReadBytes(file(name + ".grey"));
    std::vector<uint8_t> grid;
    if (top.size() != size_t(side) * side) return grid;
    for (uint32_t y = 0; y < side; ++y)
      grid.insert(grid.end(), top.begin() + size_t(side - 1 - y) * side, top.begin() + size_t(side - y) * side);
    return grid;
  }
};

// Every kind of picture, in colour, grey and with palettes that are no grey
// ramp: each sample is the grey level PIL's convert('L') gives the pixel.
TEST_F(TerrainPictures, EveryPictureKindGivesThePilGreyLevelOfEachPixel) {
  REQUIRE_PEER(testsupport::kSystemPython);
  REQUIRE_PEER("/usr/bin/convert");
  Python(R"(
import subprocess, sys
from PIL import Image
d = sys.argv[1]
N = 32
src = Image.new('RGB', (N, N))
src.putdata([((x * 7 + y * 3) % 256, (x * 11 + 40) % 256, (y * 13 + x * 5) % 256) for y in range(N) for x in range(N)])
rgba = src.copy()
rgba.putalpha(Image.new('L', (N, N), 90))
names = []
def pil(name, im, **options):
    im.save(d + '/' + name, **options)
    names.append(name)
def magick(name, source, *args, prefix=''):
    subprocess.run(['/usr/bin/convert', d + '/' + source] + list(args) + [prefix + d + '/' + name], check=True)
    names.append(name)
pil('rgb.png', src)
pil('rgba.png', rgba)
pil('grey.png', src.convert('L'))
pil('pal.png', src.quantize(200))
pil('rgb.jpg', src, quality=90)
pil('rgb.tga', src)
pil('rle.tga', rgba, compression='tga_rle')
pil('rgb.bmp', src)
pil('pal.bmp', src.quantize(100))  # 8-bit, uncompressed, its palette no ramp
magick('sixteen.bmp', 'rgb.png', '-colors', '16', '-compress', 'none', prefix='bmp3:')
magick('rle8.bmp', 'pal.png', '-compress', 'RLE', prefix='bmp3:')
for name in names:
    open(d + '/' + name + '.grey', 'wb').write(Image.open(d + '/' + name).convert('L').tobytes())
open(d + '/names.txt', 'w').write('\n'.join(names))
)");
  std::istringstream list(testsupport::ReadText(file("names.txt")));
  int count = 0;
  for (std::string name; list >> name; ++count) {
    SCOPED_TRACE(name);
    HeightGrid grid;
    uint32_t units = 0;
    ASSERT_EQ(LoadHeightmapPicture(grid, file(name), 1.0, units, SilentMessages()), "");
    EXPECT_EQ(units, 1u);
    ASSERT_EQ(grid.size(), 32u);
    const std::vector<uint8_t> grey = Greys(name, 32);
    ASSERT_EQ(grey.size(), 32u * 32u);
    int differing = 0;
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x) differing += grid.get(x, y) != float(grey[y * 32 + x]);
    EXPECT_EQ(differing, 0);
  }
  EXPECT_EQ(count, 11);
}

// The old heightmaps: an 8-bit BMP whose palette is the grey ramp (entry i
// grey i, however many entries) makes, byte for byte, the WTD it made when
// the index was the height whatever the palette. One whose palette is no ramp
// takes the grey of its colours.
TEST_F(TerrainPictures, GreyRampBmpsMakeTheWtdTheyMadeBefore) {
  REQUIRE_PEER(testsupport::kSystemPython);
  Python(R"(
import math, sys
from PIL import Image
d = sys.argv[1]
im = Image.new('L', (64, 64))
im.putdata([int(127 + 120 * math.sin(x / 9.0) * math.cos(y / 7.0)) for y in range(64) for x in range(64)])
im.save(d + '/pil.bmp')
)");
  auto pixel = [](int x, int y) { return (x * 9 + y * 5) % 151; };
  ASSERT_TRUE(terraintest::WriteHeightmap(file("ramp.bmp"), 32, pixel));
  // A ramp of 100 entries with indices past it (up to 150): the index, as
  // before; and the whole ramp reversed (entry i grey 255 - i): the grey.
  std::vector<uint8_t> bytes = ReadBytes(file("ramp.bmp"));
  StoreU32(&bytes[46], 100);
  testsupport::WriteBytes(file("short.bmp"), bytes);
  bytes = ReadBytes(file("ramp.bmp"));
  for (int i = 0; i < 256; ++i) bytes[54 + i * 4] = bytes[55 + i * 4] = bytes[56 + i * 4] = uint8_t(255 - i);
  testsupport::WriteBytes(file("reversed.bmp"), bytes);

  // The creation as it was: the BMP's indices, transformed, pruned, written.
  auto before = [&](const std::string& bmp, double scale) {
    HeightGrid grid;
    EXPECT_EQ(LoadHeightmapBmp(grid, file(bmp), 1.0, SilentMessages()), "");
    WtdHeader header;
    header.size = grid.size();
    WaveletTree tree = ForwardTransform(grid, HighestBit(header.size), 2.0, 2);
    header.base = int32_t(std::trunc(2.0 * double(grid.get(0, 0)) + 0.5));
    header.originX = 0;
    header.originY = 0;
    header.extent = 100;
    header.heightQuant = float(2.0 / scale);
    EXPECT_TRUE(WriteWtdFile(file("before.wtd"), header, tree));
    return ReadBytes(file("before.wtd"));
  };
  const struct {
    const char* bmp;
    const char* scale;
    bool same;
  } cases[] = {{"ramp.bmp", "1", true},   {"ramp.bmp", "0.3", true}, {"pil.bmp", "2.5", true},
               {"short.bmp", "1", true}, {"reversed.bmp", "1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bmp) + " scale " + c.scale);
    auto r = Create("now.wtd", c.bmp, c.scale);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadBytes(file("now.wtd")) == before(c.bmp, std::atof(c.scale)), c.same);
  }
  // The reversed palette: heights 255 - index, within the pruning's grey.
  uint32_t side = 0;
  const std::vector<float> heights = Heights("now.wtd", side);
  ASSERT_EQ(side, 32u);
  float worst = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) worst = std::max(worst, std::fabs(heights[size_t(y) * 32 + x] - float(255 - pixel(x, y))));
  EXPECT_LE(worst, 1.5f);
}

// ImageMagick's gradients in the forms it writes them (a paletted BMP whose
// palette holds the grey levels it uses, in no order; RLE8; a 16-bit grey
// PNG; a paletted PNG): the terrain rises to the grey levels the picture
// shows, 255 at the top, not to its indices.
TEST_F(TerrainPictures, ImageMagickGradientsGiveTheirGreyLevelsNotTheirIndices) {
  REQUIRE_PEER(testsupport::kSystemPython);
  REQUIRE_PEER("/usr/bin/convert");
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* format;  // as PIL names it, with its mode
  } cases[] = {
      {"plain.bmp", {"-type", "Palette", "-compress", "none", "bmp3:"}, "BMP P"},
      {"rle8.bmp", {"-type", "Palette", "-compress", "RLE", "bmp3:"}, "BMP P"},
      {"grey.png", {""}, "PNG I"},
      {"pal.png", {"png8:"}, "PNG P"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {"/usr/bin/convert", "-size", "64x64", "gradient:white-black"};
    argv.insert(argv.end(), c.options.begin(), c.options.end() - 1);
    argv.push_back(c.options.back() + file(c.name));
    auto made = testsupport::Run(argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The grey levels as PIL shows them (8 bits: a 16-bit sample's high byte
    // is not its rounded level, so 16-bit ones are given as v / 257), and
    // whether the palette is the grey ramp.
    auto read = testsupport::Run(
        {testsupport::kSystemPython, "-c",
         "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
         "g = [v / 257 for v in im.getdata()] if im.mode == 'I' else list(im.convert('L').getdata())\n"
         "open(sys.argv[1] + '.grey', 'w').write(' '.join('%.4f' % v for v in g))\n"
         "p = im.getpalette() if im.mode == 'P' else None\n"
         "ramp = p is not None and all(p[3 * i:3 * i + 3] == [i, i, i] for i in range(len(p) // 3))\n"
         "print(im.format, im.mode, 'ramp' if ramp else 'no ramp')\n",
         file(c.name)});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, std::string(c.format) + " no ramp\n");
    std::istringstream greys(testsupport::ReadText(file(std::string(c.name) + ".grey")));
    std::vector<double> top;
    for (double v; greys >> v;) top.push_back(v);
    ASSERT_EQ(top.size(), 64u * 64u);

    auto r = Create("g.wtd", c.name);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    uint32_t side = 0;
    const std::vector<float> heights = Heights("g.wtd", side);
    ASSERT_EQ(side, 64u);
    double worst = 0, highest = 0;
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) {
        const double h = heights[size_t(y) * 64 + x];
        worst = std::max(worst, std::fabs(h - top[size_t(63 - y) * 64 + x]));
        highest = std::max(highest, h);
      }
    EXPECT_LE(worst, 2.0);
    EXPECT_GE(highest, 254.0);
    std::printf("%s: highest point %.2f, largest difference from the grey levels %.3f\n", c.name, highest, worst);
  }
}

// A 16-bit heightmap (PIL's, and ImageMagick's radial gradient) makes a
// terrain closer to it than its reduction to 8 bits makes: the grid holds
// the samples, the quantum is 2 x 257 / S.
TEST_F(TerrainPictures, SixteenBitHeightmapsComeCloserToTheSourceThanTheirEightBitReduction) {
  REQUIRE_PEER(testsupport::kSystemPython);
  REQUIRE_PEER("/usr/bin/convert");
  Python(R"(
import math, subprocess, sys
from PIL import Image
d = sys.argv[1]
N = 256
v = [int(32768 + 30000 * math.sin(x / 40.0) * math.cos(y / 50.0) + 150 * math.sin(x / 3.0 + y / 5.0))
     for y in range(N) for x in range(N)]
im = Image.new('I;16', (N, N))
im.putdata(v)
im.save(d + '/pil16.png')
subprocess.run(['/usr/bin/convert', '-size', '256x256', 'radial-gradient:white-black', '-depth', '16',
                d + '/magick16.png'], check=True)
for name in ('pil16', 'magick16'):
    src = Image.open(d + '/' + name + '.png')
    samples = list(src.getdata())
    open(d + '/' + name + '.samples', 'w').write(' '.join(str(s) for s in samples))
    # The 8-bit reduction: each sample to its nearest grey level.
    eight = Image.new('L', (N, N))
    eight.putdata([int(s / 257 + 0.5) for s in samples])
    eight.save(d + '/' + name + '-8.png')
)");
  for (const char* name : {"pil16", "magick16"}) {
    std::istringstream text(testsupport::ReadText(file(std::string(name) + ".samples")));
    std::vector<double> source;  // grey levels, top row first
    for (double v; text >> v;) source.push_back(v / 257);
    ASSERT_EQ(source.size(), 256u * 256u);
    for (const char* scale : {"1", "0.25"}) {
      SCOPED_TRACE(std::string(name) + " scale " + scale);
      const double s = std::atof(scale);
      double error[2] = {0, 0}, worst[2] = {0, 0};
      for (int bits = 0; bits < 2; ++bits) {
        const std::string picture = std::string(name) + (bits == 0 ? ".png" : "-8.png");
        auto r = Create("t.wtd", picture, scale);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        WtdHeader header;
        WaveletTree tree;
        ASSERT_TRUE(ReadWtdFile(file("t.wtd"), &header, tree));
        EXPECT_EQ(header.heightQuant, float((bits == 0 ? 2.0 * 257 : 2.0) / s));
        uint32_t side = 0;
        const std::vector<float> heights = Heights("t.wtd", side);
        ASSERT_EQ(side, 256u);
        for (uint32_t y = 0; y < 256; ++y)
          for (uint32_t x = 0; x < 256; ++x) {
            const double d = heights[size_t(y) * 256 + x] / s - source[size_t(255 - y) * 256 + x];
            error[bits] += d * d;
            worst[bits] = std::max(worst[bits], std::fabs(d));
          }
        error[bits] = std::sqrt(error[bits] / (256 * 256));
      }
      EXPECT_LT(error[0], error[1] / 2);
      EXPECT_LT(worst[0], worst[1]);
      std::printf("%s, scale %s: RMS difference from the source %.4f grey levels from 16 bits, %.4f from 8; "
                  "largest %.4f and %.4f\n",
                  name, scale, error[0], error[1], worst[0], worst[1]);
    }
  }
}

// `terrain export OUT.png`: a 16-bit grey PNG of the pixels the BMP export
// draws (trunc(h x 65535 / H) beside trunc(h x 255 / H)), beside the same
// text; made into a terrain again with the text's height per grey, it gives
// the terrain back.
TEST_F(TerrainPictures, PngExportHoldsTheBmpExportsPixelsInSixteenBits) {
  REQUIRE_PEER(testsupport::kSystemPython);
  Python(R"(
import math, sys
from PIL import Image
d = sys.argv[1]
im = Image.new('I;16', (128, 128))
im.putdata([int(30000 + 25000 * math.exp(-((x - 50) ** 2 + (y - 70) ** 2) / 900.0) + 40 * (x % 7))
            for y in range(128) for x in range(128)])
im.save(d + '/hill.png')
)");
  ASSERT_EQ(Create("hill.wtd", "hill.png", "0.5").exitCode, 0);
  for (const char* levels : {"-100", "5"}) {
    SCOPED_TRACE(levels);
    auto r = RunVmtool({"terrain", "export", file("hill.wtd"), file("out.bmp"), "--levels", levels});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunVmtool({"terrain", "export", file("hill.wtd"), file("out.PNG"), "--levels", levels});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testsupport::ReadText(file("out.PNG.txt")), testsupport::ReadText(file("out.txt")));
    auto compared = testsupport::Run(
        {testsupport::kSystemPython, "-c",
         "import sys\nfrom PIL import Image\na, b = Image.open(sys.argv[1]), Image.open(sys.argv[2])\n"
         "c = open(sys.argv[2], 'rb').read()[24:26]\n"
         "assert b.format == 'PNG' and c == bytes([16, 0]) and a.size == b.size, (b.format, c, a.size, b.size)\n"
         "d = [p - q * 255 // 65535 for p, q in zip(a.getdata(), b.getdata())]\n"
         "print(a.size[0], max(b.getdata()), min(d), max(d), sum(1 for v in d if v))\n",
         file("out.bmp"), file("out.PNG")});
    ASSERT_EQ(compared.exitCode, 0) << compared.err;
    std::istringstream figures(compared.out);
    int side = 0, highest = 0, least = -1, most = -1, off = -1;
    figures >> side >> highest >> least >> most >> off;
    EXPECT_EQ(side, std::string(levels) == "5" ? 32 : 128);
    EXPECT_EQ(highest, 65535);
    // The BMP pixel is the PNG sample in 255ths, or one more where the
    // product in 65535ths was truncated just under a boundary of 255ths.
    EXPECT_EQ(least, 0) << compared.out;
    EXPECT_LE(most, 1) << compared.out;
    EXPECT_LE(off, side * side / 100) << compared.out;
  }

  // Made again from the PNG with the text's height of one grey level.
  ASSERT_EQ(RunVmtool({"terrain", "export", file("hill.wtd"), file("full.png")}).exitCode, 0);
  std::istringstream text(testsupport::ReadText(file("full.png.txt")));
  std::string x, y, extent, perGrey;
  text >> x >> y >> extent >> perGrey;
  ASSERT_EQ(Create("again.wtd", "full.png", perGrey.c_str()).exitCode, 0);
  uint32_t side = 0, againSide = 0;
  const std::vector<float> first = Heights("hill.wtd", side), again = Heights("again.wtd", againSide);
  ASSERT_EQ(side, 128u);
  ASSERT_EQ(againSide, 128u);
  double worst = 0;
  for (size_t i = 0; i < first.size(); ++i) worst = std::max(worst, std::fabs(double(first[i]) - again[i]));
  // Within a unit of the export (H / 65535) and the pruning (a unit), in
  // world heights: H is about 55000 / 257 x 0.5.
  EXPECT_LE(worst, 0.01) << worst;
  std::printf("terrain exported as a 16-bit PNG and made again: largest difference %.5f (world units)\n", worst);
}

// Damaged and unusable heightmaps of each kind are refused naming the file
// and the problem, and the output stays as it was.
TEST_F(TerrainPictures, DamagedHeightmapsAreRefusedNamingTheFileAndTheProblem) {
  REQUIRE_PEER(testsupport::kSystemPython);
  REQUIRE_PEER("/usr/bin/convert");
  Python(R"(
import subprocess, sys
from PIL import Image
d = sys.argv[1]
src = Image.new('RGB', (64, 64))
src.putdata([(x * 4, y * 4, 100) for y in range(64) for x in range(64)])
src.save(d + '/a.png')
src.save(d + '/a.jpg')
src.save(d + '/a.tga', compression='tga_rle')
src.resize((64, 32)).save(d + '/wide.png')
src.resize((48, 48)).save(d + '/odd.jpg')
Image.new('I;16', (64, 64), 300).save(d + '/a16.png')
subprocess.run(['/usr/bin/convert', d + '/a.png', '-colors', '200', '-compress', 'RLE', 'bmp3:' + d + '/a.bmp'],
               check=True)
)");
  auto cut = [&](const char* name, double keep) {
    std::vector<uint8_t> bytes = ReadBytes(file(name));
    bytes.resize(size_t(double(bytes.size()) * keep));
    testsupport::WriteBytes(file(std::string("cut-") + name), bytes);
    return std::string("cut-") + name;
  };
  testsupport::WriteText(file("notes.txt"), "not a picture at all\n");
  testsupport::WriteBytes(file("keep.wtd"), {7, 7, 7});
  const struct {
    std::string picture;
    const char* problem;
  } cases[] = {
      {cut("a.png", 0.6), "damaged PNG"},
      {cut("a16.png", 0.5), "damaged PNG"},
      {cut("a.jpg", 0.6), "damaged JPEG"},
      {cut("a.tga", 0.5), "TGA run-length data"},
      {cut("a.bmp", 0.5), "compressed pixel data ends"},
      {"notes.txt", "not a picture this program reads"},
      {"wide.png", "Bitmap width and height don't match."},
      {"odd.jpg", "Bitmap width is not a power of two."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    auto r = Create("keep.wtd", c.picture);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(file(c.picture) + ": Cannot load heightmap: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(file("keep.wtd")), (std::vector<uint8_t>{7, 7, 7}));
  }
  // A scale whose 2 x 257 / S a float cannot hold, though 2 / S it can: the
  // 16-bit heightmap is refused, the 8-bit one taken.
  auto r = Create("keep.wtd", "a16.png", "1e-36");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("a 16-bit heightmap needs a height scale of at least 1.51051e-36"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadBytes(file("keep.wtd")), (std::vector<uint8_t>{7, 7, 7}));
  EXPECT_EQ(Create("keep.wtd", "a.png", "1e-36").exitCode, 0);
}

}  // namespace
