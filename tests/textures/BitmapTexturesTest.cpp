// Adding 8-bit bitmaps as textures, masks, and the vmtool add / extract verbs,
// with PIL as the independent bitmap reader and writer.
#include <cstdio>
#include <cstdlib>

#include "TestSupport.h"
#include "core/Messages.h"
#include "TexTestSupport.h"
#include "core/Bitmap.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "sound/SoundId.h"
#include "textures/TextureOperations.h"

using testsupport::FileTest;
using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::RunVmtool;
using testsupport::WriteBytes;
using testsupport::WriteText;
using textest::Bmp8;
using textest::Palette;
using textest::Pattern;

namespace {

// Feeds bitmaps and other pictures into a texture pair, a directory file (.pid) and a pixel file
// (.swp), then reads them back and compares pixels, colours and transparency. The fixture starts
// each test with an empty pair in its own folder; a test adds either in process through the adder
// or by running vmtool, and both routes write the same two files, which are reopened for checking.
// Refused input must leave both files byte for byte as they were. A derived fixture generates
// pictures with PIL and ImageMagick and measures results by colour, so it does not depend on how
// indices were assigned.
class BitmapTest : public FileTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateEmptySwp(file("l.swp")));
    TextureDirectory empty;
    // 0x600000 is 6291456, the "available" figure that the list test below expects, so changing it
    // breaks that text.
    empty.available = 0x600000;
    ASSERT_TRUE(empty.Save(file("l.pid")));
  }
  // One adder serves each Adding call of a test, so it has to be usable again after Finish: the
  // width loop below opens and finishes it four times on the same pair.
  TextureAdder adder_;
  // Reads both files from disk again instead of asking the adder, so it sees only what Finish has
  // written; call it after Adding returns, not inside the callback. The checks are EXPECT because
  // gtest's ASSERT macros need a void function, so after a failure the image comes back as far as
  // it was filled.
  TextureImage Extract(uint32_t key) {
    TextureDirectory directory;
    EXPECT_TRUE(directory.Load(file("l.pid")));
    SwpFile swp;
    EXPECT_TRUE(swp.OpenRead(file("l.swp")));
    TextureImage image;
    EXPECT_TRUE(ExtractTexture(directory, key, swp, image));
    return image;
  }
  // Opens the adder, runs `add`, finishes.
  template <class F>
  void Adding(F add) {
    ASSERT_TRUE(adder_.Open(file("l.pid"), file("l.swp")));
    add();
    ASSERT_TRUE(adder_.Finish(""));
  }
};

TEST_F(BitmapTest, BottomRowBecomesRowZeroAndPaddingIsDropped) {
  // BMP rows are padded to a multiple of 4 bytes, so these widths cover each possible padding: 8
  // needs none, 6 needs 2 bytes, 5 needs 3 and 7 needs 1.
  for (int32_t width : {8, 6, 5, 7}) {
    const int32_t height = 3;
    auto rows = Pattern(uint32_t(width), height, uint32_t(width));  // as stored: bottom row first
    WriteBytes(file("b.bmp"), Bmp8(width, height, rows, Palette(16)));
    // Each width gets its own key, 0x105 to 0x108, because all four textures end up in the same
    // pair.
    const uint32_t key = 0x100 + uint32_t(width);
    Adding([&] { EXPECT_TRUE(Succeeded(AddBitmapFile(adder_, file("b.bmp"), key, true, false, true, SilentMessages()).status())); });
    TextureImage image = Extract(key);
    EXPECT_EQ(image.width, uint32_t(width));
    EXPECT_EQ(image.height, uint32_t(height));
    // No flip takes place: a BMP stores its bottom row first and the texture keeps that order, so
    // row 0 of the texture is the bottom of the picture. A padding byte left in would shift the
    // rows after it and make the vector too long.
    EXPECT_EQ(image.pixels, rows) << width;
    EXPECT_EQ(image.colours, Palette(16));
    EXPECT_TRUE(image.transparency);
  }
}

