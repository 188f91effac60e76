// Terrain files (WTD) parsed from memory: the whole tree, and the tree held in
// part with its lowest levels decoded strip by strip as the rows need them.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/Messages.h"
#include "terrain/internal/WtdFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WtdHeader header;
  WaveletTree tree;
  bool tagged = false;
  (void)ParseWtd(data, size, "in.wtd", &header, tree, &tagged);
  // The rows of a small terrain only: a large side costs time, not coverage.
  WtdHeader indexedHeader;
  WtdTreeIndex index;
  int levels = 0;
  const auto keepDepth = [&](const WtdHeader& h) {
    levels = std::min(HighestBit(h.size), 6);
    return levels - 2;
  };
  if (!ParseWtdIndexed(data, size, "in.wtd", indexedHeader, keepDepth, index)) return 0;
  TerrainRows rows(index, levels, double(indexedHeader.heightQuant), float(indexedHeader.base));
  std::vector<float> row(rows.size());
  for (uint32_t y = 0; y < rows.size(); ++y) rows.row(y, row.data());
  return 0;
}
