// vm_lz_read IN STREAM.out WHOLE.out
// Reads IN through the LZ layer twice, as the level library does: piece by
// piece through LzFileReader into STREAM.out, and whole through
// ReadExpandedFile into WHOLE.out. Built for every platform, so that the
// platform's LZ service and our own expander can be compared on one file.
#include <cstdio>
#include <vector>

#include "core/ByteStream.h"
#include "core/FileIO.h"
#include "core/LzExpand.h"
#include "core/Status.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vm_lz_read IN STREAM.out WHOLE.out\n");
    return 2;
  }
  LzFileReader reader;
  if (Status s = reader.open(argv[1]); !s) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    return 1;
  }
  std::vector<uint8_t> streamed;
  uint8_t piece[1000];  // not a divisor of the window, so pieces end mid-item
  int32_t got;
  while ((got = reader.readAvailable(piece, sizeof piece)) > 0) streamed.insert(streamed.end(), piece, piece + got);
  reader.close();
  std::vector<uint8_t> whole;
  Status done = got < 0 ? Status::Failed() : ReadExpandedFile(argv[1], whole);
  if (done) done = WriteFileBytes(argv[2], streamed);
  if (done) done = WriteFileBytes(argv[3], whole);
  if (!done) {
    std::fprintf(stderr, "%s\n", done.message().c_str());
    return 1;
  }
  return 0;
}