TEST_F(BitmapTest, BitmapsThatAreNotEightBitAreRefused) {
  WriteBytes(file("b24.bmp"), Bmp8(4, 4, Pattern(4, 4), Palette(2), 24));
  WriteText(file("not.bmp"), "PNG, not a bitmap at all");
  // Three different failures: a bitmap of the wrong depth, a file that is no bitmap, and a file
  // that does not exist. The reason must come back in the result, while the message sink stays
  // empty.
  for (const char* name : {"b24.bmp", "not.bmp", "missing.bmp"}) {
    MessageRecorder said;
    Adding([&] {
      said.Clear();
      const TextureResult added = AddBitmapFile(adder_, file(name), 1, false, false, false, said);
      EXPECT_FALSE(added) << name;
      const TextureResult masked = AddBitmapWithMask(adder_, file(name), "", 1, false, false, said);
      EXPECT_FALSE(masked) << name;
      // Neither goes through the 8-bit reader: nothing is said.
      EXPECT_EQ(said.All(), "") << name;
      EXPECT_FALSE(added.reason.message().empty()) << name;
      EXPECT_FALSE(masked.reason.message().empty()) << name;
    });
  }
}

TEST_F(BitmapTest, MaskPathsEmptyOrUnreadable) {
  MessageRecorder said;
  auto rows = Pattern(8, 8);
  WriteBytes(file("b.bmp"), Bmp8(8, 8, rows, Palette(256)));
  Adding([&] {
    // An empty mask path means no mask at all: the texture stays opaque and its pixels and colours
    // are untouched.
    EXPECT_TRUE(AddBitmapWithMask(adder_, file("b.bmp"), "", 1, false, false, SilentMessages()));
    said.Clear();
    // A mask path that cannot be read does not fail the add. The texture is marked transparent,
    // yet no texel is cut out and colour 0 is not replaced, so pixels and palette equal those of
    // the plain add. Only the transparency flag tells the two apart.
    EXPECT_TRUE(AddBitmapWithMask(adder_, file("b.bmp"), file("missing.bmp"), 2, false, false, said));
    EXPECT_EQ(said.All(), "");
  });
  TextureImage plain = Extract(1), masked = Extract(2);
  EXPECT_FALSE(plain.transparency);
  EXPECT_EQ(plain.pixels, rows);
  EXPECT_EQ(plain.colours, Palette(256));
  EXPECT_TRUE(masked.transparency);
  EXPECT_EQ(masked.pixels, rows);
  EXPECT_EQ(masked.colours, Palette(256));
}

TEST_F(BitmapTest, MaskMakesDarkAreasColourZero) {
  // Colours: 0 (10,10,10), 1 far, 2 nearest to colour 0, 3 as near as 2 (the first wins).
  std::vector<uint8_t> palette = {10, 10, 10, 0, 200, 200, 200, 0, 12, 10, 9, 0, 9, 12, 10, 0};
  // 8 x 2 bitmap; the mask is 4 x 4, sharing a 4 x 2 area.
  std::vector<uint8_t> rows = {0, 1, 2, 3, 0, 1, 2, 3,  //
                               3, 0, 1, 0, 2, 2, 0, 0};
  WriteBytes(file("b.bmp"), Bmp8(8, 2, rows, palette));
  // Mask colours 0 (black) and 2 (all components 127) count as dark. Colour 3 does not, since its
  // 200 exceeds 127 although its other components do not; one bright component is enough to keep a
  // texel.
  std::vector<uint8_t> maskPalette = {0, 0, 0, 0, 255, 255, 255, 0, 127, 127, 127, 0, 127, 200, 0, 0};
  // Only the first two mask rows overlap the bitmap. The zero rows after them would cut
  // everything, so they show that mask rows past the bitmap's height are ignored.
  std::vector<uint8_t> mask = {0, 1, 2, 3,  //
                               1, 0, 1, 1,  //
                               0, 0, 0, 0,  //
                               0, 0, 0, 0};
  WriteBytes(file("m.bmp"), Bmp8(4, 4, mask, maskPalette));
  Adding([&] { EXPECT_TRUE(AddBitmapWithMask(adder_, file("b.bmp"), file("m.bmp"), 9, false, false, SilentMessages())); });
  TextureImage image = Extract(9);
  EXPECT_TRUE(image.transparency);
  // Index 0 now means transparent, so texels that used colour 0 and are not cut move to colour 2.
  // In row 0, mask 0,1,2,3 over texels 0,1,2,3 gives 0,1,0,3: the first and third are cut. The
  // right half lies outside the mask, so nothing is cut there, but its 0 still becomes 2. In row 1
  // the texel at x = 1 is cut and the one at x = 3, a 0 under a light mask pixel, becomes 2.
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 1, 0, 3, 2, 1, 2, 3,  //
                                                3, 0, 1, 2, 2, 2, 2, 2}));
  // Entry 0 no longer has to show a picture colour, because no visible texel uses it, and is
  // overwritten with a fixed value. Entries 1 onwards must come through unchanged.
  EXPECT_EQ(std::vector<uint8_t>(image.colours.begin(), image.colours.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(image.colours.begin() + 4, image.colours.end()),
            std::vector<uint8_t>(palette.begin() + 4, palette.end()));
}

