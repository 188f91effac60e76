// Making SPZ files: tex compress and CompressLzss, checked by the expander, by
// a second decoder written here from the format's description, and against
// the greedy longest-match parse of the same bytes.
#include <random>

#include "TestSupport.h"
#include "core/Messages.h"
#include "TexTestSupport.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "textures/TextureOperations.h"

using testsupport::FileTest;
using testsupport::ReadBytes;
using testsupport::RunVmtool;
using testsupport::WriteBytes;

namespace {

// The format as described: a 4096-byte window of zeros written from index
// 4078; flag bytes read least significant bit first; a set bit is a literal,
// a clear bit a reference c1, c2 copying (c2 & 15) + 3 bytes from window
// index c1 + 256 * (c2 >> 4), one at a time. Stops at the end of the data.
std::vector<uint8_t> DescribedDecode(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> window(4096, 0), out;
  unsigned r = 4078;
  size_t i = 0;
  auto put = [&](uint8_t c) {
    out.push_back(c);
    window[r] = c;
    r = (r + 1) % 4096;
  };
  while (i < in.size()) {
    unsigned flags = in[i++];
    for (int bit = 0; bit < 8 && i < in.size(); ++bit) {
      if (flags & (1u << bit)) {
        put(in[i++]);
      } else {
        if (i + 1 >= in.size()) return out;
        unsigned at = in[i] + 256 * (in[i + 1] >> 4), count = (in[i + 1] & 15) + 3;
        i += 2;
        for (unsigned k = 0; k < count; ++k) put(window[(at + k) % 4096]);
      }
    }
  }
  return out;
}

std::vector<uint8_t> Compressed(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  CompressLzss(in.data(), in.size(), out);
  return out;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> out(n);
  for (uint8_t& b : out) b = uint8_t(random());
  return out;
}

class CompressTest : public FileTest {
 protected:
  // A level's page file as a rebuild writes it: patterned and noisy
  // textures, with and without mip levels, packed into a fresh 6 MB file.
  std::vector<uint8_t> RebuiltPageFile() {
    EXPECT_TRUE(Succeeded(CreateEmptyTextures(file("src.pid"), file("src.swp"))));
    TextureAdder adder;
    EXPECT_TRUE(Succeeded(adder.Open(file("src.pid"), file("src.swp"))));
    for (uint32_t k = 0; k < 24; ++k) {
      TextureImage image = textest::Image(8u << (k % 5), 8u << ((k + 2) % 5), 256, k);
      if (k % 3 == 0) image.pixels = RandomBytes(image.pixels.size(), k);
      EXPECT_TRUE(adder.AddImage(image, 0x100 + k, k % 2 == 0, false));
    }
    EXPECT_TRUE(adder.Finish(""));
    MessageRecorder said;  // the rebuild's progress lines
    EXPECT_TRUE(RebuildTextures(TextureFiles{file("l.pid"), file("l.swp"), ""},
                                TextureFiles{file("src.pid"), file("src.swp"), ""}, said));
    return ReadBytes(file("l.swp"));
  }
};

TEST_F(CompressTest, RoundTripsAndIsNoLargerThanTheGreedyParse) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"one byte", {7}},
      {"all zero", std::vector<uint8_t>(300000, 0)},
      {"random", RandomBytes(200000, 5)},
      {"runs and repeats", textest::Pattern(512, 300, 3)},
      {"rebuilt page file", RebuiltPageFile()},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> packed = Compressed(c.bytes);
    EXPECT_EQ(DescribedDecode(packed), c.bytes) << c.name;
    std::vector<uint8_t> expanded;
    bool complete = false;
    ExpandLzss(packed.data(), packed.size(), expanded, complete);
    EXPECT_TRUE(complete) << c.name;
    EXPECT_EQ(expanded, c.bytes) << c.name;
    EXPECT_LE(packed.size(), textest::GreedyLzssSize(c.bytes)) << c.name;
  }
  EXPECT_TRUE(Compressed({}).empty());
}

TEST_F(CompressTest, VmtoolCompressThenExpandGivesBackThePageFile) {
  const std::vector<uint8_t> swp = RebuiltPageFile();
  ASSERT_GE(swp.size(), 0x600000u);  // mipped images sit past the primary space
  WriteBytes(file("zero.swp"), std::vector<uint8_t>(0x600000, 0));
  WriteBytes(file("empty.swp"), {});
  for (const char* name : {"l", "zero", "empty"}) {
    const std::string swpPath = file(std::string(name) + ".swp"), spzPath = file(std::string(name) + ".spz");
    const std::vector<uint8_t> original = ReadBytes(swpPath);
    auto r = RunVmtool({"tex", "compress", swpPath, spzPath});
    ASSERT_EQ(r.exitCode, 0) << name << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<uint8_t> spz = ReadBytes(spzPath);
    ASSERT_GE(spz.size(), 4u);
    EXPECT_EQ(LoadU32(spz.data()), original.size()) << name;
    EXPECT_EQ(DescribedDecode(std::vector<uint8_t>(spz.begin() + 4, spz.end())), original) << name;
    r = RunVmtool({"tex", "expand", spzPath, file("back.swp")});
    ASSERT_EQ(r.exitCode, 0) << name << r.err;
    EXPECT_EQ(ReadBytes(file("back.swp")), original) << name;
  }
  // A page file of zeros: one literal, then references of up to 18 bytes
  // (9 bits for the literal, 17 for each reference, flag bits included).
  const int64_t bits = 9 + (0x600000 - 1 + 17) / 18 * 17;
  EXPECT_EQ(FileSize(file("zero.spz")), 4 + (bits + 7) / 8);
}

TEST_F(CompressTest, VmtoolCompressRefusesToWriteOverItsInput) {
  WriteBytes(file("p.swp"), textest::Pattern(64, 64));
  const auto before = ReadBytes(file("p.swp"));
  auto r = RunVmtool({"tex", "compress", file("p.swp"), dir.path() + "/./p.swp"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("is the same file as"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(file("p.swp")), before);
  r = RunVmtool({"tex", "compress", file("missing.swp"), file("m.spz")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("missing.swp: cannot open: No such file or directory"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(file("m.spz")));
}

}  // namespace
