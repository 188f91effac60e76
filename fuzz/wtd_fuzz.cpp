// Terrain files (WTD): exported as heightmaps (every level up to 256 x 256,
// and the coarsest) and dumped as text.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const std::string wtd = Put("in.wtd", data, size);
  // A file of a few bytes may rightly claim a terrain of up to 16384 x 16384
  // (a flat one is 92 bytes), whose picture takes seconds to minutes to
  // write under the sanitizers: more than a fuzzer's time per input (at 2048
  // x 2048, under half an input a second). Such sides are exported by the
  // test suite under a memory limit; here the file's levels are used up to 8,
  // which reach the same code.
  Vmtool({"terrain", "export", wtd, PathOf("out.bmp"), "--levels", "-8"});
  Vmtool({"terrain", "export", wtd, PathOf("out.bmp"), "--levels", "1"});
  Vmtool({"terrain", "dump", wtd, PathOf("out.txt")});
  return 0;
}