TEST_F(BitmapTest, TwoColourBitmapSubstitutesColourOne) {
  std::vector<uint8_t> palette = {1, 2, 3, 0, 9, 9, 9, 0};
  WriteBytes(file("b.bmp"), Bmp8(4, 1, {0, 1, 0, 1}, palette));
  // Mask index 5 lies beyond the mask's two colours: that texel stays.
  WriteBytes(file("m.bmp"), Bmp8(4, 1, {1, 1, 5, 0}, {0, 0, 0, 0, 255, 255, 255, 0}));
  Adding([&] { EXPECT_TRUE(AddBitmapWithMask(adder_, file("b.bmp"), file("m.bmp"), 3, false, false, SilentMessages())); });
  // With two colours, 1 is the only substitute for 0. Texels 0,1,0,1 under mask 1,1,5,0 become
  // 1,1,1,0: the third is not cut by the out-of-range index 5, so its 0 turns into 1, and only the
  // last is cut.
  EXPECT_EQ(Extract(3).pixels, (std::vector<uint8_t>{1, 1, 1, 0}));
}

// ---------------------------------------------------------------------------
// vmtool tex add / extract / key, with PIL on the other side

TEST_F(BitmapTest, PilBitmapAddedAndExtractedComesBackIdentical) {
  REQUIRE_PEER(testsupport::kSystemPython);
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "w, h = 64, 32\n"
      "img = Image.new('P', (w, h))\n"
      "img.putpalette([(i * 5) % 256 if k == 0 else (i * 11) % 256 if k == 1 else 255 - i"
      " for i in range(256) for k in range(3)])\n"
      "img.putdata([(x * 7 + y * 3) % 256 for y in range(h) for x in range(w)])\n"
      "img.save(sys.argv[1])\n";
  WriteText(file("make.py"), script);
  auto made = testsupport::Run({testsupport::kSystemPython, file("make.py"), file("pil.bmp")});
  ASSERT_EQ(made.exitCode, 0) << made.err;

  auto key = RunVmtool({"tex", "key", "rock", "rockbump", "--diffuse", "0.5"});
  ASSERT_EQ(key.exitCode, 0);
  const std::string hex = key.out.substr(0, 8);
  // The output is exactly eight hex digits and a newline, so the text can be passed straight to
  // the extract verb.
  EXPECT_EQ(key.out, hex + "\n");
  char expectedKey[16];
  // The key is computed here directly from the bit pattern of 0.5f and the two names, which pins
  // how the command line turns --diffuse into part of the key.
  std::snprintf(expectedKey, sizeof expectedKey, "%08x", NameValueId(FloatBits(0.5f), "rock", "rockbump"));
  EXPECT_EQ(hex, expectedKey);

  // No --key is given: add has to derive the same key from the name, bump and diffuse options as
  // the key verb did, or the extract below finds nothing under that hex value.
  auto r = RunVmtool({"tex", "add", file("l.pid"), file("l.swp"), file("pil.bmp"), "--name", "rock", "--bump",
                      "rockbump", "--diffuse", "0.5", "--mips", "--occludes"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = RunVmtool({"tex", "extract", file("l.pid"), file("l.swp"), hex, file("out.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // The comparison covers palette indices as well as colours: getdata on a mode P image returns
  // indices, so a reordered palette would fail even if the picture looked the same.
  const std::string compare =
      "import sys\n"
      "from PIL import Image\n"
      "a, b = Image.open(sys.argv[1]), Image.open(sys.argv[2])\n"
      "assert a.mode == b.mode == 'P', (a.mode, b.mode)\n"
      "assert a.size == b.size, (a.size, b.size)\n"
      "assert list(a.getdata()) == list(b.getdata())\n"
      "assert a.getpalette()[:768] == b.getpalette()[:768]\n"
      "print('same')\n";
  WriteText(file("compare.py"), compare);
  auto same = testsupport::Run({testsupport::kSystemPython, file("compare.py"), file("pil.bmp"), file("out.bmp")});
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(same.out, "same\n");

  auto list = RunVmtool({"tex", "list", file("l.pid")});
  ASSERT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.out.substr(0, list.out.find('\n')), "used 131072 available 6291456 palettes 1 entries 4");
  // The width and height columns are hexadecimal: 40 by 20 stands for the 64 by 32 picture.
  EXPECT_NE(list.out.find(" 600000  40  20 200  8        0  0  0  2000000  0        0 " + hex + "        0\n"),
            std::string::npos)
      << list.out;
}

TEST_F(BitmapTest, VmtoolAddRefusalsLeaveThePairAsItWas) {
  WriteBytes(file("b24.bmp"), Bmp8(4, 4, Pattern(4, 4), Palette(2), 24));
  WriteBytes(file("b.bmp"), Bmp8(4, 4, Pattern(4, 4), Palette(2)));
  // Taken before the first run and compared after each one. All cases share this pair, so a
  // partial write by one of them shows at once.
  const auto pid = ReadBytes(file("l.pid")), swp = ReadBytes(file("l.swp"));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"tex", "add", file("l.pid"), file("l.swp"), file("b24.bmp"), "--key", "12"}, 1},
      {{"tex", "add", file("l.pid"), file("l.swp"), file("missing.bmp"), "--key", "12"}, 1},
      {{"tex", "add", file("l.pid"), file("l.swp"), file("b.bmp"), "--key", "12", "--spz", file("none.spz")}, 1},
      {{"tex", "add", file("l.pid"), file("none.swp"), file("b.bmp"), "--key", "12"}, 1},
      {{"tex", "add", file("l.pid"), file("l.swp"), file("b.bmp")}, 2},
      {{"tex", "add", file("l.pid"), file("l.swp"), file("b.bmp"), "--key", "xyz"}, 2},
      {{"tex", "add", file("l.pid"), file("l.swp"), file("b.bmp"), "--key", "12", "--name", "n"}, 2},
  };
  for (const Case& c : cases) {
    auto r = RunVmtool(c.args);
    // Argument 4 is the picture path in each case, so the failure text tells which picture was
    // being added.
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[4] << " " << r.err;
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(ReadBytes(file("l.pid")), pid);
    EXPECT_EQ(ReadBytes(file("l.swp")), swp);
  }
  auto r = RunVmtool({"tex", "add", file("l.pid"), file("l.swp"), file("b24.bmp"), "--key", "12"});
  EXPECT_NE(r.err.find("b24.bmp"), std::string::npos) << r.err;
}

// --transparent beside --mask is accepted: the mask already makes the texture
// transparent; with an empty mask path --transparent still asks for it.
TEST_F(BitmapTest, VmtoolAddTakesTransparentBesideAMask) {
  auto rows = Pattern(8, 8);
  WriteBytes(file("b.bmp"), Bmp8(8, 8, rows, Palette(256)));
  // The mask covers the whole 8 by 8 bitmap and is black throughout, so a mask that is applied
  // leaves 64 zeros, while an ignored one leaves the original rows.
  std::vector<uint8_t> dark(8 * 8, 0);  // every mask pixel of colour 0, black
  WriteBytes(file("m.bmp"), Bmp8(8, 8, dark, {0, 0, 0, 0, 255, 255, 255, 0}));
  struct Case {
    const char* key;
    std::vector<std::string> extra;
    bool transparent;
    bool allColourZero;
  } cases[] = {
      {"00000001", {"--mask", file("m.bmp"), "--transparent"}, true, true},
      {"00000002", {"--mask", file("m.bmp")}, true, true},
      {"00000003", {"--mask", "", "--transparent"}, true, false},
      {"00000004", {"--mask", ""}, false, false},
  };
  // All four textures are added before any is extracted, so the second loop also shows that later
  // adds leave the earlier textures intact.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"tex", "add", file("l.pid"), file("l.swp"), file("b.bmp"), "--key", c.key};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = RunVmtool(args);
    ASSERT_EQ(r.exitCode, 0) << c.key << " " << r.err;
  }
  for (const Case& c : cases) {
    uint32_t key = 0;
    ASSERT_TRUE(sscanf(c.key, "%x", &key) == 1);
    TextureImage image = Extract(key);
    EXPECT_EQ(image.transparency, c.transparent) << c.key;
    if (c.allColourZero) {
      EXPECT_EQ(image.pixels, std::vector<uint8_t>(64, 0)) << c.key;
    } else {
      EXPECT_EQ(image.pixels, rows) << c.key;
    }
  }
}

