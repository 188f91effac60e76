// Value files, read where the program reads them: the values section of a
// text scene, then written back by the level's value export.
#include "FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  std::string scene = kGoodScene;
  scene.resize(scene.find("[values]\n") + 9);
  scene.append(reinterpret_cast<const char*>(data), size);
  const std::string text = Put("in.txt", scene);
  const std::string grf = PathOf("out.grf");
  if (Vmtool({"scene", "import", text, grf}) == 0) {
    Vmtool({"level", "export", grf, PathOf("out")});
    Vmtool({"level", "verify", grf, "--name", "out"});
  }
  return 0;
}
