// Pictures of every kind (PNG, JPEG, TGA, every common BMP): added as a
// texture (dithered and not), used as the mask of a good one, and made into
// a terrain as a heightmap (16-bit grey PNGs kept in 16 bits).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const std::string picture = Put("in.picture", data, size);
  const std::string pid = CopyTo(GoodPid(), "work.pid");
  const std::string swp = CopyTo(GoodSwp(), "work.swp");
  Vmtool({"tex", "add", pid, swp, picture, "--key", "00005678", "--mips"});
  Vmtool({"tex", "add", pid, swp, picture, "--key", "00005679", "--no-dither", "--transparent"});
  Vmtool({"tex", "add", pid, swp, GoodBmp(), "--key", "00009abc", "--mask", picture});
  Vmtool({"terrain", "create", PathOf("work.wtd"), picture, "--origin", "0", "0", "--extent", "64", "--scale", "1"});
  return 0;
}
