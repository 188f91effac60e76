// Value text held in memory: read into a set, and imported into an index with
// its messages (said to no one).
#include <cstddef>
#include <cstdint>

#include "core/Messages.h"
#include "values/ValueFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ValueSet set;
  ParseValueFile(data, size, "in.txt", set).ignore();
  ValueIndex index;
  (void)ImportValues(index, data, size, "in.txt", SilentMessages());
  return 0;
}
