// Pictures written as PNG hold the pixels of the BMP written from the same
// rows and palette, as PIL reads both; 16-bit grey PNGs hold their samples;
// 16-bit grey PNGs decode to their samples when asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "TestSupport.h"
#include "core/Messages.h"
#include "core/Bitmap.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "images/ImageFile.h"

using testsupport::ReadBytes;

namespace {

class PictureWrite : public testsupport::FileTest {
};

std::vector<uint8_t> BmpPalette(uint32_t count, uint32_t seed) {
  std::vector<uint8_t> palette;
  for (uint32_t i = 0; i < count; ++i)
    palette.insert(palette.end(), {uint8_t(i * 7 + seed), uint8_t(i * 13), uint8_t(255 - i * 3), 0});
  return palette;
}

TEST_F(PictureWrite, APngHoldsThePixelsOfTheBmp) {
  REQUIRE_PEER(testsupport::kSystemPython);
  const struct {
    const char* name;  // the PNG's name: its ending in any case
    int32_t width, height;
    int32_t paletteCount;
    uint32_t indices;  // pixels use indices 0 ... indices - 1
  } cases[] = {
      {"odd.png", 37, 23, 200, 200},    // padded BMP rows
      {"one.PNG", 1, 1, 1, 1},          {"sixteen.Png", 16, 9, 16, 16},
      {"past.png", 8, 8, 5, 12},        // indices past the palette: black in both
      {"none.png", 3, 2, 0, 1},         {"full.png", 64, 64, 256, 256},
  };
  std::vector<std::string> pairs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpInfo info{c.width, c.height, c.paletteCount};
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) pixels.push_back(uint8_t((x * 5 + y * 3) % c.indices));
    const std::vector<uint8_t> palette = BmpPalette(uint32_t(c.paletteCount), 40);
    const std::string bmp = file(std::string(c.name) + ".bmp");
    ASSERT_TRUE(Succeeded(WritePicture8(bmp, info, pixels, palette, SilentMessages())));
    ASSERT_TRUE(Succeeded(WritePicture8(file(c.name), info, pixels, palette, SilentMessages())));
    EXPECT_EQ(ReadBytes(bmp).at(0), 'B');
    EXPECT_EQ(ReadBytes(file(c.name)).at(1), 'P');
    pairs.insert(pairs.end(), {bmp, file(c.name)});
  }
  auto r = testsupport::PilSamePixels(pairs);
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Band by band, over several bands (a megabyte each), in the order the BMP's
// rows are handed over.
TEST_F(PictureWrite, BandsGiveThePngTheRowsTheyGiveTheBmp) {
  REQUIRE_PEER(testsupport::kSystemPython);
  BmpInfo info{128, 20000, 256};
  const std::vector<uint8_t> palette = BmpPalette(256, 3);
  const BmpBandFill fill = [&](uint32_t first, uint32_t count, uint8_t* rows) {
    for (uint32_t r = 0; r < count; ++r)
      for (uint32_t x = 0; x < 128; ++x) rows[size_t(r) * 128 + x] = uint8_t((first + r) * 3 + x / 16);
  };
  ASSERT_TRUE(Succeeded(WritePicture8Bands(file("b.bmp"), info, palette, fill, SilentMessages())));
  ASSERT_TRUE(Succeeded(WritePicture8Bands(file("b.png"), info, palette, fill, SilentMessages())));
  auto r = testsupport::PilSamePixels({file("b.bmp"), file("b.png")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(PictureWrite, SixteenBitGreyPngsHoldTheirSamplesAndDecodeToThem) {
  REQUIRE_PEER(testsupport::kSystemPython);
  // 300 samples a row: a megabyte band is 1747 rows, so 4000 rows take three.
  const uint32_t width = 300, height = 4000;
  auto sample = [](uint32_t x, uint32_t y) { return uint16_t(x * 211 + y * 37); };  // y counts from the bottom
  SafeOutputFile held;
  ASSERT_TRUE(Succeeded(WriteGreyPng16Bands(file("g.png"), width, height, [&](uint32_t first, uint32_t count, uint16_t* rows) {
    for (uint32_t r = 0; r < count; ++r)
      for (uint32_t x = 0; x < width; ++x) rows[size_t(r) * width + x] = sample(x, first + r);
  }, &held)));
  // Left uncommitted: not in place until committed.
  EXPECT_FALSE(FileExists(file("g.png")));
  ASSERT_TRUE(CommitAll({&held}));

  auto r = testsupport::Run({testsupport::kSystemPython, "-c",
                             "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                             "b = open(sys.argv[1], 'rb').read()\n"
                             "print(b[24], b[25], im.mode in ('I', 'I;16'), im.size[0], im.size[1], im.getpixel((0, 0)), im.getpixel((299, 0)), "
                             "im.getpixel((5, 3999)), sum(im.getdata()) % 1000003)",
                             file("g.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  uint64_t sum = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) sum += sample(x, y);
  std::ostringstream expected;
  // The top row of the picture is the last row handed over.
  // 16 bits, grey (colour type 0).
  expected << "16 0 True 300 4000 " << sample(0, height - 1) << " " << sample(299, height - 1) << " " << sample(5, 0)
           << " " << sum % 1000003 << "\n";
  EXPECT_EQ(r.out, expected.str());

  // Decoded with its 16 bits kept, top row first; without, as before (8 bits).
  const std::vector<uint8_t> bytes = ReadBytes(file("g.png"));
  DecodedImage wide, narrow;
  ASSERT_TRUE(Succeeded(DecodeImage(file("g.png"), bytes.data(), bytes.size(), wide, true)));
  ASSERT_EQ(wide.grey16.size(), size_t(width) * height);
  EXPECT_TRUE(wide.pixels.empty());
  EXPECT_EQ(wide.grey16[0], sample(0, height - 1));
  EXPECT_EQ(wide.grey16[size_t(height - 1) * width + 7], sample(7, 0));
  ASSERT_TRUE(Succeeded(DecodeImage(file("g.png"), bytes.data(), bytes.size(), narrow)));
  EXPECT_TRUE(narrow.grey16.empty());
  ASSERT_EQ(narrow.pixels.size(), size_t(width) * height * 4);
  EXPECT_EQ(narrow.pixels[0], sample(0, height - 1) >> 8);
}

// Grey with alpha in 16 bits (ImageMagick's) gives its grey samples; colour
// in 16 bits is no grey and decodes as before.
TEST_F(PictureWrite, SixteenBitGreyWithAlphaKeepsItsGreyAndColourDoesNot) {
  REQUIRE_PEER(testsupport::kSystemPython);
  REQUIRE_PEER("/usr/bin/convert");
  auto made = testsupport::Run({testsupport::kSystemPython, "-c",
                                "import sys\nfrom PIL import Image\nim = Image.new('I;16', (5, 4))\n"
                                "im.putdata([x * 9001 + y * 11 for y in range(4) for x in range(5)])\n"
                                "im.save(sys.argv[1])\n",
                                file("g.png")});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ASSERT_EQ(testsupport::Run({"/usr/bin/convert", file("g.png"), "-alpha", "on", "-depth", "16",
                              "png64:" + file("rgba.png")}).exitCode, 0);
  ASSERT_EQ(testsupport::Run({"/usr/bin/convert", file("g.png"), "-alpha", "on", "-depth", "16",
                              "-define", "png:color-type=4", "-define", "png:bit-depth=16", file("ga.png")}).exitCode,
            0);
  auto kinds = testsupport::Run({testsupport::kSystemPython, "-c",
                                 "import sys\nfor f in sys.argv[1:]:\n    b = open(f, 'rb').read()\n"
                                 "    print(b[24], b[25])\n",
                                 file("ga.png"), file("rgba.png")});
  ASSERT_EQ(kinds.out, "16 4\n16 6\n");  // grey with alpha, RGBA; 16 bits each
  for (const char* name : {"g.png", "ga.png"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadBytes(file(name));
    DecodedImage image;
    ASSERT_TRUE(Succeeded(DecodeImage(file(name), bytes.data(), bytes.size(), image, true)));
    ASSERT_EQ(image.grey16.size(), 20u);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(image.grey16[y * 5 + x], x * 9001 + y * 11) << x << "," << y;
  }
  const std::vector<uint8_t> bytes = ReadBytes(file("rgba.png"));
  DecodedImage image;
  ASSERT_TRUE(Succeeded(DecodeImage(file("rgba.png"), bytes.data(), bytes.size(), image, true)));
  EXPECT_TRUE(image.grey16.empty());
  EXPECT_EQ(image.pixels.size(), 80u);
}

// A PNG that cannot be written is refused naming the file, and whatever was
// there stays.
TEST_F(PictureWrite, PngsThatCannotBeWrittenAreRefusedAndChangeNothing) {
  ASSERT_TRUE(std::filesystem::create_directory(file("folder.png")));
  testsupport::WriteBytes(file("keep.png"), {1, 2, 3});
  const std::vector<uint8_t> palette = BmpPalette(4, 0);
  const struct {
    const char* name;
    BmpInfo info;
    const char* problem;
  } cases[] = {
      {"keep.png", BmpInfo{4, 0, 4}, "a PNG cannot hold a picture of 4 x 0 pixels"},
      {"keep.png", BmpInfo{0, 3, 4}, "a PNG cannot hold a picture of 0 x 3 pixels"},
      {"keep.png", BmpInfo{2, 2, 300}, "palette count 300 is outside 0 to 256"},
      {"folder.png", BmpInfo{2, 2, 4}, "not a regular file"},
      {"missing/x.png", BmpInfo{2, 2, 4}, "missing/x.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = testsupport::FolderFiles(dir.path());
    const Status refused = WritePicture8(file(c.name), c.info, std::vector<uint8_t>(16, 1), palette, SilentMessages());
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.message().find(file(c.name)), std::string::npos) << refused.message();
    EXPECT_NE(refused.message().find(c.problem), std::string::npos) << refused.message();
    EXPECT_EQ(testsupport::FolderFiles(dir.path()), before);
  }
}

}  // namespace
