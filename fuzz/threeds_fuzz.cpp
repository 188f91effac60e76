// 3DS files: the chunk check, then lib3ds and the import into a level.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const std::string model = Put("in.3ds", data, size);
  const std::string grf = PathOf("out.grf");
  if (Vmtool({"3ds", "import", model, grf}) == 0) Vmtool({"level", "info", grf});
  return 0;
}
