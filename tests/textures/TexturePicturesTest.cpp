// The PID picture and the page picture.
#include "TestSupport.h"
#include "core/Messages.h"
#include "TexTestSupport.h"
#include "core/Bitmap.h"
#include "core/FileIO.h"
#include "core/Platform.h"
#include "textures/TextureOperations.h"

using testsupport::FileTest;
using testsupport::ReadBytes;
using testsupport::RunVmtool;
using testsupport::WriteBytes;
using textest::EntryWords;
using textest::PidBytes;

namespace {

// Draws pictures from PID entries and from a texture page, then reads the written files back and
// checks their pixels, palettes and headers. Draw takes a PID built in memory through
// WritePidPicture and returns the result as a Picture, whose At turns the stored bottom-up rows
// into top-down coordinates. The tests for a bad PID and for PNG output also run vmtool, to pin
// its exit codes and error texts. The page picture is written to the folder named by the global
// StartDirectory, so its test points that at the test folder.
struct Picture {
  BmpInfo info;
  std::vector<uint8_t> rows;  // as stored: bottom row first, padded
  std::vector<uint8_t> palette;
  // Pixel (x, y) with y = 0 the top row.
  uint8_t At(int x, int y) const {
    // The last stored row is the top one: with height 32, y = 0 reads stored row 31 and y = 31
    // reads stored row 0. Rows are stepped by the padded width, and x must stay below info.width
    // or it reads padding or the next row.
    return rows[size_t(info.height - 1 - y) * size_t(BmpPaddedWidth(info.width)) + size_t(x)];
  }
};

class PictureTest : public FileTest {
 protected:
  // Writes p.pid and p.bmp in the test folder, so a second call in one test replaces the first
  // call's files.
  Picture Draw(const PidBytes& pid) {
    MessageRecorder said;
    WriteBytes(file("p.pid"), pid.Build());
    said.Clear();
    Status written = WritePidPicture(file("p.bmp"), file("p.pid"), said);
    EXPECT_EQ(said.Text(MessageChannel::kOutput), "Writing PID picture \"" + file("p.bmp") + "\"\n");
    EXPECT_TRUE(written);
    Picture picture;
    auto bytes = ReadBytes(file("p.bmp"));
    // 1078 is 14 + 40 bytes of headers plus 256 palette colours of 4 bytes. Width and height sit
    // at offsets 18 and 22. On this path rows and palette stay empty, so a test must check the
    // height before it calls At.
    if (bytes.size() >= 1078 && LoadU32(&bytes[22]) == 0) {  // no rows: the header alone
      picture.info.width = int32_t(LoadU32(&bytes[18]));
      picture.info.height = 0;
      picture.info.paletteCount = int32_t(LoadU32(&bytes[50]));
      return picture;
    }
    EXPECT_TRUE(ReadBmp8(file("p.bmp"), picture.info, picture.rows, &picture.palette, SilentMessages()));
    return picture;
  }
};

TEST_F(PictureTest, HeightRoundsDown) {
  PidBytes empty;
  Picture p = Draw(empty);
  EXPECT_EQ(p.info.width, 128);
  EXPECT_EQ(p.info.height, 0);
  auto bytes = ReadBytes(file("p.bmp"));
  ASSERT_EQ(bytes.size(), 1078u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  // The six words at offsets 2 to 22: file size, reserved, offset of the pixels, size of the info
  // header, width and height. With no rows, the file size equals the pixel offset.
  const uint32_t header[] = {1078, 0, 1078, 40, 128, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(LoadU32(&bytes[2 + 4 * size_t(i)]), header[i]) << i;
  EXPECT_EQ(LoadU16(&bytes[26]), 1);
  EXPECT_EQ(LoadU16(&bytes[28]), 8);
  EXPECT_EQ(LoadU32(&bytes[34]), 0u);
  EXPECT_EQ(LoadU32(&bytes[50]), 256u);
  PidBytes small;
  // One picture row stands for 4096 bytes, eight lines of 512. The entry's last line starts at 7 *
  // 512 = 3584 and is 8 bytes long, so it ends at 3592, short of one whole row.
  small.entries = {EntryWords(0, 8, 8, 1)};  // ends at 3592
  EXPECT_EQ(Draw(small).info.height, 0);
}

TEST_F(PictureTest, TwoFullPagesFillTheFirstPairsColumns) {
  PidBytes pid;
  // Both images are 256 lines high on a 512-byte line, so the second, at offset 256, lies to the
  // right of the first. Together they end at 512 * 256 = 131072 bytes, which is 32 picture rows of
  // 4096.
  pid.entries = {EntryWords(0, 256, 256, 1), EntryWords(256, 256, 256, 2),
                 {56, 0, 123, 2, 123, 0, 0, 0, 0, 0, 0, 0, 12345, 0}};  // the marker is not drawn
  Picture p = Draw(pid);
  ASSERT_EQ(p.info.width, 128);
  ASSERT_EQ(p.info.height, 32);
  ASSERT_EQ(p.info.paletteCount, 256);
  // The exact shade is left open; only the range 1 to 126, used for 8-bit entries, is required. A
  // column covers 8 bytes here, so each image is 256 / 8 = 32 columns wide.
  const uint8_t a = p.At(0, 0), b = p.At(32, 0);
  EXPECT_GE(a, 1);
  EXPECT_LE(a, 126);
  EXPECT_GE(b, 1);
  EXPECT_LE(b, 126);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 128; ++x) ASSERT_EQ(p.At(x, y), x < 32 ? a : x < 64 ? b : 0) << x << "," << y;
}

TEST_F(PictureTest, SixteenBitEntriesAndPaletteRanges) {
  PidBytes pid;
  // In 16-bit texels a line is 1024 bytes, a column 16 bytes and a row four lines. So 0x10000 /
  // 4096 gives row 16, 64 / 16 gives column 4, and 16 x 16 texels cover 2 columns and 4 rows.
  pid.entries = {EntryWords(0x10000 + 64, 16, 16, 1, 0xFFFFFFFF, 0, 0, 16),  // x0 = 4, rows 16..19
                 EntryWords(0x20000 - 7 * 512 - 8, 8, 8, 2)};               // ends at 131072: (63, 31)
  Picture p = Draw(pid);
  ASSERT_EQ(p.info.height, 32);
  const uint8_t c = p.At(4, 16);
  EXPECT_GE(c, 128);
  EXPECT_LE(c, 254);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 128; ++x) {
      bool sixteen = (x == 4 || x == 5) && y >= 16 && y < 20;
      if (sixteen) {
        EXPECT_EQ(p.At(x, y), c) << x << "," << y;
      } else if (!(x == 63 && y == 31)) {
        EXPECT_EQ(p.At(x, y), 0) << x << "," << y;
      }
    }
  EXPECT_GE(p.At(63, 31), 1);
  EXPECT_LE(p.At(63, 31), 126);
  // BMP palettes store blue, green, red and a reserved zero, so k = 0 is blue. Indices 1 to 126
  // must lean to cyan and 128 to 254 to yellow, which tells the two depths apart by eye; 0, 127
  // and 255 are black.
  auto colour = [&](int i, int k) { return int(p.palette[size_t(4 * i + k)]); };
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(colour(0, k), 0);
    EXPECT_EQ(colour(127, k), 0);
    EXPECT_EQ(colour(255, k), 0);
  }
  for (int i = 1; i <= 126; ++i) {
    EXPECT_GE(colour(i, 0), 100);
    EXPECT_GE(colour(i, 1), 100);
    EXPECT_LE(colour(i, 2), 155);
    EXPECT_EQ(colour(i, 3), 0);
  }
  for (int i = 128; i <= 254; ++i) {
    EXPECT_LE(colour(i, 0), 155);
    EXPECT_GE(colour(i, 1), 100);
    EXPECT_GE(colour(i, 2), 100);
    EXPECT_EQ(colour(i, 3), 0);
  }
}

