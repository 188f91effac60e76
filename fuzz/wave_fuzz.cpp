// Wave files: added to a bank as stored and compressed, then exported back.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const std::string wave = Put("in.wav", data, size);
  const std::string bank = PathOf("out.zsb");
  for (bool compressed : {false, true}) {
    Vmtool({"bank", "create", bank, "--force"});
    if (compressed ? Vmtool({"bank", "add", "-c", bank, wave, "sound"}) : Vmtool({"bank", "add", bank, wave, "sound"}))
      continue;
    Vmtool({"bank", "export", bank, "0", PathOf("back.wav"), compressed ? "--decode" : "--encode"});
  }
  return 0;
}
