// Sound banks: listed, a block exported as stored, decoded and encoded, a
// wave added (plain and compressed) and a block renamed.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz;
  const std::string bank = Put("in.zsb", data, size);
  const std::string wave = PathOf("out.wav");
  Vmtool({"bank", "list", bank});
  for (const char* block : {"0", "1"}) {
    Vmtool({"bank", "export", bank, block, wave});
    Vmtool({"bank", "export", bank, block, wave, "--decode"});
    Vmtool({"bank", "export", bank, block, wave, "--encode"});
  }
  Vmtool({"bank", "rename", bank, "0", "renamed"});
  Put("in.zsb", data, size);
  Vmtool({"bank", "add", "-c", bank, GoodWave(), "added"});
  return 0;
}
