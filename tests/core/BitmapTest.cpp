/*
 * Tests the 8-bit bitmap reader and writers against exact bytes, damaged images, PIL and
 * ImageMagick, and then DecodeBmp on further kinds of bitmap. BmpImage and AnyBmp build files
 * field by field, so a single field can be made wrong. Row order matters throughout: the writers
 * take unpadded rows, bottom one first, and ReadBmp8 returns them in that order padded to four
 * bytes, while DecodeBmp returns unpadded rows, top one first. A refusal is checked twice, in the
 * returned Status and in the text said to a MessageRecorder.
 */
#include "core/Bitmap.h"
#include "core/Messages.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "TestSupport.h"
#include "core/Endian.h"
#include "core/Image.h"
#include "core/Status.h"

using testsupport::FileTest;

namespace {

// These two messages do not name the file; the other refusals print "ERROR!" followed by its name.
const char kNotBmp[] = "\nERROR! not a valid BMP file :P\n";
const char kNot8Bit[] = "\nERROR! Not an 8-bit paletted bitmap. :P \n";

// Unpadded rows, first row first.
std::vector<uint8_t> Pattern(int w, int h) {
  // Steps of 7 along a row and 13 between rows make neighbours differ, so shifted or swapped rows
  // show: (1, 0) is 8 and (0, 1) is 14. Values wrap at 256.
  std::vector<uint8_t> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) v.push_back(uint8_t(x * 7 + y * 13 + 1));
  return v;
}

// Entry i: blue i, green 255 - i, red 3i, 0.
std::vector<uint8_t> TestPalette(int count) {
  // The three colour bytes run differently, so a swapped order shows. Red wraps at 256: entry 100
  // is 100, 155, 44, 0.
  std::vector<uint8_t> p;
  for (int i = 0; i < count; ++i) {
    p.push_back(uint8_t(i));
    p.push_back(uint8_t(255 - i));
    p.push_back(uint8_t(i * 3));
    p.push_back(0);
  }
  return p;
}

// The stored form of unpadded rows: each padded with zeros to 4 bytes.
std::vector<uint8_t> Padded(const std::vector<uint8_t>& rows, int w, int h) {
  std::vector<uint8_t> out;
  // Rounds up to a multiple of four: 1 and 4 give 4, 5 gives 8.
  int padded = (w + 3) / 4 * 4;
  for (int y = 0; y < h; ++y) {
    out.insert(out.end(), rows.begin() + y * w, rows.begin() + (y + 1) * w);
    out.resize(out.size() + size_t(padded - w), 0);
  }
  return out;
}

// A bitmap image built field by field, for damaged and unusual files.
std::vector<uint8_t> BmpImage(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t used,
                              uint32_t important, size_t paletteEntries, size_t pixelBytes) {
  std::vector<uint8_t> out = {'B', 'M'};
  // 14 bytes of file header and 40 of information header come before the palette, so 16 entries
  // put the pixels at 118.
  uint32_t offset = uint32_t(54 + paletteEntries * 4);
  AppendU32(out, uint32_t(offset + pixelBytes));
  AppendU32(out, 0);
  AppendU32(out, offset);
  AppendU32(out, 40);
  // Negative sizes are stored as their two's complement bits, which is how a top-down height of -2
  // gets into the file.
  AppendU32(out, uint32_t(w));
  AppendU32(out, uint32_t(h));
  AppendU16(out, 1);
  AppendU16(out, bits);
  AppendU32(out, compression);
  AppendU32(out, uint32_t(pixelBytes));
  AppendU32(out, 2834);
  AppendU32(out, 2834);
  AppendU32(out, used);
  AppendU32(out, important);
  // Palette bytes count up by one and pixel bytes by five, so a test can tell from the values
  // which place was read.
  for (size_t i = 0; i < paletteEntries * 4; ++i) out.push_back(uint8_t(i));
  for (size_t i = 0; i < pixelBytes; ++i) out.push_back(uint8_t(i * 5));
  return out;
}

testsupport::RunResult Python(const std::string& script, const std::vector<std::string>& args) {
  // With -c the script itself takes sys.argv[0], so the arguments start at sys.argv[1].
  std::vector<std::string> argv = {testsupport::kSystemPython, "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::Run(argv);
}

class Bitmaps : public FileTest {};

}  // namespace

