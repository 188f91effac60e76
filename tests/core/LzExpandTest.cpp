/*
 * Checks the SZDD expander mostly by round trips: a test writes known content, packs it with
 * coretest::Compress and expands the result through LzFileReader, ReadExpandedFile or ExpandSzdd.
 * The output must equal the content, and in several tests also what the external msexpand gives
 * for the same bytes. Tests that need an outside tool name it with REQUIRE_PEER before using it.
 * Images written out by hand cover what a compressor would not produce, such as a wrong header or
 * a false length.
 */
#include "core/LzExpand.h"

#include <random>

#include "CoreTestHelpers.h"
#include "TestSupport.h"
#include "core/ByteStream.h"
#include "core/Status.h"

using testsupport::FileTest;

namespace {

using coretest::RandomBytes;

// Text-like content: words from a small vocabulary, so references of every
// length and distance occur.
std::vector<uint8_t> Wordy(size_t n, unsigned seed) {
  // The modulus in the loop below is the number of entries here, so the two change together.
  static const char* const words[] = {"grf ",   "scn ",  "texture ", "instance-00 ", "\n",
                                      "Class ", "mesh ", "CTerrainObj ", "$Jdoor ", "0.5 "};
  // The standard fixes the raw output of mt19937, so a seed gives the same text on every platform;
  // a distribution class would not promise that.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    const char* w = words[rng() % 10];
    v.insert(v.end(), w, w + std::char_traits<char>::length(w));
  }
  // The loop stops at or past n, in the middle of no word; the cut makes the length exact, as the
  // tests on window size need.
  v.resize(n);
  return v;
}

std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Everything an LzFileReader gives from the start, read in uneven pieces.
std::vector<uint8_t> ReadAll(LzFileReader& lz) {
  // 777 shares no factor with the 4096-byte window or the groups of eight, so the pieces end at
  // ever different places in both.
  std::vector<uint8_t> all;
  uint8_t piece[777];
  for (;;) {
    int32_t n = lz.readAvailable(piece, sizeof piece);
    // An error ends the loop just as the end of the data does. Callers notice it only by comparing
    // what came back.
    if (n <= 0) break;
    all.insert(all.end(), piece, piece + n);
  }
  return all;
}

std::vector<uint8_t> MsExpand(const std::vector<uint8_t>& compressed) {
  testsupport::RunResult r = testsupport::Run({"msexpand"}, AsString(compressed));
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void. After a
  // failure the output is still returned and compared.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

class LzExpand : public FileTest {};

}  // namespace

