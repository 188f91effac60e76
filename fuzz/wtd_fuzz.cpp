// Terrain files (WTD): exported as heightmaps (every level, and the coarsest)
// and dumped as text.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const std::string wtd = Put("in.wtd", data, size);
  Vmtool({"terrain", "export", wtd, PathOf("out.bmp")});
  Vmtool({"terrain", "export", wtd, PathOf("out.bmp"), "--levels", "1"});
  Vmtool({"terrain", "dump", wtd, PathOf("out.txt")});
  return 0;
}
