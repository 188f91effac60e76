// tex extract and tex picture write a PNG when the name ends in ".png": it
// holds the pixels of the BMP they write otherwise, as PIL reads both.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/FileIO.h"

using testsupport::RunVmtool;

namespace {

class TexturePng : public testsupport::FileTest {
};

TEST_F(TexturePng, ExtractAndPictureWriteThePixelsOfTheirBmpsAsPng) {
  REQUIRE_PEER(testsupport::kSystemPython);
  auto made = testsupport::Run({testsupport::kSystemPython, "-c", R"(
import sys
from PIL import Image
d = sys.argv[1]
src = Image.new('RGB', (64, 64))
src.putdata([((x * 7 + y * 3) % 256, (x * 11) % 256, (y * 13 + x * 5) % 256) for y in range(64) for x in range(64)])
src.quantize(200).crop((0, 0, 37, 23)).save(d + '/pal.bmp')
src.quantize(16).crop((0, 0, 32, 16)).save(d + '/sixteen.png', bits=4)
src.save(d + '/rgb.png')
)",
                                dir.path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ASSERT_EQ(RunVmtool({"tex", "new", file("t.pid"), file("t.swp")}).exitCode, 0);
  const char* pictures[] = {"pal.bmp", "sixteen.png", "rgb.png"};
  const char* keys[] = {"00000011", "00000012", "00000013"};
  for (int i = 0; i < 3; ++i) {
    auto r = RunVmtool({"tex", "add", file("t.pid"), file("t.swp"), file(pictures[i]), "--key", keys[i], "--mips"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  std::vector<std::string> pairs;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(keys[i]);
    const std::string bmp = file(std::string(keys[i]) + ".bmp");
    // The ending in any case.
    const std::string png = file(std::string(keys[i]) + (i == 1 ? ".PNG" : ".png"));
    auto r = RunVmtool({"tex", "extract", file("t.pid"), file("t.swp"), keys[i], bmp});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunVmtool({"tex", "extract", file("t.pid"), file("t.swp"), keys[i], png});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    pairs.insert(pairs.end(), {bmp, png});
  }
  auto r = RunVmtool({"tex", "picture", file("t.pid"), file("pid.bmp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunVmtool({"tex", "picture", file("t.pid"), file("pid.png")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Writing PID picture \"" + file("pid.png") + "\"\n");
  pairs.insert(pairs.end(), {file("pid.bmp"), file("pid.png")});
  auto same = testsupport::PilSamePixels(pairs);
  EXPECT_EQ(same.exitCode, 0) << same.err;
  EXPECT_EQ(same.out, "4\n");
}

// A PID whose picture has no rows (no image reaches a picture row) has a BMP
// of its header and palette alone; a PNG cannot be empty and is refused.
TEST_F(TexturePng, APictureOfNoRowsIsRefusedAsAPng) {
  ASSERT_EQ(RunVmtool({"tex", "new", file("t.pid"), file("t.swp")}).exitCode, 0);
  ASSERT_EQ(RunVmtool({"tex", "picture", file("t.pid"), file("pid.bmp")}).exitCode, 0);
  auto r = RunVmtool({"tex", "picture", file("t.pid"), file("pid.png")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(file("pid.png") + ": a PNG cannot hold a picture of 128 x 0 pixels"), std::string::npos)
      << r.err;
  EXPECT_FALSE(FileExists(file("pid.png")));
}

}  // namespace
