// Heightmaps drawn with PIL go through vmtool terrain create and export, and
// come back as PIL and ImageMagick read them.
#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"


using testsupport::RunVmtool;

namespace {

// Each test gets a fresh folder, so both can write make.py and their pictures without meeting.
class TerrainInterop : public testsupport::FileTest {};

// Draws the source pictures into the folder given as its argument, each value cut to a whole
// number from 0 to 255. Because the export draws the highest point as 255, a picture can only
// return at its own grey levels if it reaches 255 or is all black. The ramps do so at their last
// pixel, the diagonal at its far corner (510 * 255 / 510) and the hill at (100, 140); flat93 does
// not, and has its own test below.
const char* kMakeScript = R"(
import math, sys
from PIL import Image
def save(name, n, f):
    im = Image.new('L', (n, n))
    im.putdata([max(0, min(255, int(f(x, y, n)))) for y in range(n) for x in range(n)])
    im.save(name)
d = sys.argv[1]
save(d + '/flat.bmp', 64, lambda x, y, n: 255)
save(d + '/flat93.bmp', 64, lambda x, y, n: 93)
save(d + '/flat0.bmp', 32, lambda x, y, n: 0)
save(d + '/rampx.bmp', 64, lambda x, y, n: x * 255 / (n - 1))
save(d + '/rampy.bmp', 128, lambda x, y, n: y * 255 / (n - 1))
save(d + '/diagonal.bmp', 256, lambda x, y, n: (x + y) * 255 / (2 * n - 2))
save(d + '/hill.bmp', 256, lambda x, y, n: 255 * math.exp(-((x - 100) ** 2 + (y - 140) ** 2) / 5000.0))
)";

// Prints "largest mean" of the absolute differences of two pictures.
const char* kCompareScript = R"(
import sys
from PIL import Image
a, b = Image.open(sys.argv[1]), Image.open(sys.argv[2])
assert a.size == b.size and b.mode in ('L', 'P'), (a.size, b.size, b.mode)
d = [abs(p - q) for p, q in zip(a.getdata(), b.getdata())]
print(max(d), sum(d) / len(d))
)";

TEST_F(TerrainInterop, PilHeightmapsComeBackWithinTheQuantisation) {
  REQUIRE_PEER(testsupport::kSystemPython);
  REQUIRE_PEER("/usr/bin/convert");
  testsupport::WriteText(file("make.py"), kMakeScript);
  testsupport::WriteText(file("compare.py"), kCompareScript);
  auto made = testsupport::Run({testsupport::kSystemPython, file("make.py"), dir.path()});
  ASSERT_EQ(made.exitCode, 0) << made.err;

  // The names are those of the files make.py saves. Flat pictures must return exactly; the sloping
  // ones may be off by a few levels at single pixels, but by no more than half a level on average,
  // or one for the diagonal.
  const struct {
    const char* name;
    int largest;  // the largest difference allowed, in grey levels
    double mean;
  } cases[] = {{"flat", 0, 0},     {"flat0", 0, 0},    {"rampx", 2, 0.5},
               {"rampy", 2, 0.5}, {"diagonal", 3, 1.0}, {"hill", 2, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bmp = file(std::string(c.name) + ".bmp");
    const std::string wtd = file(std::string(c.name) + ".wtd");
    const std::string back = file(std::string(c.name) + "-back.bmp");
    auto r = RunVmtool({"terrain", "create", wtd, bmp, "--origin", "0", "0", "--extent", "512", "--scale", "1"});
    // The ASSERT checks end the whole test, since the later steps need this file; the EXPECT
    // checks below let the remaining pictures run.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunVmtool({"terrain", "export", wtd, back});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto compared = testsupport::Run({testsupport::kSystemPython, file("compare.py"), bmp, back});
    // Checked before the figures are read: a different size or picture mode stops the script
    // before it prints them.
    ASSERT_EQ(compared.exitCode, 0) << compared.err;
    std::istringstream figures(compared.out);
    int largest = -1;
    double mean = -1;
    figures >> largest >> mean;
    // A flat black picture has no highest point above 0: it comes back black.
    EXPECT_LE(largest, c.largest) << compared.out;
    EXPECT_LE(mean, c.mean) << compared.out;
    // Printed on success too, so that the distance to the limits can be seen.
    std::printf("%s: largest difference %d, mean %.3f\n", c.name, largest, mean);

    // ImageMagick reads the same pixels as PIL.
    auto converted = testsupport::Run({"/usr/bin/convert", back, "-depth", "8", "gray:" + back + ".gray"});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    // The .gray file is bare pixels without a header, 64 * 64 = 4096 bytes for rampx, so it can be
    // compared directly with the rows PIL gives. For a paletted picture getdata gives palette
    // indexes, so equality also needs each index to be its grey level.
    auto same = testsupport::Run({testsupport::kSystemPython, "-c",
                     "import sys\nfrom PIL import Image\n"
                     "im = Image.open(sys.argv[1])\n"
                     "rows = [bytes(im.getdata())[i * im.size[0]:(i + 1) * im.size[0]] for i in range(im.size[1])]\n"
                     "sys.exit(0 if b''.join(rows) == open(sys.argv[2], 'rb').read() else 1)\n",
                     back, back + ".gray"});
    EXPECT_EQ(same.exitCode, 0) << same.err;
  }
}

TEST_F(TerrainInterop, AFlatPictureComesBackAsItsHighestPointWithItsHeight) {
  REQUIRE_PEER(testsupport::kSystemPython);
  testsupport::WriteText(file("make.py"), kMakeScript);
  ASSERT_EQ(testsupport::Run({testsupport::kSystemPython, file("make.py"), dir.path()}).exitCode, 0);
  auto r = RunVmtool({"terrain", "create", file("f.wtd"), file("flat93.bmp"), "--origin", "0", "0", "--extent",
                      "64", "--scale", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(RunVmtool({"terrain", "export", file("f.wtd"), file("f.bmp")}).exitCode, 0);
  // The export draws the highest point as 255: every pixel is 255, and the
  // height of one grey level gives the original 93 back.
  auto read = testsupport::Run({testsupport::kSystemPython, "-c",
                                "import sys\nfrom PIL import Image\n"
                                "print(sorted(set(Image.open(sys.argv[1]).getdata())))",
                                file("f.bmp")});
  // The script prints the distinct values, so a single stray pixel would show up as a second
  // number.
  EXPECT_EQ(read.out, "[255]\n");
  // The first three figures match the origin and extent passed to create. The last is the height
  // of one grey level, 93 / 255 = 0.364706, and 255 * 0.364706 is 93 again.
  EXPECT_EQ(testsupport::ReadText(file("f.txt")), "0 0 64 0.364706\n");
}

}  // namespace
