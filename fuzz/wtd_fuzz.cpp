// Terrain files (WTD): exported as heightmaps (every level up to 1024 x 1024,
// and the coarsest) and dumped as text.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const std::string wtd = Put("in.wtd", data, size);
  // A file of a few bytes may rightly claim a terrain of up to 16384 x 16384
  // (a flat one is 92 bytes). Its rows are rebuilt one at a time in the same
  // few rows of memory whatever the side, but the time is that of its 268
  // million samples: about 16 s under the sanitizers, 1.2 s at 4096 x 4096,
  // 0.1 s at 1024 x 1024. The test suite exports the largest sides under a
  // memory limit; here the file's levels are used up to 10, which reach the
  // same code at a fuzzer's pace.
  Vmtool({"terrain", "export", wtd, PathOf("out.bmp"), "--levels", "-10"});
  Vmtool({"terrain", "export", wtd, PathOf("out.bmp"), "--levels", "1"});
  Vmtool({"terrain", "dump", wtd, PathOf("out.txt")});
  return 0;
}