TEST_F(Bitmaps, WrittenLayoutIsExact) {
  BmpInfo info;
  info.width = 3;
  info.height = 2;
  info.paletteCount = 16;
  const std::vector<uint8_t> pixels = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(Succeeded(WriteBmp8(file("a.bmp"), info, pixels, TestPalette(16), SilentMessages())));
  std::vector<uint8_t> bytes = testsupport::ReadBytes(file("a.bmp"));
  // 54 bytes of headers, 1024 of palette and two rows of 3 pixels padded to 4.
  ASSERT_EQ(bytes.size(), 1086u);

  // Builds the same file by hand, field by field, so that a fault shared by the writer and the
  // reader cannot hide.
  std::vector<uint8_t> expected = {'B', 'M'};
  AppendU32(expected, 8 + 1078);
  AppendU32(expected, 0);
  AppendU32(expected, 1078);
  AppendU32(expected, 40);
  AppendU32(expected, 3);
  AppendU32(expected, 2);
  AppendU16(expected, 1);
  AppendU16(expected, 8);
  AppendU32(expected, 0);
  AppendU32(expected, 8);
  AppendU32(expected, 2834);
  AppendU32(expected, 2834);
  // The file has 256 colours in use whatever the caller asked for; the caller's count of 16 goes
  // into the important-colours field that follows.
  AppendU32(expected, 256);
  AppendU32(expected, 16);
  std::vector<uint8_t> palette = TestPalette(16);
  expected.insert(expected.end(), palette.begin(), palette.end());
  // The 16 entries end at byte 118, and zeros fill the rest of the 256-entry palette up to the
  // pixels.
  expected.resize(1078, 0);
  for (uint8_t b : {1, 2, 3, 0, 4, 5, 6, 0}) expected.push_back(b);
  EXPECT_EQ(bytes, expected);
}

TEST_F(Bitmaps, SizesAndPaddingRoundTrip) {
  struct Case {
    int w, h;
    size_t fileSize;
  };
  // Each file is 1078 bytes plus the padded rows. For 5 x 3 a row takes 8 bytes, so 1078 + 24 =
  // 1102.
  for (const Case& c : {Case{3, 2, 1086}, Case{4, 4, 1094}, Case{1, 1, 1082}, Case{5, 3, 1102},
                        Case{6, 1, 1086}, Case{7, 2, 1094}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    BmpInfo info;
    info.width = c.w;
    info.height = c.h;
    info.paletteCount = 200;
    std::vector<uint8_t> rows = Pattern(c.w, c.h);
    ASSERT_TRUE(WriteBmp8(file("r.bmp"), info, rows, TestPalette(200), SilentMessages()));
    EXPECT_EQ(testsupport::ReadBytes(file("r.bmp")).size(), c.fileSize);

    BmpInfo back;
    std::vector<uint8_t> pixels, palette;
    ASSERT_TRUE(Succeeded(ReadBmp8(file("r.bmp"), back, pixels, &palette, SilentMessages())));
    EXPECT_EQ(back.width, c.w);
    EXPECT_EQ(back.height, c.h);
    EXPECT_EQ(back.paletteCount, 200);
    // The reader keeps the padding, so the pixels it returns are not the rows that were written
    // unless the width is a multiple of four.
    EXPECT_EQ(pixels, Padded(rows, c.w, c.h));
    EXPECT_EQ(int(pixels.size()), BmpPaddedWidth(c.w) * c.h);
    // Only the 200 entries asked for come back, although the file holds 256.
    EXPECT_EQ(palette, TestPalette(200));
  }
}

TEST_F(Bitmaps, GreyBitmapsCarryTheGreyRamp) {
  BmpInfo info;
  info.width = 3;
  info.height = 2;
  info.paletteCount = 7;  // ignored: the grey palette is always 256 entries
  ASSERT_TRUE(WriteGreyBmp8(file("g.bmp"), info, {0, 128, 255, 1, 2, 3}, SilentMessages()));
  std::vector<uint8_t> bytes = testsupport::ReadBytes(file("g.bmp"));
  ASSERT_EQ(bytes.size(), 1086u);
  // Bytes 46 and 50 are the used and important colour counts; both say 256 in spite of the 7
  // above.
  EXPECT_EQ(LoadU32(&bytes[46]), 256u);
  EXPECT_EQ(LoadU32(&bytes[50]), 256u);
  BmpInfo back;
  std::vector<uint8_t> pixels, palette;
  ASSERT_TRUE(ReadBmp8(file("g.bmp"), back, pixels, &palette, SilentMessages()));
  EXPECT_EQ(back.paletteCount, 256);
  ASSERT_EQ(palette.size(), 1024u);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(palette[size_t(i) * 4], i);
    EXPECT_EQ(palette[size_t(i) * 4 + 1], i);
    EXPECT_EQ(palette[size_t(i) * 4 + 2], i);
    EXPECT_EQ(palette[size_t(i) * 4 + 3], 0);
  }
  // Each row of three gets one zero byte of padding.
  EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 128, 255, 0, 1, 2, 3, 0}));
}

TEST_F(Bitmaps, WithoutAPaletteRequestOnlyTheSizeAndPixelsAreFilled) {
  BmpInfo info;
  info.width = 2;
  info.height = 2;
  info.paletteCount = 4;
  ASSERT_TRUE(WriteBmp8(file("p.bmp"), info, {1, 2, 3, 4}, TestPalette(4), SilentMessages()));
  BmpInfo back;
  // A value the reader could not produce, so that any write to the field would show.
  back.paletteCount = -7;
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(ReadBmp8(file("p.bmp"), back, pixels, nullptr, SilentMessages()));
  EXPECT_EQ(back.width, 2);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.paletteCount, -7);
  EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 2, 0, 0, 3, 4, 0, 0}));
}

