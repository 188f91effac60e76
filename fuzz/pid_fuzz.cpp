// Texture directories (PID): listed, checked, pictured, an image extracted,
// rebuilt and refreshed against a good page file, and verified with a level.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const std::string pid = Put("in.pid", data, size);
  Vmtool({"tex", "list", pid});
  if (Vmtool({"tex", "check", pid}) != 0) return 0;
  Vmtool({"tex", "picture", pid, PathOf("picture.bmp")});
  Vmtool({"tex", "extract", pid, GoodSwp(), kGoodKey, PathOf("image.bmp")});
  Vmtool({"tex", "rebuild", pid, GoodSwp(), PathOf("out.pid"), PathOf("out.swp")});
  Vmtool({"tex", "refresh", pid, GoodSwp(), PathOf("out.pid"), PathOf("out.swp")});
  Vmtool({"tex", "add", pid, CopyTo(GoodSwp(), "work.swp"), GoodBmp(), "--key", "00005678"});
  Vmtool({"level", "verify", GoodLevel(), "--name", "good", "--pid", pid, "--swp", GoodSwp()});
  return 0;
}
