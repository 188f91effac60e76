// Text scenes: imported as a level, and the level read back.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const std::string text = Put("in.txt", data, size);
  const std::string grf = PathOf("out.grf");
  if (Vmtool({"scene", "import", text, grf}) == 0) Vmtool({"level", "info", grf});
  return 0;
}
