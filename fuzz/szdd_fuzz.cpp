// SZDD-compressed levels (as MS COMPRESS writes them): read and written again.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const std::string grf = Put("in.grf", data, size);
  Vmtool({"level", "info", grf});
  Vmtool({"level", "copy", grf, PathOf("out.grf")});
  return 0;
}