TEST_F(Bitmaps, PaletteCountComesFromTheColourFields) {
  struct Case {
    uint32_t used, important;
    int expected;
  };
  // The important-colours field wins if it is not zero, then the used-colours field, and with both
  // zero the count is 256. The result is capped at 256: 300 used gives 256, and 5 used with 1000
  // important also gives 256.
  for (const Case& c : {Case{300, 0, 256}, Case{0, 0, 256}, Case{16, 0, 16}, Case{256, 16, 16},
                        Case{0, 2, 2}, Case{5, 1000, 256}}) {
    SCOPED_TRACE(testing::Message() << c.used << " used, " << c.important << " important");
    testsupport::WriteBytes(file("c.bmp"), BmpImage(4, 2, 8, 0, c.used, c.important, 256, 8));
    BmpInfo info;
    std::vector<uint8_t> pixels, palette;
    ASSERT_TRUE(Succeeded(ReadBmp8(file("c.bmp"), info, pixels, &palette, SilentMessages())));
    EXPECT_EQ(info.paletteCount, c.expected);
    EXPECT_EQ(palette.size(), size_t(c.expected) * 4);
    // BmpImage numbers the palette bytes, so byte 5 holding 5 shows that the palette was read from
    // the right place.
    EXPECT_EQ(palette[5], 5);
  }
}

TEST_F(Bitmaps, RefusedFilesPrintTheirMessage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* printed;  // on standard output, exactly; nullptr: contains "ERROR!"
    const char* problem;  // in the recorded refusal
  };
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  // A 100 x 100 picture needs 10000 pixel bytes; dropping the last one makes the file short by the
  // least possible amount.
  std::vector<uint8_t> truncated = BmpImage(100, 100, 8, 0, 256, 0, 256, 10000);
  truncated.resize(truncated.size() - 1);
  // The sizes near the limit catch arithmetic in 32 bits: 0x40000000 squared is 2^60, and a width
  // of 2147483647 padded to four is 2147483648, one more than an int32_t holds. In the last case
  // the header promises 256 colours, but the file ends after three.
  const std::vector<Case> cases = {
      {"PNG file", png, kNotBmp, "not a valid BMP"},
      {"one byte", {'B'}, kNotBmp, "not a valid BMP"},
      {"24-bit", BmpImage(2, 2, 24, 0, 0, 0, 0, 16), kNot8Bit, "not an 8-bit"},
      {"4-bit", BmpImage(2, 2, 4, 0, 16, 0, 16, 8), kNot8Bit, "not an 8-bit"},
      {"header cut short", std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0}, nullptr, "incomplete"},
      {"pixel data cut short", truncated, nullptr, "the file holds"},
      {"size beyond the file", BmpImage(0x40000000, 0x40000000, 8, 0, 256, 0, 256, 4), nullptr, "the file holds"},
      {"widest width", BmpImage(INT32_MAX, 1, 8, 0, 256, 0, 256, 4), nullptr, "needs 2147483648 bytes"},
      {"top-down", BmpImage(4, -2, 8, 0, 256, 0, 256, 8), nullptr, "top-down"},
      {"zero width", BmpImage(0, 2, 8, 0, 256, 0, 256, 8), nullptr, "empty"},
      {"zero height", BmpImage(4, 0, 8, 0, 256, 0, 256, 8), nullptr, "empty"},
      {"negative width", BmpImage(-4, 2, 8, 0, 256, 0, 256, 8), nullptr, "empty"},
      {"RLE8 compressed", BmpImage(4, 2, 8, 1, 256, 0, 256, 8), nullptr, "compressed"},
      {"palette past the end", BmpImage(4, 2, 8, 0, 256, 0, 3, 0), nullptr, "palette"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpInfo info;
    // Filled beforehand, so the checks below show that a refusal empties both.
    std::vector<uint8_t> pixels = {9}, palette = {9};
    MessageRecorder said;
    // Parsed from memory first, where the name is only a label for the messages.
    const Status refused = ParseBmp8(c.image.data(), c.image.size(), "bad.bmp", info, pixels, &palette, said);
    const std::string printed = said.Text(MessageChannel::kOutput);
    EXPECT_EQ(said.Text(MessageChannel::kTrace), "");
    EXPECT_FALSE(refused);
    EXPECT_TRUE(pixels.empty());
    EXPECT_TRUE(palette.empty());
    if (c.printed) {
      EXPECT_EQ(printed, c.printed);
    } else {
      EXPECT_NE(printed.find("ERROR!"), std::string::npos) << printed;
      EXPECT_NE(printed.find("bad.bmp"), std::string::npos) << printed;
    }
    EXPECT_NE(refused.message().find("bad.bmp"), std::string::npos);
    EXPECT_NE(refused.message().find(c.problem), std::string::npos) << refused.message();

    // Read from a file, the same bytes are refused naming the file's path,
    // with the same words said.
    testsupport::WriteBytes(file("bad.bmp"), c.image);
    MessageRecorder read;
    // The parse above emptied both, so they are filled again for the same check on the file
    // reader.
    pixels = {9};
    palette = {9};
    const Status fromFile = ReadBmp8(file("bad.bmp"), info, pixels, &palette, read);
    EXPECT_FALSE(fromFile);
    EXPECT_TRUE(pixels.empty());
    EXPECT_TRUE(palette.empty());
    // The message starts with the name, so cutting "bad.bmp" off the first one and putting the
    // full path in front must give the second.
    EXPECT_EQ(fromFile.message(), file("bad.bmp") + refused.message().substr(std::string("bad.bmp").size()));
    if (c.printed) EXPECT_EQ(read.Text(MessageChannel::kOutput), c.printed);
    else EXPECT_NE(read.Text(MessageChannel::kOutput).find("ERROR! " + file("bad.bmp") + ": "), std::string::npos);
  }
}