TEST_F(PictureTest, BadPidWritesNoPicture) {
  MessageRecorder said;
  WriteBytes(file("bad.pid"), {1, 2, 3});
  said.Clear();
  EXPECT_FALSE(WritePidPicture(file("p.bmp"), file("bad.pid"), said));
  // The "Writing" line must not appear, so the PID has to be read and accepted before the picture
  // is announced.
  EXPECT_EQ(said.Text(MessageChannel::kOutput), "");
  auto r = RunVmtool({"tex", "picture", file("bad.pid"), file("p.bmp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(file("bad.pid")), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(file("p.bmp")));
}

// A picture named ".png" is a PNG (its pixels: TexturePng.*); a build
// without libpng refuses it naming the library and writes nothing.
TEST_F(PictureTest, PngPictureNeedsLibpng) {
  PidBytes pid;
  pid.entries = {EntryWords(0, 256, 256, 1)};
  WriteBytes(file("p.pid"), pid.Build());
  auto r = RunVmtool({"tex", "picture", file("p.pid"), file("p.png")});
  if (VM_IMAGES_BUILT) {
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> png = ReadBytes(file("p.png"));
    ASSERT_GE(png.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 4), (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
  } else {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(file("p.png") + ": PNG pictures need libpng, which this build lacks"), std::string::npos)
        << r.err;
    EXPECT_FALSE(FileExists(file("p.png")));
  }
}

TEST_F(PictureTest, PagePictureGoesIntoTheStartFolder) {
  TexturePage page;
  uint32_t offset;
  // The page picture has one pixel for each 8 x 8 block, so 16 x 8 on an empty page marks two
  // pixels of the first row.
  ASSERT_TRUE(page.Allocate(16, 8, offset));
  const std::string saved = StartDirectory;
  // The folder is tried with and without a closing slash; both must lead to the same spage.bmp.
  // Removing the file first keeps the second pass from reading the first pass's picture.
  for (std::string folder : {dir.path(), dir.path() + "/"}) {
    StartDirectory = folder;
    std::remove(file("spage.bmp").c_str());
    ASSERT_TRUE(WritePagePicture(page, SilentMessages()));
    Picture p;
    ASSERT_TRUE(ReadBmp8(file("spage.bmp"), p.info, p.rows, &p.palette, SilentMessages())) << folder;
    EXPECT_EQ(p.info.width, 32);
    EXPECT_EQ(p.info.height, 32);
    // The grid's first row is written first: it is the picture's bottom row.
    for (int cx = 0; cx < 32; ++cx) EXPECT_EQ(p.rows[size_t(cx)], cx < 2 ? 1 : 0);
    // A width of 32 needs no padding, so index 32 starts the second stored row, which an image 8
    // lines high does not reach.
    EXPECT_EQ(p.rows[32], 0);
    EXPECT_EQ(p.palette[4 * 200], 200);
  }
  StartDirectory = saved;
}

}  // namespace
