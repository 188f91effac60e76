// 8-bit BMP files: added as a texture (also as its own mask) and read as a
// terrain heightmap.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const std::string bmp = Put("in.bmp", data, size);
  const std::string pid = CopyTo(GoodPid(), "work.pid");
  const std::string swp = CopyTo(GoodSwp(), "work.swp");
  Vmtool({"tex", "add", pid, swp, bmp, "--key", "00005678", "--mips"});
  Vmtool({"tex", "add", pid, swp, GoodBmp(), "--key", "00009abc", "--mask", bmp, "--transparent"});
  Vmtool({"terrain", "create", PathOf("out.wtd"), bmp, "--origin", "0", "0", "--extent", "64", "--scale", "1"});
  return 0;
}
