// Model files through assimp: the declared-size checks, then the model
// library in a process of its own and the import into a level. A binary glTF is
// known to assimp by its name only; every other format by its content.
#include <cstring>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const bool glb = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
  const std::string model = Put(glb ? "in.glb" : "in.model", data, size);
  const std::string grf = PathOf("out.grf");
  if (Vmtool({"model", "import", model, grf}) == 0) Vmtool({"level", "info", grf});
  return 0;
}