TEST_F(LzExpand, FilesCompressedByMscompressReadBackExactly) {
  REQUIRE_PEER("mscompress");
  REQUIRE_PEER("msexpand");
  struct Case {
    const char* name;
    std::vector<uint8_t> content;
  };
  std::vector<uint8_t> repetitive;
  // A period of nine bytes, shorter than the longest reference of 18, so references overlap their
  // own output. The index stays within 0 to 8 and never takes the literal's terminating zero.
  for (int i = 0; i < 60000; ++i) repetitive.push_back(uint8_t("abcabcabd"[i % 9]));
  // The sizes lie around the format's limits: 4096 and 4097 bytes around one window, and 70000
  // (0x11170) needs a third byte of the declared length.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"tiny (16 bytes)", RandomBytes(16, 1)},
      {"tiny text", Wordy(40, 2)},
      {"all spaces (matches the initial window)", std::vector<uint8_t>(5000, ' ')},
      {"all zero", std::vector<uint8_t>(70000, 0)},
      {"highly repetitive", repetitive},
      {"random, one window", RandomBytes(4096, 3)},
      {"random 100 KB", RandomBytes(100 * 1024, 4)},
      {"text 100 KB", Wordy(100 * 1024, 5)},
      {"text just over a window", Wordy(4097, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = file("data.bin");
    // Each case reuses the name data.bin, so a packed file left by the case before must go first,
    // or it could be taken for the new one. On the first case there is nothing to remove and the
    // result is ignored.
    std::remove((path + "_").c_str());
    testsupport::WriteBytes(path, c.content);
    std::string packed = coretest::Compress(path);
    ASSERT_FALSE(packed.empty());
    std::vector<uint8_t> compressed = testsupport::ReadBytes(packed);
    ASSERT_TRUE(IsSzddData(compressed.data(), compressed.size()));
    EXPECT_EQ(SzddDeclaredLength(compressed.data(), compressed.size()), c.content.size());

    LzFileReader lz;
    ASSERT_TRUE(Succeeded(lz.open(packed)));
    EXPECT_TRUE(lz.isCompressed());
    EXPECT_EQ(ReadAll(lz), c.content);

    // The same file once more in a single call, which must give what the piecewise reader gave.
    std::vector<uint8_t> whole;
    ASSERT_TRUE(Succeeded(ReadExpandedFile(packed, whole)));
    EXPECT_EQ(whole, c.content);

    // The reference expander agrees (it over-reads the empty file's padding,
    // so that one is left out).
    if (!c.content.empty()) {
      EXPECT_EQ(MsExpand(compressed), c.content);
    }
  }
}

TEST_F(LzExpand, AgreesWithMsexpandOnWhatMscompressMakesOfTinyFiles) {
  // mscompress loses the content of files under 16 bytes; whatever it wrote,
  // we must expand it exactly as the reference expander does.
  REQUIRE_PEER("mscompress");
  REQUIRE_PEER("msexpand");
  // Odd sizes from 1 to 15; n is also the seed, so each size has its own content.
  for (size_t n = 1; n < 16; n += 2) {
    SCOPED_TRACE(n);
    std::string path = file("small" + std::to_string(n) + ".bin");
    testsupport::WriteBytes(path, RandomBytes(n, unsigned(n)));
    std::string packed = coretest::Compress(path);
    ASSERT_FALSE(packed.empty());
    std::vector<uint8_t> compressed = testsupport::ReadBytes(packed);
    std::vector<uint8_t> ours;
    ASSERT_TRUE(Succeeded(ExpandSzdd(compressed.data(), compressed.size(), ours)));
    // The length must be n even where the bytes are not those of the input, which is why the
    // content itself is compared only with msexpand.
    EXPECT_EQ(ours.size(), n);
    std::vector<uint8_t> reference = MsExpand(compressed);
    // Only what msexpand gives beyond n is dropped. The min keeps resize from padding a shorter
    // output with zeros, which could hide a difference.
    reference.resize(std::min(reference.size(), n));
    EXPECT_EQ(ours, reference);
  }
}

TEST_F(LzExpand, SeekAndSkipMoveOverTheExpandedContent) {
  REQUIRE_PEER("mscompress");
  std::vector<uint8_t> content = Wordy(100 * 1024, 7);
  std::string path = file("level.grf");
  testsupport::WriteBytes(path, content);
  std::string packed = coretest::Compress(path);
  ASSERT_FALSE(packed.empty());
  LzFileReader lz;
  ASSERT_TRUE(lz.open(packed));

  // Compares 32 bytes at the given position and leaves the reader 32 further on, which the
  // relative skips below count on. A failing ASSERT in here leaves only the lambda, not the test.
  auto expectAt = [&](size_t at) {
    uint8_t buf[32];
    ASSERT_TRUE(lz.read(buf, sizeof buf));
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + sizeof buf),
              std::vector<uint8_t>(content.begin() + long(at), content.begin() + long(at) + 32));
  };
  ASSERT_TRUE(lz.seek(50000));
  expectAt(50000);
  // The read ended at 50032, and 50032 - 20032 = 30000. The next skip starts from 30032 and so
  // lands on 70032.
  ASSERT_TRUE(lz.skip(-20032));
  expectAt(30000);
  ASSERT_TRUE(lz.skip(40000));
  expectAt(70032);
  ASSERT_TRUE(lz.seek(3));
  expectAt(3);
  // The 32 bytes read from position 3 end at 35, so the number is made of bytes 35 to 38, lowest
  // byte first.
  EXPECT_EQ(lz.readU32(), uint32_t(content[35]) | uint32_t(content[36]) << 8 | uint32_t(content[37]) << 16 |
                              uint32_t(content[38]) << 24);

  // The position just behind the last byte is a valid place to seek to; one further is refused
  // below.
  EXPECT_TRUE(lz.seek(int32_t(content.size())));
  EXPECT_EQ(lz.readByte(), -1);
  uint8_t b;
  EXPECT_TRUE(lz.read(&b, 1)) << "a short read is not an error";
  EXPECT_EQ(lz.readAvailable(&b, 1), 0);
  EXPECT_FALSE(lz.seek(int32_t(content.size()) + 1));
  // Counted from the end of the content, these two would land one past it and at -1.
  EXPECT_FALSE(lz.skip(1));
  EXPECT_FALSE(lz.skip(-int32_t(content.size()) - 1));
  // Length and position are not offered for a compressed file, even while it is open.
  EXPECT_EQ(lz.length(), -1);
  EXPECT_EQ(lz.tell(), -1);
  EXPECT_TRUE(lz.close());
  EXPECT_FALSE(lz.isOpen());
  EXPECT_FALSE(lz.seek(0));
}