TEST_F(BitmapTest, VmtoolListCheckAndExtractErrors) {
  auto r = RunVmtool({"tex", "check", file("l.pid")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  // Four bytes that do not load as a directory. Both verbs must fail and name the file.
  WriteBytes(file("bad.pid"), {0x31, 1, 0, 0});
  for (const char* verb : {"check", "list"}) {
    r = RunVmtool({"tex", verb, file("bad.pid")});
    EXPECT_EQ(r.exitCode, 1) << verb;
    EXPECT_NE(r.err.find(file("bad.pid")), std::string::npos) << r.err;
  }
  // The pair is valid but empty, so the key is not found. The 0x prefix is accepted, the message
  // repeats the key, and no output file is left behind.
  r = RunVmtool({"tex", "extract", file("l.pid"), file("l.swp"), "0x1234abcd", file("o.bmp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("1234abcd"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(file("o.bmp")));
}

// Pictures of every kind go in through `tex add` (an 8-bit BMP through the
// bitmap reader as before, the others decoded and brought to 256 colours).
class PictureAddTest : public BitmapTest {
 protected:
  // PIL and ImageMagick write the pictures of kMakeScript into the folder.
  void MakePictures() {
    REQUIRE_PEER(testsupport::kSystemPython);
    REQUIRE_PEER("/usr/bin/convert");
    WriteText(file("make.py"), kMakeScript);
    auto made = testsupport::Run({testsupport::kSystemPython, file("make.py"), dir.path()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  // A fresh empty pair NAME.pid, NAME.swp.
  void FreshPair(const std::string& name) {
    WriteBytes(file(name + ".pid"), ReadBytes(file("l.pid")));
    WriteBytes(file(name + ".swp"), ReadBytes(file("l.swp")));
  }
  // Adds `picture` to a fresh pair named after it and extracts it again as
  // PICTURE.out.bmp.
  void AddAndExtract(const std::string& picture, std::vector<std::string> extra = {}) {
    FreshPair(picture);
    std::vector<std::string> args = {"tex", "add", file(picture + ".pid"), file(picture + ".swp"), file(picture),
                                     "--key", "00001234", "--mips"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = RunVmtool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = RunVmtool({"tex", "extract", file(picture + ".pid"), file(picture + ".swp"), "00001234",
                   file(picture + ".out.bmp")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // PIL's PSNR (dB) of B's colours against A's, 99 when equal.
  double Psnr(const std::string& a, const std::string& b) {
    WriteText(file("psnr.py"), kPsnrScript);
    auto r = testsupport::Run({testsupport::kSystemPython, file("psnr.py"), a, b});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return std::atof(r.out.c_str());
  }
  static const char* kMakeScript;
  static const char* kPsnrScript;
};

// The "few" pictures are the paletted picture as plain RGB, so they hold at most 256 colours and
// need no reduction. In "many", x * 2 and y * 2 differ for each pixel, giving 128 * 128 = 16384
// distinct colours. Twelve colours fit a 4-bit BMP. The two magick files are the yardstick for
// quantising, one made from the PNG and one from the JPEG. Alpha is either 0 or 200, on both sides
// of the halfway point.
const char* PictureAddTest::kMakeScript = R"(
import subprocess, sys
from PIL import Image
d = sys.argv[1] + '/'
w, h = 64, 32
pal = Image.new('P', (w, h))
pal.putpalette([(i * 5) % 256 if k == 0 else (i * 11) % 256 if k == 1 else 255 - i for i in range(256) for k in range(3)])
pal.putdata([(x * 7 + y * 3) % 256 for y in range(h) for x in range(w)])
pal.save(d + 'pal.bmp')
pal.save(d + 'pal.png')
few = pal.convert('RGB')
few.save(d + 'rgb.png')
few.save(d + 'rgb.tga', compression='tga_rle')
few.save(d + 'rgb.bmp')
subprocess.run(['/usr/bin/convert', d + 'pal.png', '-compress', 'RLE', 'bmp3:' + d + 'rle8.bmp'], check=True)
subprocess.run(['/usr/bin/convert', d + 'pal.png', '-colors', '12', '-compress', 'none', 'bmp3:' + d + 'four.bmp'],
               check=True)
many = Image.new('RGB', (128, 128))
many.putdata([(x * 2, y * 2, (x * y) % 256) for y in range(128) for x in range(128)])
many.save(d + 'many.png')
many.save(d + 'many.jpg', quality=95)
subprocess.run(['/usr/bin/convert', d + 'many.png', '-colors', '256', d + 'magick256.png'], check=True)
subprocess.run(['/usr/bin/convert', d + 'many.jpg', '-colors', '256', d + 'magickjpg.png'], check=True)
alpha = Image.new('RGBA', (32, 32))
alpha.putdata([(x * 8, y * 8, 100, 0 if (x + 2 * y) % 5 == 0 else 200) for y in range(32) for x in range(32)])
alpha.save(d + 'alpha.png')
)";

// Both images are converted to RGB first, so palette order plays no part. The result is 10 *
// log10(255 * 255 / e) with e the mean squared error per component: e = 65.025 gives 30 dB. Equal
// pictures have e = 0, which would divide by zero, hence the fixed 99.
const char* PictureAddTest::kPsnrScript = R"(
import math, sys
from PIL import Image
a, b = Image.open(sys.argv[1]).convert('RGB'), Image.open(sys.argv[2]).convert('RGB')
assert a.size == b.size, (a.size, b.size)
d = [(p - q) ** 2 for s, t in zip(a.getdata(), b.getdata()) for p, q in zip(s, t)]
e = sum(d) / len(d)
print(99 if e == 0 else 10 * math.log10(255 * 255 / e))
)";

TEST_F(PictureAddTest, VmtoolAddTakesPicturesOfEveryKindWithTheirOwnColours) {
  // Each picture shows the same 256 colours (four.bmp ImageMagick's 12):
  // the texture shows exactly the picture, ImageMagick's compressed and
  // 4-bit BMPs included.
  MakePictures();
  for (const char* picture : {"pal.bmp", "pal.png", "rgb.png", "rgb.tga", "rgb.bmp", "rle8.bmp", "four.bmp"}) {
    SCOPED_TRACE(picture);
    AddAndExtract(picture);
    // 99 is printed only for a zero error, so even one component off by one fails. Pictures that
    // already fit the palette must therefore not lose anything in quantising.
    EXPECT_EQ(Psnr(file(picture), file(std::string(picture) + ".out.bmp")), 99);
  }
}

TEST_F(PictureAddTest, APalettedPngAddsTheSameFilesAsItsEightBitBmp) {
  MakePictures();
  AddAndExtract("pal.bmp");
  AddAndExtract("pal.png");
  // Both pairs start as copies of the same empty pair and use the same key and options, so any
  // difference would come from the picture's format. Equality requires the PNG's palette order and
  // indices to be kept as they are.
  EXPECT_EQ(ReadBytes(file("pal.png.pid")), ReadBytes(file("pal.bmp.pid")));
  EXPECT_EQ(ReadBytes(file("pal.png.swp")), ReadBytes(file("pal.bmp.swp")));
  EXPECT_EQ(ReadBytes(file("pal.png.out.bmp")), ReadBytes(file("pal.bmp.out.bmp")));
}

TEST_F(PictureAddTest, ManyColoursAreQuantisedAsWellAsImageMagickDoes) {
  // 16384 colours: reduced to 256, dithered unless --no-dither, within
  // 1 dB of ImageMagick's own -colors 256 or better; the JPEG of the same
  // picture likewise.
  MakePictures();
  AddAndExtract("many.png");
  // The copy under another name gives the undithered version its own pair and output, so the
  // dithered one is still there to compare.
  WriteBytes(file("plain.png"), ReadBytes(file("many.png")));
  AddAndExtract("plain.png", {"--no-dither"});
  AddAndExtract("many.jpg");
  const double magick = Psnr(file("many.png"), file("magick256.png"));
  const double dithered = Psnr(file("many.png"), file("many.png.out.bmp"));
  const double plain = Psnr(file("many.png"), file("plain.png.out.bmp"));
  // The JPEG is measured against its own decoded pixels, not against many.png, so the loss of JPEG
  // compression is not counted as a quantising error.
  const double jpeg = Psnr(file("many.jpg"), file("many.jpg.out.bmp"));
  const double magickJpeg = Psnr(file("many.jpg"), file("magickjpg.png"));
  // One decibel below the yardstick is tolerated, which is about 26 percent more mean squared
  // error, as 10 to the power 0.1 is about 1.26.
  EXPECT_GT(dithered, magick - 1) << dithered << " against " << magick;
  EXPECT_GT(plain, magick - 1) << plain << " against " << magick;
  EXPECT_GT(jpeg, magickJpeg - 1) << jpeg << " against " << magickJpeg;
  std::printf("PSNR dithered %.2f, not dithered %.2f, ImageMagick %.2f; JPEG %.2f, ImageMagick %.2f\n", dithered,
              plain, magick, jpeg, magickJpeg);
  // Both versions could pass the quality limits with identical pixels; this shows that --no-dither
  // really changes the result.
  EXPECT_NE(ReadBytes(file("many.png.swp")), ReadBytes(file("plain.png.swp")));
  TextureDirectory directory;
  ASSERT_TRUE(directory.Load(file("many.png.pid")));
  ASSERT_EQ(directory.palettes.size(), 1u);
}

TEST_F(PictureAddTest, AlphaBelowHalfMakesColourZeroTransparent) {
  MakePictures();
  // No --transparent or --mask is passed, so the transparency checked below can come only from the
  // picture's alpha channel.
  AddAndExtract("alpha.png");
  TextureDirectory directory;
  ASSERT_TRUE(directory.Load(file("alpha.png.pid")));
  SwpFile swp;
  ASSERT_TRUE(swp.OpenRead(file("alpha.png.swp")));
  TextureImage image;
  ASSERT_TRUE(ExtractTexture(directory, 0x1234, swp, image));
  EXPECT_TRUE(image.transparency);
  // Guards the indexing below, which runs up to 32 * 32 - 1.
  ASSERT_EQ(image.pixels.size(), 32u * 32u);
  for (uint32_t y = 0; y < 32; ++y)  // texture row 0 is the picture's bottom row
    for (uint32_t x = 0; x < 32; ++x)
      EXPECT_EQ(image.pixels[(31 - y) * 32 + x] == 0, (x + 2 * y) % 5 == 0) << x << "," << y;
}

TEST_F(PictureAddTest, DamagedPicturesAreRefusedBeforeAnythingChanges) {
  MakePictures();
  const struct {
    const char* picture;
    size_t keep;  // bytes kept from the start
    const char* problem;
  } cases[] = {{"many.png", 900, "damaged PNG"},   {"many.jpg", 900, "damaged JPEG"},
               {"rgb.tga", 300, "TGA run-length data"}, {"rle8.bmp", 1500, "compressed pixel data"},
               {"rgb.bmp", 3000, "pixel data"},     {"rgb.bmp", 20, "bitmap header is incomplete"}};
  const auto pid = ReadBytes(file("l.pid")), swp = ReadBytes(file("l.swp"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    std::vector<uint8_t> bytes = ReadBytes(file(c.picture));
    // Without this, a picture that came out smaller than the cut would be padded with zeros by
    // resize instead of truncated.
    ASSERT_GT(bytes.size(), c.keep);
    bytes.resize(c.keep);
    // The name has no extension, so the format-specific messages expected below can come only from
    // recognising the content.
    WriteBytes(file("damaged"), bytes);
    auto r = RunVmtool({"tex", "add", file("l.pid"), file("l.swp"), file("damaged"), "--key", "00000012"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(file("damaged")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(file("l.pid")), pid);
    EXPECT_EQ(ReadBytes(file("l.swp")), swp);
  }
}

}  // namespace
