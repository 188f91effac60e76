// SPZ compressed page files: expanded (size word checked and not), and read
// by the verifier beside a good level.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const std::string spz = Put("in.spz", data, size);
  const std::string swp = PathOf("out.swp");
  Vmtool({"tex", "expand", spz, swp});
  Vmtool({"tex", "expand", spz, swp, "--force"});
  Vmtool({"level", "verify", GoodLevel(), "--pid", GoodPid(), "--swp", GoodSwp(), "--spz", spz});
  return 0;
}