TEST_F(LzExpand, PlainFilesReadUnchanged) {
  std::vector<uint8_t> content = RandomBytes(10000, 8);
  // Starts like a signature but is not one.
  content[0] = 'S';
  content[1] = 'Z';
  content[2] = 'D';
  content[3] = 'D';
  testsupport::WriteBytes(file("plain.bin"), content);
  LzFileReader lz;
  ASSERT_TRUE(lz.open(file("plain.bin")));
  EXPECT_FALSE(lz.isCompressed());
  EXPECT_EQ(ReadAll(lz), content);
  ASSERT_TRUE(lz.seek(9000));
  EXPECT_EQ(lz.readByte(), content[9000]);
  // Reading one byte moved the position to 9001, and 9001 - 1001 = 8000.
  ASSERT_TRUE(lz.skip(-1001));
  EXPECT_EQ(lz.readByte(), content[8000]);

  std::vector<uint8_t> whole;
  ASSERT_TRUE(ReadExpandedFile(file("plain.bin"), whole));
  EXPECT_EQ(whole, content);

  testsupport::WriteBytes(file("empty.bin"), {});
  // The vector still holds the 10000 bytes from above, so this also shows that old content is
  // replaced.
  ASSERT_TRUE(ReadExpandedFile(file("empty.bin"), whole));
  EXPECT_TRUE(whole.empty());
  ASSERT_TRUE(lz.open(file("empty.bin")));
  EXPECT_EQ(lz.readByte(), -1);
}

// A reference is two bytes: the low eight bits of the index, then its high four bits beside the
// length less 3. 0xF0 0xFF is thus index 0xFF0 = 4080 with length 15 + 3 = 18, and 0x64 0x02 is
// index 100 with length 5. The header declares 25 bytes, which is 1 + 18 + 1 + 5.
TEST_F(LzExpand, ReferencesReachTheInitialSpacesAndRepeatThemselves) {
  REQUIRE_PEER("msexpand");
  // flags 0b0101: literal 'x', reference (4080, 18): overlapping copy of 'x';
  // literal 'y', reference (100, 5): five bytes of the initial window (spaces)
  // that nothing has overwritten yet.
  std::vector<uint8_t> image = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0, 25, 0, 0, 0,
                                0x05, 'x', 0xF0, 0xFF, 'y', 0x64, 0x02};
  std::vector<uint8_t> out;
  ASSERT_TRUE(Succeeded(ExpandSzdd(image.data(), image.size(), out)));
  std::string expected = std::string(19, 'x') + "y" + std::string(5, ' ');
  EXPECT_EQ(AsString(out), expected);
  EXPECT_EQ(AsString(MsExpand(image)), expected);
}