TEST_F(Bitmaps, MissingFileIsSilent) {
  MessageRecorder said;
  BmpInfo info;
  std::vector<uint8_t> pixels;
  said.Clear();
  // A file that is not there gives a failed Status and no words on the output channel, unlike a
  // file that is there but refused.
  EXPECT_FALSE(ReadBmp8(file("none.bmp"), info, pixels, nullptr, said));
  EXPECT_EQ(said.Text(MessageChannel::kOutput), "");
}

TEST_F(Bitmaps, WritersReportWhatTheyCannotDo) {
  MessageRecorder said;
  BmpInfo info;
  info.width = 2;
  info.height = 2;
  info.paletteCount = 2;
  const std::vector<uint8_t> pixels = {1, 2, 3, 4};

  // A missing folder, and a folder where the picture should go (which cannot
  // be opened as a file either); both writers.
  std::filesystem::create_directory(file("folder.bmp"));
  // The file inside shows that a failed write does not empty or replace the folder.
  testsupport::WriteText(file("folder.bmp/inside.txt"), "kept");
  for (const std::string& path : {file("no/such/folder/a.bmp"), file("folder.bmp")}) {
    SCOPED_TRACE(path);
    // Cleared before each writer, because the recorder would otherwise still hold the text of the
    // one before.
    said.Clear();
    EXPECT_FALSE(WriteBmp8(path, info, pixels, TestPalette(2), said));
    EXPECT_EQ(said.Text(MessageChannel::kOutput), "\nFailure opening file!");
    said.Clear();
    EXPECT_FALSE(WriteGreyBmp8(path, info, pixels, said));
    EXPECT_EQ(said.Text(MessageChannel::kOutput), "\nFailure opening file!");
  }
  EXPECT_EQ(testsupport::ReadText(file("folder.bmp/inside.txt")), "kept");

  // Impossible requests leave an existing file as it was.
  testsupport::WriteText(file("keep.bmp"), "old");
  struct Case {
    const char* name;
    BmpInfo info;
    std::vector<uint8_t> pixels, palette;
  };
  // Each variant spoils one thing in a request that is otherwise valid. The palette for 257
  // colours really has 257 entries, so only the count can be the reason.
  BmpInfo tooMany = info;
  tooMany.paletteCount = 257;
  BmpInfo negative = info;
  negative.height = -2;
  BmpInfo negativeWidth = info;
  negativeWidth.width = -1;
  BmpInfo widest = info;
  // A row of 2147483647 pixels pads to 2147483648 bytes, which the writer must refuse without
  // overflowing or asking for that much memory.
  widest.width = INT32_MAX;
  widest.height = 1;
  const std::vector<Case> cases = {
      {"palette count over 256", tooMany, pixels, TestPalette(257)},
      {"palette shorter than its count", info, pixels, TestPalette(1)},
      {"too few pixels", info, {1, 2, 3}, TestPalette(2)},
      {"negative height", negative, pixels, TestPalette(2)},
      {"negative width", negativeWidth, pixels, TestPalette(2)},
      {"too large", widest, pixels, TestPalette(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old text must survive, so a request has to be checked before the existing file is
    // touched.
    const Status refused = WriteBmp8(file("keep.bmp"), c.info, c.pixels, c.palette, said);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.message().find("keep.bmp"), std::string::npos);
    EXPECT_EQ(testsupport::ReadText(file("keep.bmp")), "old");
  }
  // One pixel for a 2 x 2 picture; the grey writer has the same check as the other.
  EXPECT_FALSE(WriteGreyBmp8(file("keep.bmp"), info, {1}, said));
  EXPECT_EQ(testsupport::ReadText(file("keep.bmp")), "old");
}

// PIL writes 8-bit palette bitmaps; we read their size, stored rows and palette.
TEST_F(Bitmaps, ReadsWhatPilWrites) {
  REQUIRE_PEER(testsupport::kSystemPython);
  // PIL takes the palette as red, green, blue. The values are chosen so that the stored form, blue
  // first, is the same as TestPalette's.
  const char* script = R"(
import sys
from PIL import Image
path, w, h, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
im = Image.new('P', (w, h))
pal = []
for i in range(n):
    pal += [(i * 3) % 256, 255 - i, i]
im.putpalette(pal)
# row y (0 = top) holds (x * 7 + y * 13 + 1) % n
im.putdata([(x * 7 + y * 13 + 1) % n for y in range(h) for x in range(w)])
im.save(path)
)";
  struct Case {
    int w, h, colours;
  };
  for (const Case& c : {Case{5, 3, 256}, Case{1, 1, 256}, Case{4, 4, 256}, Case{6, 2, 16}, Case{7, 5, 200},
                        Case{33, 9, 256}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " with " << c.colours << " colours");
    std::string path = file("pil.bmp");
    testsupport::RunResult r =
        Python(script, {path, std::to_string(c.w), std::to_string(c.h), std::to_string(c.colours)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    BmpInfo info;
    std::vector<uint8_t> pixels, palette;
    ASSERT_TRUE(Succeeded(ReadBmp8(path, info, pixels, &palette, SilentMessages())));
    EXPECT_EQ(info.width, c.w);
    EXPECT_EQ(info.height, c.h);
    // Worked out here and not with BmpPaddedWidth, so the test does not lean on the code it
    // checks.
    int padded = (c.w + 3) / 4 * 4;
    ASSERT_EQ(pixels.size(), size_t(padded * c.h));
    for (int row = 0; row < c.h; ++row) {  // stored bottom row first
      // Stored row 0 is the bottom of the picture: with a height of 3 it is compared with y = 2.
      int y = c.h - 1 - row;
      for (int x = 0; x < c.w; ++x)
        ASSERT_EQ(pixels[size_t(row * padded + x)], (x * 7 + y * 13 + 1) % c.colours) << x << "," << y;
    }
    // The file may declare more colours than were set, so only the entries the script filled are
    // compared.
    ASSERT_GE(info.paletteCount, c.colours);
    for (int i = 0; i < c.colours; ++i) {
      EXPECT_EQ(palette[size_t(i) * 4], i) << i;
      EXPECT_EQ(palette[size_t(i) * 4 + 1], 255 - i) << i;
      EXPECT_EQ(palette[size_t(i) * 4 + 2], (i * 3) % 256) << i;
    }
  }
}

TEST_F(Bitmaps, ReadsWhatImageMagickWrites) {
  MessageRecorder said;
  REQUIRE_PEER("/usr/bin/convert");
  std::string path = file("im.bmp");
  // The BMP3: prefix asks for the 40-byte header, and "-compress none" keeps ImageMagick from
  // writing run-length data, which the reader refuses.
  testsupport::RunResult r = testsupport::Run(
      {"/usr/bin/convert", "-size", "7x30", "gradient:red-blue", "-type", "palette", "-compress", "none", "BMP3:" + path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  BmpInfo info;
  std::vector<uint8_t> pixels, palette;
  ASSERT_TRUE(Succeeded(ReadBmp8(path, info, pixels, &palette, said)));
  EXPECT_EQ(info.width, 7);
  EXPECT_EQ(info.height, 30);
  // A row of 7 pixels takes 8 bytes.
  EXPECT_EQ(pixels.size(), 8u * 30);
  // Top row red, bottom row blue: the stored first row is the bottom one.
  const uint8_t* bottom = &palette[size_t(pixels[0]) * 4];
  // The last of the 30 stored rows starts at byte 29 * 8 = 232 and is the top of the picture.
  const uint8_t* top = &palette[size_t(pixels[29 * 8]) * 4];
  // Palette entries are blue, green, red, so index 0 is blue and index 2 is red. The limits are
  // loose because the exact colours are ImageMagick's choice.
  EXPECT_GT(bottom[0], 200);  // blue
  EXPECT_LT(bottom[2], 50);
  EXPECT_GT(top[2], 200);  // red
  EXPECT_LT(top[0], 50);

  // Its run-length compressed form is refused, not misread.
  r = testsupport::Run({"/usr/bin/convert", "-size", "7x30", "gradient:red-blue", "-type", "palette", "-compress", "RLE",
                        "BMP3:" + file("rle.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Drops what was said about the first file, so that "compressed" can only come from this one.
  said.Clear();
  EXPECT_FALSE(ReadBmp8(file("rle.bmp"), info, pixels, &palette, said));
  EXPECT_NE(said.Text(MessageChannel::kOutput).find("compressed"), std::string::npos);
}

// Our bitmaps open in PIL with the same pixels and palette.
TEST_F(Bitmaps, PilReadsWhatWeWrite) {
  REQUIRE_PEER(testsupport::kSystemPython);
  // Prints the format and size, then the pixels, then the palette as red, green, blue. An image
  // without a palette gives None, which the script turns into an empty list.
  const char* script = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.format, im.mode, im.size[0], im.size[1])
print(' '.join(str(v) for v in im.getdata()))
print(' '.join(str(v) for v in (im.getpalette() or [])[:3 * int(sys.argv[2])]))
)";
  struct Case {
    int w, h, colours;
    bool grey;
  };
  for (const Case& c : {Case{3, 2, 16, false}, Case{5, 7, 256, false}, Case{4, 4, 100, false},
                        Case{9, 3, 256, true}, Case{1, 1, 2, false}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.grey ? " grey" : ""));
    BmpInfo info;
    info.width = c.w;
    info.height = c.h;
    info.paletteCount = c.colours;
    std::vector<uint8_t> rows = Pattern(c.w, c.h);
    // Keeps each index inside the palette, which holds only as many colours as the case asks for.
    for (auto& p : rows) p = uint8_t(p % c.colours);
    std::vector<uint8_t> palette = c.grey ? std::vector<uint8_t>() : TestPalette(c.colours);
    std::string path = file("ours.bmp");
    // The grey writer makes its own palette, so the empty one is not passed on.
    ASSERT_TRUE(c.grey ? WriteGreyBmp8(path, info, rows, SilentMessages()) : WriteBmp8(path, info, rows, palette, SilentMessages()));

    testsupport::RunResult r = Python(script, {path, std::to_string(c.colours)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream out(r.out);
    std::string format, mode;
    int w = 0, h = 0;
    out >> format >> mode >> w >> h;
    EXPECT_EQ(format, "BMP");
    EXPECT_EQ(mode, c.grey ? "L" : "P") << "PIL shows a grey ramp palette as L";
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    for (int y = 0; y < c.h; ++y) {  // PIL's first row is the top: our last
      for (int x = 0; x < c.w; ++x) {
        int v = -1;
        out >> v;
        // For 3 x 2, PIL's row 0 is compared with rows[3] to rows[5], the second row we wrote.
        ASSERT_EQ(v, rows[size_t((c.h - 1 - y) * c.w + x)]) << x << "," << y;
      }
    }
    // PIL opens the grey picture as L, so there are no palette values to read from the output.
    if (c.grey) continue;
    for (int i = 0; i < c.colours; ++i) {
      // Read in PIL's order, red first, and then compared with our entries, which start with blue.
      int red = -1, green = -1, blue = -1;
      out >> red >> green >> blue;
      EXPECT_EQ(blue, palette[size_t(i) * 4]) << i;
      EXPECT_EQ(green, palette[size_t(i) * 4 + 1]) << i;
      EXPECT_EQ(red, palette[size_t(i) * 4 + 2]) << i;
    }
  }
}

TEST_F(Bitmaps, AnEmptyPictureIsTheHeaderAndPaletteAlone) {
  // One side is zero in each round: 5 x 0 first, then 0 x 3. ReadBmp8 refuses such files as empty,
  // so the fields are checked in the raw bytes.
  for (int rows : {0, 3}) {
    SCOPED_TRACE(rows);
    BmpInfo info;
    info.width = rows ? 0 : 5;
    info.height = rows;
    info.paletteCount = 2;
    ASSERT_TRUE(Succeeded(WriteBmp8(file("empty.bmp"), info, {}, TestPalette(2), SilentMessages())));
    std::vector<uint8_t> bytes = testsupport::ReadBytes(file("empty.bmp"));
    // 54 bytes of headers and the full 1024-byte palette, with no pixels after them.
    ASSERT_EQ(bytes.size(), 1078u);
    EXPECT_EQ(LoadU32(&bytes[2]), 1078u);
    EXPECT_EQ(LoadU32(&bytes[18]), uint32_t(info.width));
    EXPECT_EQ(LoadU32(&bytes[22]), uint32_t(info.height));
    // Byte 34 is the size of the pixel data.
    EXPECT_EQ(LoadU32(&bytes[34]), 0u);
    EXPECT_EQ(LoadU32(&bytes[50]), 2u);
  }
  BmpInfo grey;
  // Height is left at its default, and the file below comes out without pixel rows.
  grey.width = 4;
  ASSERT_TRUE(WriteGreyBmp8(file("grey.bmp"), grey, {}, SilentMessages()));
  EXPECT_EQ(testsupport::ReadBytes(file("grey.bmp")).size(), 1078u);
}

// The bit depth is judged from the first 30 bytes, as the size is: a short
// file of another depth still gets the bit-depth message and its size.
TEST_F(Bitmaps, ShortHeaderOfAnotherDepthGetsTheBitDepthMessage) {
  MessageRecorder said;
  std::vector<uint8_t> image = BmpImage(5, 6, 24, 0, 0, 0, 0, 0);
  // The bit depth is in bytes 28 and 29, so 30 bytes are just enough to read it.
  image.resize(30);
  BmpInfo info;
  std::vector<uint8_t> pixels;
  EXPECT_FALSE(ParseBmp8(image.data(), image.size(), "short.bmp", info, pixels, nullptr, said));
  EXPECT_EQ(said.Text(MessageChannel::kOutput), kNot8Bit);
  // The size is filled in even though the file is refused.
  EXPECT_EQ(info.width, 5);
  EXPECT_EQ(info.height, 6);

  // An 8-bit one of the same length lacks the rest of its header.
  image[28] = 8;
  said.Clear();
  EXPECT_FALSE(ParseBmp8(image.data(), image.size(), "short.bmp", info, pixels, nullptr, said));
  EXPECT_EQ(said.Text(MessageChannel::kOutput), "\nERROR! short.bmp: bitmap header is incomplete\n");
}

// Where the palette is taken from, by the information header size field: at 54
// for 40 bytes or a field left 0, after the header for the larger V4/V5 forms.
TEST_F(Bitmaps, PaletteFollowsTheInformationHeader) {
  MessageRecorder said;
  struct Case {
    uint32_t headerSize;
    size_t extra;  // header bytes beyond 40
  };
  // The larger headers hold 68 and 84 bytes more than the 40 that BmpImage writes: 108 - 40 and
  // 124 - 40.
  for (const Case& c : {Case{40, 0}, Case{0, 0}, Case{108, 68}, Case{124, 84}}) {
    SCOPED_TRACE(c.headerSize);
    std::vector<uint8_t> image = BmpImage(4, 2, 8, 0, 16, 0, 16, 8);
    StoreU32(&image[14], c.headerSize);
    // The extra header bytes go in front of the palette and are all 0xEE. A reader that always
    // took the palette from byte 54 would return them as colours.
    image.insert(image.begin() + 54, c.extra, uint8_t(0xEE));
    // The pixels move by the same amount: for the 108-byte header they start at 54 + 68 + 64 =
    // 186.
    StoreU32(&image[10], uint32_t(54 + c.extra + 16 * 4));
    testsupport::WriteBytes(file("h.bmp"), image);
    BmpInfo info;
    std::vector<uint8_t> pixels, palette;
    ASSERT_TRUE(Succeeded(ReadBmp8(file("h.bmp"), info, pixels, &palette, said)));
    EXPECT_EQ(info.paletteCount, 16);
    ASSERT_EQ(palette.size(), 64u);
    for (size_t i = 0; i < palette.size(); ++i) ASSERT_EQ(palette[i], uint8_t(i)) << i;
    ASSERT_EQ(pixels.size(), 8u);
    for (size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(pixels[i], uint8_t(i * 5)) << i;
  }

  // The 12-byte OS/2 header places width, height and depth elsewhere.
  std::vector<uint8_t> os2 = BmpImage(4, 2, 8, 0, 16, 0, 16, 8);
  // Only the size field is changed, so the refusal must come from that field.
  StoreU32(&os2[14], 12);
  testsupport::WriteBytes(file("os2.bmp"), os2);
  BmpInfo info;
  std::vector<uint8_t> pixels, palette;
  said.Clear();
  EXPECT_FALSE(ReadBmp8(file("os2.bmp"), info, pixels, &palette, said));
  EXPECT_NE(said.Text(MessageChannel::kOutput).find("header size 12"), std::string::npos);
}

// ImageMagick's default BMP carries a 124-byte V5 header: the palette read is
// the same as that of its 40-byte BMP3 form.
TEST_F(Bitmaps, ImageMagickV5HeaderReadsLikeItsBmp3Form) {
  REQUIRE_PEER("/usr/bin/convert");
  BmpInfo info3, info5;
  std::vector<uint8_t> pixels3, palette3, pixels5, palette5;
  // The first round fills the BMP3 results and the second the V5 ones; both use the same file
  // name, so each file is read before the next is written.
  for (const char* form : {"BMP3:", "BMP:"}) {
    testsupport::RunResult r = testsupport::Run({"/usr/bin/convert", "-size", "7x30", "gradient:red-blue", "-type",
                                                 "palette", "-compress", "none", form + file("im.bmp")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    bool v5 = std::string(form) == "BMP:";
    if (v5) {
      // Makes sure that ImageMagick really wrote the larger header; otherwise the two results
      // would agree without proving anything.
      ASSERT_EQ(LoadU32(&testsupport::ReadBytes(file("im.bmp"))[14]), 124u);
    }
    ASSERT_TRUE(Succeeded(ReadBmp8(file("im.bmp"), v5 ? info5 : info3, v5 ? pixels5 : pixels3,
                         v5 ? &palette5 : &palette3, SilentMessages())));
  }
  EXPECT_EQ(info5.width, 7);
  EXPECT_EQ(info5.height, 30);
  EXPECT_EQ(pixels5, pixels3);
  // The counts are compared first, as the palettes can only match if they have the same length.
  ASSERT_EQ(info5.paletteCount, info3.paletteCount);
  EXPECT_EQ(palette5, palette3);
}

namespace {

// A BMP of any kind: the information header of `headerSize` bytes (zeros past
// the 40 that are filled), then `extra` (palette or masks), then `data`.
std::vector<uint8_t> AnyBmp(uint32_t headerSize, int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                            const std::vector<uint8_t>& extra, const std::vector<uint8_t>& data) {
  // At least 54 bytes, so that the stores below stay inside the buffer even for a 12-byte header.
  // The resize further down cuts it to the size asked for.
  std::vector<uint8_t> b(14 + std::max<uint32_t>(headerSize, 40), 0);
  // Counted from the real header size, so the pixels follow the extra bytes: 54 + 12 = 66 for a
  // 40-byte header and three colours.
  const uint32_t offset = 14 + headerSize + uint32_t(extra.size());
  b[0] = 'B';
  b[1] = 'M';
  StoreU32(&b[2], offset + uint32_t(data.size()));
  StoreU32(&b[10], offset);
  StoreU32(&b[14], headerSize);
  StoreU32(&b[18], uint32_t(w));
  StoreU32(&b[22], uint32_t(h));
  StoreU16(&b[26], 1);
  StoreU16(&b[28], bits);
  StoreU32(&b[30], compression);
  StoreU32(&b[34], uint32_t(data.size()));
  // With 8 bits or fewer the extra bytes are palette entries of four bytes, so 12 bytes make three
  // colours. With more bits they are masks and no colours are declared.
  StoreU32(&b[46], bits <= 8 ? uint32_t(extra.size() / 4) : 0);
  b.resize(14 + headerSize);
  b.insert(b.end(), extra.begin(), extra.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

const std::vector<uint8_t> kThreeColours = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};  // black, red, green

TEST(DecodeBmp, RunsMovesAndLiteralsOfRle8AndMasksOfTopDown16Bits) {
  // 4 x 3, stored bottom row first: two of colour 1, a move to (3, 1), one of
  // colour 2, end of line, a literal 0 1 2 (padded), end of bitmap. Skipped
  // pixels are colour 0.
  const std::vector<uint8_t> rle = {2, 1, 0, 2, 1, 1, 1, 2, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1};
  DecodedImage image;
  std::vector<uint8_t> bmp = AnyBmp(40, 4, 3, 8, 1, kThreeColours, rle);
  ASSERT_TRUE(Succeeded(DecodeBmp("rle", bmp.data(), bmp.size(), image)));
  EXPECT_TRUE(image.paletted);
  // The top row comes first here: 0 1 2 0 are the literals stored last, 0 0 0 2 has the pixel
  // after the move, and 1 1 0 0 is the run stored first.
  EXPECT_EQ(image.pixels, std::vector<uint8_t>({0, 1, 2, 0, 0, 0, 0, 2, 1, 1, 0, 0}));
  // The palette comes out as red, green, blue and an alpha of 255, while the file stores blue
  // first.
  EXPECT_EQ(image.palette, std::vector<uint8_t>({0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255}));

  // 2 x 1 top-down, 5-6-5 masks: pure red, then pure green.
  const std::vector<uint8_t> masks = {0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0};
  bmp = AnyBmp(40, 2, -1, 16, 3, masks, {0x00, 0xF8, 0xE0, 0x07});
  ASSERT_TRUE(Succeeded(DecodeBmp("565", bmp.data(), bmp.size(), image)));
  EXPECT_FALSE(image.paletted);
  // Full 5-bit and 6-bit values must both reach 255. The height of -1 makes this a top-down
  // bitmap, which is accepted when it is not compressed.
  EXPECT_EQ(image.pixels, std::vector<uint8_t>({255, 0, 0, 255, 0, 255, 0, 255}));
}

TEST(DecodeBmp, UnsupportedAndDamagedKindsAreRefusedNamingTheProblem) {
  const std::vector<uint8_t> row = {1, 2, 0, 0};
  // The first two cases differ only in length: 94 bytes are enough for the header size to be
  // judged, 42 are not. In the run-length cases 0 2 0 9 moves nine rows up in a picture of one
  // row, and 2 1 fills the row but has no end mark. The mask 0xF0F0 has a gap in its bits. A
  // 24-bit row of 3 pixels takes 9 bytes, padded to 12, so two rows need 24.
  const struct {
    std::vector<uint8_t> bytes;
    const char* problem;
  } cases[] = {
      {AnyBmp(12, 2, 1, 8, 0, std::vector<uint8_t>(64, 0), row), "unsupported bitmap header size 12"},
      {AnyBmp(12, 2, 1, 8, 0, kThreeColours, row), "bitmap header is incomplete"},
      {AnyBmp(40, 2, 1, 2, 0, kThreeColours, row), "2 bits per pixel with compression 0"},
      {AnyBmp(40, 2, 1, 8, 4, kThreeColours, row), "8 bits per pixel with compression 4"},
      {AnyBmp(40, 2, -1, 8, 1, kThreeColours, {0, 1}), "a top-down bitmap cannot be compressed"},
      {AnyBmp(40, 2, 1, 8, 1, kThreeColours, {0, 2, 0, 9}), "leaves the bitmap"},
      {AnyBmp(40, 2, 1, 8, 1, kThreeColours, {2, 1}), "ends before its end-of-bitmap mark"},
      {AnyBmp(40, 1, 1, 16, 3, {0xF0, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, row), "not contiguous"},
      {AnyBmp(40, 3, 2, 24, 0, {}, {1, 2, 3}), "pixel data of 3 x 2 needs 24 bytes"},
      {AnyBmp(40, 0, 1, 24, 0, {}, row), "is empty"},
      {AnyBmp(40, 20000, 1, 24, 0, {}, row), "larger than 16384 per side"},
  };
  for (const auto& c : cases) {
    DecodedImage image;
    const Status refused = DecodeBmp("damaged.bmp", c.bytes.data(), c.bytes.size(), image);
    EXPECT_FALSE(refused) << c.problem;
    // rfind with position 0 can only match at the start, so the message must begin with the name.
    EXPECT_EQ(refused.message().rfind("damaged.bmp: ", 0), 0u) << refused.message();
    EXPECT_NE(refused.message().find(c.problem), std::string::npos) << refused.message();
    // A bitmap that fails partway, such as the run-length ones, must not leave a half-decoded
    // picture.
    EXPECT_TRUE(image.pixels.empty());
  }
}

}  // namespace
