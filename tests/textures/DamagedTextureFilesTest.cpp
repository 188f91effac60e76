// Texture files whose numbers claim far more than they hold: refused or
// handled in bounded time and memory, as vmtool runs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Messages.h"
#include "textures/TextureDirectory.h"
#include "textures/TexturePages.h"

using namespace testsupport;

namespace {

// A directory of one 8-bit entry without palette: the header words, then the
// entry's fourteen words.
std::vector<uint8_t> OneEntryPid(uint32_t swpOffset, uint32_t width, uint32_t height, uint32_t stride) {
  std::vector<uint8_t> pid;
  for (uint32_t w : {0x130u, 0x10u, 0x20u, 1u, 0x20u, 0u, 0u, 0x600000u}) AppendU32(pid, w);
  for (uint32_t w : {56u, swpOffset, width, height, stride, 8u, 0u, 0u, 0u, 0u, 0xFFFFFFFFu, 0u, 0x1234u, 0u})
    AppendU32(pid, w);
  return pid;
}

struct Measured {
  RunResult run;
  long peakKb = -1;
};

// Runs vmtool under /usr/bin/time, for its peak memory.
Measured MeasuredVmtool(const TempDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", dir.file("peak"), VmtoolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  Measured m;
  m.run = Run(argv);
  std::string peak = ReadText(dir.file("peak"));
  size_t line = peak.find_last_of('\n', peak.size() >= 2 ? peak.size() - 2 : 0);
  m.peakKb = std::stol(line == std::string::npos ? peak : peak.substr(line + 1));
  return m;
}

// Far more than the files below need, far less than what their numbers claim.
constexpr long kBoundKb = 160 * 1024;

class DamagedTextureFiles : public FileTest {};

TEST_F(DamagedTextureFiles, AnImageWithoutWidthButMillionsOfRowsIsRefused) {
  // The directory parses (its numbers fit its bytes); the page file's read of
  // the image refuses it before taking any memory for it.
  const std::vector<uint8_t> tall = OneEntryPid(0, 0, 0x7FFFFFFF, 0);
  TextureDirectory directory;
  ASSERT_TRUE(ParsePid(tall.data(), tall.size(), "tall.pid", directory));
  ASSERT_EQ(directory.entries.size(), 1u);
  ASSERT_TRUE(CreateEmptySwp(file("empty.swp")));
  SwpFile swp;
  ASSERT_TRUE(swp.OpenRead(file("empty.swp")));
  TextureImage image;
  const Status refused = ExtractEntry(directory, 0, swp, image);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find("empty.swp: the image of entry 0 (0 x 2147483647) is larger than the file"),
            std::string::npos)
      << refused.message();
  EXPECT_TRUE(image.pixels.empty());
  swp.Close();

  // The program: refused, nothing written, bounded memory.
  WriteBytes(file("tall.pid"), tall);
  ASSERT_EQ(RunVmtool({"tex", "new-swp", file("page.swp")}).exitCode, 0);
  Measured m = MeasuredVmtool(dir, {"tex", "extract", file("tall.pid"), file("page.swp"), "1234", file("out.bmp")});
  EXPECT_EQ(m.run.exitCode, 1);
  EXPECT_NE(m.run.err.find("page.swp: the image of entry 0 (0 x 2147483647) is larger than the file"),
            std::string::npos)
      << m.run.err;
  EXPECT_FALSE(FileExists(file("out.bmp")));
  EXPECT_LT(m.peakKb, kBoundKb);
}

TEST_F(DamagedTextureFiles, ThePictureOfAnEntryFarIntoThePageFileIsWrittenInBoundedMemory) {
  WriteBytes(file("far.pid"), OneEntryPid(0xFFFF0000u, 64, 64, 512));
  Measured m = MeasuredVmtool(dir, {"tex", "picture", file("far.pid"), file("picture.bmp")});
  ASSERT_EQ(m.run.exitCode, 0) << m.run.err;
  // end = 0xFFFF0000 + 63 * 512 + 64, a picture row per 4096 bytes: 1 048 567 rows of 128.
  const uint64_t rows = (0xFFFF0000ull + 63 * 512 + 64) / 4096;
  std::vector<uint8_t> picture = ReadBytes(file("picture.bmp"));
  ASSERT_EQ(picture.size(), 1078 + 128 * rows);
  EXPECT_EQ(LoadU32(&picture[22]), rows);
  // The entry is 8 cells wide and tall from picture row 0xFFFF0, cut by the
  // picture's end: its last rows, that is the first rows of the file.
  const uint8_t colour = picture[1078];
  EXPECT_NE(colour, 0);
  const uint64_t x0 = (0xFFFF0000u / 8) & 63;
  for (uint64_t fileRow = 0; fileRow < rows; fileRow += (fileRow < 16 ? 1 : 4099)) {
    const uint64_t pictureRow = rows - 1 - fileRow;
    const bool painted = pictureRow >= 0xFFFF0;
    for (uint64_t x = 0; x < 128; ++x) {
      const bool inside = painted && x >= x0 && x < x0 + 8;
      ASSERT_EQ(picture[1078 + fileRow * 128 + x], inside ? colour : 0) << fileRow << " " << x;
    }
  }
  EXPECT_LT(m.peakKb, kBoundKb);
}

TEST_F(DamagedTextureFiles, AnSpzSizeWordOfAGigabyteTakesNoGigabyte) {
  std::vector<uint8_t> spz;
  AppendU32(spz, 0x3FFFFFFF);
  spz.push_back(0xFF);
  for (char c : std::string("abcdefgh")) spz.push_back(uint8_t(c));
  // In memory: the expansion never reserves what the size word claims.
  MessageRecorder said;
  std::vector<uint8_t> swp;
  const Status refused = ParseSpz(spz.data(), spz.size(), "huge.spz", swp, false, said);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.message().rfind("huge.spz: expands to 8 bytes, but its size word says 1073741823", 0), 0u)
      << refused.message();
  EXPECT_TRUE(swp.empty());
  EXPECT_LT(swp.capacity(), size_t(1) << 20);
  ASSERT_TRUE(ParseSpz(spz.data(), spz.size(), "huge.spz", swp, true, said));
  EXPECT_EQ(std::string(swp.begin(), swp.end()), "abcdefgh");
  EXPECT_LT(swp.capacity(), size_t(1) << 20);
  EXPECT_EQ(said.All(), "");  // far too short for a progress line

  // The program, refusing and then forced.
  WriteBytes(file("huge.spz"), spz);
  Measured m = MeasuredVmtool(dir, {"tex", "expand", file("huge.spz"), file("out.swp")});
  EXPECT_EQ(m.run.exitCode, 1);
  EXPECT_NE(m.run.err.find("huge.spz: expands to 8 bytes, but its size word says 1073741823"), std::string::npos)
      << m.run.err;
  EXPECT_LT(m.peakKb, kBoundKb);
  m = MeasuredVmtool(dir, {"tex", "expand", file("huge.spz"), file("out.swp"), "--force"});
  EXPECT_EQ(m.run.exitCode, 0) << m.run.err;
  EXPECT_EQ(ReadText(file("out.swp")), "abcdefgh");
  EXPECT_LT(m.peakKb, kBoundKb);
}

}  // namespace
