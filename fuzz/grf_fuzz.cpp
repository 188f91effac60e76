// Levels (GRF), and SCN files naming them: every level verb that reads one.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const std::string grf = Put("in.grf", data, size);
  const std::string out = PathOf("out.grf");
  Vmtool({"level", "info", grf});
  if (Vmtool({"level", "copy", grf, out}) == 0) Vmtool({"level", "info", out});
  Vmtool({"level", "export", grf, PathOf("out")});
  Vmtool({"level", "strip", grf, out});
  Vmtool({"level", "extract", grf, out, "rock1", "crate"});
  // The same bytes as the SCN of a good level.
  const std::string scn = Put("in.scn", data, size);
  Vmtool({"level", "verify", GoodLevel(), "--name", "good", "--scn", scn});
  return 0;
}
