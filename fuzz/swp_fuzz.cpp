// Texture page files (SWP) under a good directory: an image extracted, the
// textures rebuilt and refreshed, compressed, and verified with a level.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const std::string swp = Put("in.swp", data, size);
  Vmtool({"tex", "extract", GoodPid(), swp, kGoodKey, PathOf("image.bmp")});
  Vmtool({"tex", "rebuild", GoodPid(), swp, PathOf("out.pid"), PathOf("out.swp"), "--spz", PathOf("out.spz")});
  Vmtool({"tex", "refresh", GoodPid(), swp, PathOf("out.pid"), PathOf("out.swp")});
  Vmtool({"level", "verify", GoodLevel(), "--name", "good", "--pid", GoodPid(), "--swp", swp});
  return 0;
}
