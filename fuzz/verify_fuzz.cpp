// The verifier on a small level folder: the level and its directory taken
// by name from the data folder, the input standing for the level.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  static const bool folderMade = [] {
    CopyTo(GoodPid(), "site-130.pid");
    return true;
  }();
  (void)folderMade;
  const std::string grf = Put("site.grf", data, size);
  Vmtool({"level", "verify-folder", "site", "--data-folder", Scratch()});
  Vmtool({"level", "verify", grf, "--pid", GoodPid(), "--swp", GoodSwp(), "--spz", PathOf("none.spz")});
  return 0;
}