TEST_F(LzExpand, DamagedFilesEndWhereTheirDataEnds) {
  REQUIRE_PEER("mscompress");
  std::vector<uint8_t> content = Wordy(50000, 9);
  testsupport::WriteBytes(file("whole.bin"), content);
  std::string packed = coretest::Compress(file("whole.bin"));
  ASSERT_FALSE(packed.empty());
  std::vector<uint8_t> compressed = testsupport::ReadBytes(packed);

  // Cuts in the middle, one byte before the end, just after the first flag byte and just after the
  // header. The header is whole in each, so opening succeeds and the loss shows only in reading.
  for (size_t keep : {compressed.size() / 2, compressed.size() - 1, kSzddHeaderSize + 1, kSzddHeaderSize}) {
    SCOPED_TRACE(keep);
    std::vector<uint8_t> cut(compressed.begin(), compressed.begin() + long(keep));
    testsupport::WriteBytes(file("cut.bin"), cut);
    LzFileReader lz;
    ASSERT_TRUE(lz.open(file("cut.bin")));
    std::vector<uint8_t> got = ReadAll(lz);
    EXPECT_LT(got.size(), content.size());
    // What does come out before the cut must be a true beginning of the content.
    EXPECT_EQ(got, std::vector<uint8_t>(content.begin(), content.begin() + long(got.size())));

    // Filled beforehand, so that the check for an empty vector proves the refusal cleared it.
    // Unlike the reader, which hands out what there is, the whole-file call gives all or nothing.
    std::vector<uint8_t> whole = {1, 2, 3};
    const Status refused = ReadExpandedFile(file("cut.bin"), whole);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(whole.empty());
    EXPECT_NE(refused.message().find("cut.bin"), std::string::npos);
    EXPECT_NE(refused.message().find("ends early"), std::string::npos) << refused.message();
  }
}

TEST_F(LzExpand, DamagedHeadersAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* problem;
  };
  // The first image has 11 of the 14 header bytes and stops inside the length field; the second
  // has 'B' where the valid images have 'A'.
  const std::vector<Case> cases = {
      {"header cut short", {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0, 5}, "incomplete"},
      {"unknown mode", {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'B', 0, 1, 0, 0, 0, 0xFF, 'a'},
       "compression mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteBytes(file("bad.grf"), c.image);
    LzFileReader lz;
    const Status refused = lz.open(file("bad.grf"));
    EXPECT_FALSE(refused);
    EXPECT_FALSE(lz.isOpen());
    EXPECT_NE(refused.message().find("bad.grf"), std::string::npos);
    EXPECT_NE(refused.message().find(c.problem), std::string::npos) << refused.message();
    std::vector<uint8_t> whole;
    const Status refused2 = ReadExpandedFile(file("bad.grf"), whole);
    EXPECT_FALSE(refused2);
    EXPECT_NE(refused2.message().find(c.problem), std::string::npos) << refused2.message();
  }
  std::vector<uint8_t> out;
  // No path is passed here, so the message stands without a file name in front.
  const Status nothing = ExpandSzdd(nullptr, 0, out);
  EXPECT_FALSE(nothing);
  EXPECT_EQ(nothing.message(), "not an LZ-compressed (SZDD) file");

  // A folder is not a file to read.
  LzFileReader lz;
  const Status refused3 = lz.open(dir.path());
  EXPECT_FALSE(refused3);
  EXPECT_NE(refused3.message().find("not a regular file"), std::string::npos) << refused3.message();
  EXPECT_FALSE(ReadExpandedFile(dir.path(), out));
}

TEST_F(LzExpand, OutputNeverPassesTheDeclaredLength) {
  // A stream holding 16 literals under a header that declares 5.
  std::vector<uint8_t> content(16, 'q');
  std::vector<uint8_t> image = coretest::LiteralSzdd(content);
  image[10] = 5;
  std::vector<uint8_t> out;
  ASSERT_TRUE(Succeeded(ExpandSzdd(image.data(), image.size(), out)));
  EXPECT_EQ(out, std::vector<uint8_t>(5, 'q'));

  // A header declaring 4 GB over a few bytes allocates only what the data can give.
  image[10] = 0xFF, image[11] = 0xFF, image[12] = 0xFF, image[13] = 0xFF;
  // Data ending before the declared length is no error for ExpandSzdd, whereas ReadExpandedFile
  // refuses it as ending early.
  ASSERT_TRUE(Succeeded(ExpandSzdd(image.data(), image.size(), out)));
  EXPECT_EQ(out, content);
  // A flag byte and eight references, 17 bytes in all, give at most 8 * 18 = 144 bytes, so this
  // short stream stays far below the bound.
  EXPECT_LE(out.capacity(), size_t(1024));
}

TEST_F(LzExpand, LiteralWriterOfTheTestsMatchesMsexpand) {
  REQUIRE_PEER("msexpand");
  // 37 is four groups of eight and five more, so the last group is only partly filled.
  std::vector<uint8_t> content = RandomBytes(37, 10);
  EXPECT_EQ(MsExpand(coretest::LiteralSzdd(content)), content);
}
