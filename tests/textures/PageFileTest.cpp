// The SWP page file and its LZSS-compressed SPZ form.
#include <fcntl.h>
#include <sys/stat.h>

#include <random>

#include "TestSupport.h"
#include "core/Messages.h"
#include "core/Endian.h"
#include "TexTestSupport.h"
#include "core/Status.h"
#include "textures/TexturePages.h"

using testsupport::FileTest;
using testsupport::ReadBytes;
using testsupport::RunVmtool;
using testsupport::WriteBytes;
using textest::CompressLzss;
using textest::EntryWords;
using textest::PlacedEntry;
using textest::Palette;
using textest::PidBytes;
using textest::Spz;

namespace {

std::vector<uint8_t> Expand(const std::vector<uint8_t>& stream, bool* completeOut = nullptr) {
  std::vector<uint8_t> out;
  bool complete = false;
  ExpandLzss(stream.data(), stream.size(), out, complete);
  if (completeOut) *completeOut = complete;
  return out;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(Lzss, LiteralGroup) {
  std::vector<uint8_t> stream = {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  EXPECT_EQ(Expand(stream), Bytes("abcdefgh"));
}

TEST(Lzss, OverlappingAndUnwrittenReferences) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> expected;
  } cases[] = {
      // Three literals at 4078..4080, then 3 bytes from 4078.
      {"copy back", {0x07, 'a', 'b', 'c', 0xEE, 0xF0}, Bytes("abcabc")},
      // One literal, then 18 bytes from 4078 while they are being written: a run.
      {"run", {0x01, 'z', 0xEE, 0xFF}, std::vector<uint8_t>(19, 'z')},
      // Window indices never written hold zeros.
      {"unwritten", {0x00, 0x00, 0x02}, std::vector<uint8_t>(5, 0)},
      // A reference reaching from unwritten space into the bytes being written.
      {"into written", {0x01, 'q', 0xEC, 0xF3}, {'q', 0, 0, 'q', 0, 0, 'q'}},
      // A reference running past index 4095 wraps to 0.
      {"wrap", {0x00, 0xFE, 0xF1}, std::vector<uint8_t>(4, 0)},
      // The last group's unused flag bits end at the end of the data.
      {"short last group", {0x03, 'x', 'y'}, Bytes("xy")},
  };
  for (const Case& c : cases) {
    bool complete = false;
    EXPECT_EQ(Expand(c.stream, &complete), c.expected) << c.name;
    EXPECT_TRUE(complete) << c.name;
  }
}

TEST(Lzss, ReferenceCutInHalfIsIncomplete) {
  bool complete = true;
  EXPECT_EQ(Expand({0x01, 'a', 0xEE}, &complete), Bytes("a"));
  EXPECT_FALSE(complete);
}

TEST(Lzss, CompressorOutputExpandsToTheOriginal) {
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> inputs;
  inputs.push_back({});
  inputs.push_back(Bytes("a"));
  inputs.push_back(std::vector<uint8_t>(10000, 0));  // matches the zero window too
  std::vector<uint8_t> noise(20000);
  for (auto& b : noise) b = uint8_t(rng());
  inputs.push_back(noise);
  std::vector<uint8_t> text;
  for (int i = 0; i < 3000; ++i) {
    std::string word = "texture" + std::to_string(rng() % 50) + (i % 7 ? " " : "\n");
    text.insert(text.end(), word.begin(), word.end());
  }
  inputs.push_back(text);
  for (const auto& input : inputs) {
    auto packed = CompressLzss(input);
    EXPECT_EQ(Expand(packed), input) << input.size();
  }
  // The compressible ones are really compressed, with references.
  EXPECT_LT(CompressLzss(text).size(), text.size() / 2);
  // Leading zeros are taken from the unwritten window: one reference.
  std::vector<uint8_t> zeros = {0, 0, 0, 0, 0, 0, 7};
  auto packed = CompressLzss(zeros);
  EXPECT_EQ(packed, (std::vector<uint8_t>{0x02, 0xDC, 0xF3, 7}));
  EXPECT_EQ(Expand(packed), zeros);
}

class SpzTest : public FileTest {};

TEST_F(SpzTest, ExpandsToTheExactOriginalAndTakesTheSpzTime) {
  std::vector<uint8_t> swp(300000);
  for (size_t i = 0; i < swp.size(); ++i) swp[i] = uint8_t((i / 512) * 3 + (i % 97 == 0 ? i : 0));
  WriteBytes(file("a.spz"), Spz(swp));
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file("a.spz").c_str(), times, 0), 0);
  WriteBytes(file("a.swp"), Bytes("old content"));
  ASSERT_TRUE(ExpandSpz(file("a.swp"), file("a.spz"), SilentMessages()));
  EXPECT_EQ(ReadBytes(file("a.swp")), swp);
  struct stat st;
  ASSERT_EQ(stat(file("a.swp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
}

TEST_F(SpzTest, FourByteSpzExpandsToEmptySwp) {
  WriteBytes(file("e.spz"), {0, 0, 0, 0});
  WriteBytes(file("e.swp"), Bytes("something"));
  ASSERT_TRUE(ExpandSpz(file("e.swp"), file("e.spz"), SilentMessages()));
  EXPECT_TRUE(ReadBytes(file("e.swp")).empty());
}

TEST_F(SpzTest, DamagedSpzLeavesTheSwpAsItWas) {
  struct Case {
    const char* name;
    std::vector<uint8_t> spz;
  } cases[] = {
      {"cut short inside a reference", {0, 0, 0x60, 0, 0x00, 0x12, 0x34, 0xEE}},
      {"no size word", {1, 2}},
      {"reference cut in half", {3, 0, 0, 0, 0x01, 'a', 0xEE}},
  };
  for (const Case& c : cases) {
    // In memory: refused naming the file, nothing kept, nothing said.
    MessageRecorder said;
    std::vector<uint8_t> swp = {1, 2, 3};
    const Status parsed = ParseSpz(c.spz.data(), c.spz.size(), "d.spz", swp, false, said);
    EXPECT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.message().rfind("d.spz: ", 0), 0u) << c.name << ": " << parsed.message();
    EXPECT_TRUE(swp.empty()) << c.name;
    EXPECT_EQ(said.All(), "") << c.name;

    WriteBytes(file("d.spz"), c.spz);
    WriteBytes(file("d.swp"), Bytes("keep me"));
    const Status refused = ExpandSpz(file("d.swp"), file("d.spz"), SilentMessages());
    EXPECT_FALSE(refused) << c.name;
    EXPECT_EQ(ReadBytes(file("d.swp")), Bytes("keep me")) << c.name;
    EXPECT_NE(refused.message().find(file("d.spz")), std::string::npos) << c.name << ": " << refused.message();
  }
  EXPECT_FALSE(ExpandSpz(file("d.swp"), file("missing.spz"), SilentMessages()));
  EXPECT_EQ(ReadBytes(file("d.swp")), Bytes("keep me"));
}

TEST_F(SpzTest, VmtoolExpandTracesPositionsOnStandardError) {
  std::vector<uint8_t> swp(310000);
  for (size_t i = 0; i < swp.size(); ++i) swp[i] = uint8_t(i % 251);
  WriteBytes(file("t.spz"), Spz(swp));
  auto r = RunVmtool({"tex", "expand", file("t.spz"), file("t.swp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "At position: 100000\nAt position: 200000\nAt position: 300000\n");
  EXPECT_EQ(ReadBytes(file("t.swp")), swp);

  WriteBytes(file("bad.spz"), {9, 0, 0, 0, 0xFD, 'a', 0xEE});
  WriteBytes(file("keep.swp"), Bytes("keep"));
  r = RunVmtool({"tex", "expand", file("bad.spz"), file("keep.swp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("bad.spz"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(file("keep.swp")), Bytes("keep"));
}

// The same lines in memory, on the trace channel and nowhere else.
TEST(SpzParse, ProgressLinesAreSaidOnTheTraceChannel) {
  std::vector<uint8_t> swp(310000);
  for (size_t i = 0; i < swp.size(); ++i) swp[i] = uint8_t(i % 251);
  const std::vector<uint8_t> spz = Spz(swp);
  MessageRecorder said;
  std::vector<uint8_t> expanded;
  ASSERT_TRUE(ParseSpz(spz.data(), spz.size(), "t.spz", expanded, false, said));
  EXPECT_EQ(expanded, swp);
  EXPECT_EQ(said.Text(MessageChannel::kTrace), "At position: 100000\nAt position: 200000\nAt position: 300000\n");
  EXPECT_EQ(said.Text(MessageChannel::kOutput), "");
  // Every cut of the data short of its end is refused, and says no more than
  // the whole did.
  for (size_t length = 0; length + 1 < spz.size(); length += 1 + length / 3) {
    MessageRecorder cut;
    EXPECT_FALSE(ParseSpz(spz.data(), length, "t.spz", expanded, false, cut)) << length;
    EXPECT_TRUE(expanded.empty()) << length;
    EXPECT_EQ(cut.Text(MessageChannel::kOutput), "") << length;
  }
}

// The progress check also runs when the data ends exactly where a group would
// start: the last group's blocks are reported then.
TEST_F(SpzTest, ProgressIsCheckedOnceMoreAtTheEndOfTheData) {
  // Groups of eight 18-byte references (144 bytes each): 711 groups give
  // 102384 bytes (24 whole blocks, 98304), 712 give 102528 (25 blocks, 102400).
  std::vector<uint8_t> spz = {0, 0, 0, 0};
  for (int g = 0; g < 712; ++g) {
    spz.push_back(0x00);
    for (int i = 0; i < 8; ++i) {
      spz.push_back(0x00);
      spz.push_back(0x0F);
    }
  }
  StoreU32(spz.data(), 712 * 144);
  WriteBytes(file("z.spz"), spz);
  auto r = RunVmtool({"tex", "expand", file("z.spz"), file("z.swp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "At position: 100000\n");
  EXPECT_EQ(ReadBytes(file("z.swp")), std::vector<uint8_t>(712 * 144, 0));

  // Ending inside the last group (one literal short of full) reports nothing more.
  spz.resize(spz.size() - 2);
  StoreU32(spz.data(), 712 * 144 - 18);
  WriteBytes(file("z.spz"), spz);
  r = RunVmtool({"tex", "expand", file("z.spz"), file("z.swp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadBytes(file("z.swp")).size(), size_t(712 * 144 - 18));
}

// A finished addition patches the size word to the page file's new length; an
// SPZ whose expansion differs from its size word is refused unless the caller
// takes any size, and then expands to the page file it holds.
TEST_F(SpzTest, SizeWordMustMatchTheExpansionUnlessAnySizeIsTaken) {
  const std::vector<uint8_t> eight = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  for (uint32_t word : {0u, 8u, 7u, 9u, 0x640000u}) {
    std::vector<uint8_t> spz;
    AppendU32(spz, word);
    spz.push_back(0xFF);
    for (uint8_t c : eight) spz.push_back(c);
    WriteBytes(file("w.spz"), spz);
    WriteBytes(file("w.swp"), Bytes("old"));
    const Status expanded = ExpandSpz(file("w.swp"), file("w.spz"), SilentMessages());
    EXPECT_EQ(expanded.ok(), word == 8) << word;
    if (word != 8) {
      EXPECT_EQ(ReadBytes(file("w.swp")), Bytes("old")) << word;
      EXPECT_NE(expanded.message().find("expands to 8 bytes, but its size word says " + std::to_string(word)),
                std::string::npos)
          << expanded.message();
    }
    ASSERT_TRUE(Succeeded(ExpandSpz(file("w.swp"), file("w.spz"), SilentMessages(), true))) << word;
    EXPECT_EQ(ReadBytes(file("w.swp")), eight) << word;
  }
}

TEST_F(SpzTest, SizePatchChangesOnlyTheFirstWord) {
  std::vector<uint8_t> spz = {1, 2, 3, 4, 5, 6, 7};
  WriteBytes(file("p.spz"), spz);
  ASSERT_TRUE(PatchSpzSize(file("p.spz"), 0x00640000));
  EXPECT_EQ(ReadBytes(file("p.spz")), (std::vector<uint8_t>{0, 0, 0x64, 0, 5, 6, 7}));
  EXPECT_FALSE(PatchSpzSize(file("none.spz"), 1));
}

TEST_F(SpzTest, NewSwpIsSixMegabytesOfZeros) {
  ASSERT_TRUE(CreateEmptySwp(file("n.swp")));
  auto bytes = ReadBytes(file("n.swp"));
  ASSERT_EQ(bytes.size(), 0x600000u);
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), long(bytes.size()));

  WriteBytes(file("old.swp"), Bytes("old"));
  auto r = RunVmtool({"tex", "new-swp", file("old.swp")});
  EXPECT_EQ(r.exitCode, 1);  // an existing file is kept unless --force
  EXPECT_EQ(ReadBytes(file("old.swp")), Bytes("old"));
  r = RunVmtool({"tex", "new-swp", file("old.swp"), "--force"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadBytes(file("old.swp")), bytes);
  r = RunVmtool({"tex", "new-swp", file("no/such/folder.swp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("folder.swp"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------
// Reading images out of the SWP

class ExtractTest : public FileTest {
 protected:
  void WriteSwp(const std::vector<uint8_t>& bytes) { WriteBytes(file("x.swp"), bytes); }
};

TEST_F(ExtractTest, EightBitImageWithPaletteAndTransparency) {
  std::vector<uint8_t> swp(0x20000, 0xAA);
  const uint32_t offset = 0x208;  // row 1 of the pair: 512 + 8
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 8; ++x) swp[offset + y * 512 + x] = uint8_t(y * 8 + x);
  WriteSwp(swp);
  TextureDirectory directory;
  directory.FindOrAddPalette(16, Palette(16).data());
  PidEntry mip;
  mip.textureKey = 42;
  mip.mipTag = 0x1234;
  mip.swpOffset = 0;
  mip.width = mip.height = 4;
  PidEntry full = mip;
  full.mipTag = 0;
  full.swpOffset = offset;
  full.width = 8;
  full.height = 16;
  full.stride = 512;
  full.bitsPerPixel = 8;
  full.palette = 0;
  full.transparency = 8;
  directory.entries = {mip, full};
  SwpFile file;
  ASSERT_TRUE(file.OpenRead(this->file("x.swp")));
  TextureImage image;
  ASSERT_TRUE(ExtractTexture(directory, 42, file, image));
  EXPECT_EQ(image.width, 8u);
  EXPECT_EQ(image.height, 16u);
  EXPECT_TRUE(image.transparency);
  EXPECT_EQ(image.colourCount, 16u);
  EXPECT_EQ(image.colours, Palette(16));
  std::vector<uint8_t> expected(128);
  for (int i = 0; i < 128; ++i) expected[size_t(i)] = uint8_t(i);
  EXPECT_EQ(image.pixels, expected);

  EXPECT_FALSE(ExtractTexture(directory, 43, file, image));
  EXPECT_TRUE(image.pixels.empty());
}

TEST_F(ExtractTest, NoPaletteGivesGreyRampAndSixteenBitTexelsTakeTheirHighBits) {
  std::vector<uint8_t> swp(1024, 0);
  const uint16_t texels[4] = {0xFC00, 0x03FF, 0x8400, 0x0400};
  for (int i = 0; i < 4; ++i) StoreU16(&swp[2 * size_t(i)], texels[i]);
  WriteSwp(swp);
  TextureDirectory directory;
  PidEntry e = PlacedEntry(0, 4, 1, 16, 7);
  directory.entries = {e};
  SwpFile file;
  ASSERT_TRUE(file.OpenRead(this->file("x.swp")));
  TextureImage image;
  ASSERT_TRUE(ExtractTexture(directory, 7, file, image));
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{63, 0, 33, 1}));
  EXPECT_FALSE(image.transparency);
  ASSERT_EQ(image.colourCount, 256u);
  for (uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(image.colours[4 * i], i);
    EXPECT_EQ(image.colours[4 * i + 1], i);
    EXPECT_EQ(image.colours[4 * i + 2], i);
    EXPECT_EQ(image.colours[4 * i + 3], 0);
  }
}

TEST_F(ExtractTest, EntryPastTheEndOfTheSwpIsRefused) {
  WriteSwp(std::vector<uint8_t>(4096, 1));
  TextureDirectory directory;
  PidEntry e = PlacedEntry(4096 - 7 * 512 - 8, 8, 8, 8, 1);  // ends exactly at the end: fine
  directory.entries = {e};
  SwpFile file;
  ASSERT_TRUE(file.OpenRead(this->file("x.swp")));
  TextureImage image;
  EXPECT_TRUE(ExtractTexture(directory, 1, file, image));
  directory.entries[0].swpOffset += 1;
  directory.entries[0].textureKey = 0x1234abcd;
  const Status refused = ExtractTexture(directory, 0x1234abcd, file, image);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find("past the end"), std::string::npos) << refused.message();
  // Keys are named as everywhere else: 8 lower-case hex digits.
  EXPECT_NE(refused.message().find("key 1234abcd "), std::string::npos) << refused.message();
  directory.entries[0].textureKey = 1;
  // Rows of zero stride and huge height cannot make a huge image either.
  directory.entries[0].swpOffset = 0;
  directory.entries[0].stride = 0;
  directory.entries[0].height = 0x10000000;
  EXPECT_FALSE(ExtractTexture(directory, 1, file, image));
}

}  // namespace
