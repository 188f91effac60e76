// The terrain operations: heightmap picture to WTD and back, the terrain as a
// grid of world heights, and the text dump of a file's coefficient tree.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cstdio>

#include "core/FileIO.h"
#include "core/Messages.h"
#include "core/Status.h"
#include "images/ImageFile.h"
#include "terrain/internal/WtdFile.h"

namespace {

// Coefficients are in half grey levels.
constexpr double kCreateQuant = 2.0;
// Subtrees whose coefficients all lie within +-2 are dropped.
constexpr int64_t kCreateThreshold = 2;
// The most samples an export keeps between its two uses of the heights
// (2048 x 2048, 16 MB).
constexpr uint64_t kKeptSamples = uint64_t(2048) * 2048;

// False (refused) when a picture of 2^levels samples per side would be too large.
Status SideAllowed(const std::string& path, int levels) {
  if (levels <= HighestBit(kWtdMaxSide)) return Status();
  return Refuse(path, "a terrain of 2^" + std::to_string(levels) + " samples per side is larger than " +
                          std::to_string(kWtdMaxSide) + " x " + std::to_string(kWtdMaxSide));
}

void NoteUntagged(const std::string& path, bool tagged, MessageSink& say) {
  if (!tagged) say.Trace("NOTE: %s has no WTD format tag; its parameters read as 0\n", path.c_str());
}

Status ReadTerrain(const std::string& path, WtdHeader& header, WaveletTree& tree, MessageSink& say) {
  bool tagged = false;
  if (Status s = ReadWtdFile(path, &header, tree, &tagged); !s) return s;
  NoteUntagged(path, tagged, say);
  return Status();
}

// The export's levels of a terrain from which the tree is held whole; below,
// it is decoded a strip of cells at a time (a strip holds at most 341 nodes
// for each of its cells, and the part held whole at most 4^10 / 3, whatever
// the file).
constexpr int kLevelsHeldInStrips = 5;
constexpr int kDeepestHeldWhole = 9;

}  // namespace

std::string CreateWtdFromBmp(const std::string& wtdPath, float originX, float originY, float extent,
                             double heightScale, const std::string& bmpPath, MessageSink& say, Status* why) {
  HeightGrid grid;
  uint32_t unitsPerGrey = 1;
  std::string error = LoadHeightmapPicture(grid, bmpPath, 1.0, unitsPerGrey, say, why);
  if (!error.empty()) return error;
  // The file keeps the quantum as a float: a 16-bit heightmap's 2 x 257 / S
  // may be too large for one where 2 / S is not.
  const float heightQuant = float(kCreateQuant * unitsPerGrey / heightScale);
  if (!std::isfinite(heightQuant)) {
    grid = HeightGrid();
    char least[32];
    std::snprintf(least, sizeof least, "%g", kCreateQuant * unitsPerGrey / double(FLT_MAX));
    return std::string("Cannot load heightmap: a 16-bit heightmap needs a height scale of at least ") + least +
           " (the file keeps 2 x 257 / S as a float)";
  }

  WtdHeader header;
  header.size = grid.size();
  // Pruned at the threshold as the tree is built.
  WaveletTree tree = ForwardTransform(grid, HighestBit(header.size), kCreateQuant, kCreateThreshold);
  const double base = std::trunc(kCreateQuant * double(grid.get(0, 0)) + 0.5);
  header.base = int32_t(base);
  grid = HeightGrid();

  header.originX = originX;
  header.originY = originY;
  header.extent = extent;
  header.heightQuant = heightQuant;
  if (Status s = WriteWtdFile(wtdPath, header, tree); !s) {
    if (why) *why = s;
    return "Cannot write WTD file '" + wtdPath + "'";
  }
  return std::string();
}

int ExportLevels(int levels, uint32_t size) {
  if (levels >= 0) return levels;
  const int64_t wanted = -int64_t(levels);
  const int available = HighestBit(size);
  return wanted < available ? int(wanted) : available;
}

std::string HeightmapTextPath(const std::string& bmpPath) {
  std::string ending = bmpPath.size() >= 4 ? bmpPath.substr(bmpPath.size() - 4) : std::string();
  for (char& c : ending) c = char(std::tolower(uint8_t(c)));
  return (ending == ".bmp" ? bmpPath.substr(0, bmpPath.size() - 4) : bmpPath) + ".txt";
}

Status ExportWtdAsBmp(const std::string& wtdPath, const std::string& bmpPath, int levels, MessageSink& say) {
  // A picture path ending in a separator names a folder: its text file would
  // be a hidden ".txt" in it.
  if (bmpPath.empty() || bmpPath.back() == '/' || bmpPath.back() == '\\')
    return Refuse(bmpPath, "names a folder, not a picture file");
  const std::string textPath = HeightmapTextPath(bmpPath);
  WtdHeader header;
  WtdTreeIndex tree;
  int used = 0;
  const auto keepDepth = [&](const WtdHeader& h) {
    used = ExportLevels(levels, h.size);
    return std::min(used - kLevelsHeldInStrips, kDeepestHeldWhole);
  };
  if (Status s = ReadWtdFileIndexed(wtdPath, header, keepDepth, tree); !s) return s;
  if (Status s = SideAllowed(wtdPath, used); !s) return s;

  // The terrain is rebuilt row by row, first for its highest point. Up to
  // kKeptSamples its rows are kept for the pixels; a larger one is rebuilt a
  // second time instead, so memory stays a few rows whatever the side.
  TerrainRows rows(tree, used, double(header.heightQuant), float(header.base));
  const uint32_t side = rows.size();
  const bool keep = uint64_t(side) * side <= kKeptSamples;
  std::vector<float> heights(keep ? size_t(side) * side : side);
  double highest = 0.0001;
  for (uint32_t y = 0; y < side; ++y) {
    float* row = keep ? heights.data() + size_t(y) * side : heights.data();
    rows.row(y, row);
    for (uint32_t x = 0; x < side; ++x)
      if (double(row[x]) > highest) highest = row[x];
  }
  std::unique_ptr<TerrainRows> again;
  if (!keep) again = std::make_unique<TerrainRows>(tree, used, double(header.heightQuant), float(header.base));
  const auto rowOf = [&](uint32_t y, float* out) {
    if (again) again->row(y, out);
    else std::copy_n(heights.data() + size_t(y) * side, side, out);
  };
  // Pixel v * 255 / H, the product first: the highest point is exactly 255.
  SafeOutputFile picture, text;
  if (NamesPng(bmpPath)) {
    // 16 bits: the highest point is exactly 65535, a grey level 257 units.
    if (Status s = WriteHeightmapPng16(side, rowOf, bmpPath, 65535.0, highest, &picture); !s) return s;
  } else if (Status s = WriteHeightmapBmp(side, rowOf, bmpPath, 255.0, highest, say, &picture); !s) {
    return s;
  }

  char line[160];
  std::snprintf(line, sizeof line, "%g %g %g %g\n", header.originX, header.originY, header.extent,
                highest / 255);
  // The picture and its text belong together: both are replaced or neither.
  if (Status s = text.openText(textPath); !s) return s;
  if (Status s = text.write(line, std::strlen(line)); !s) return s;
  return CommitAll({&picture, &text});
}

std::unique_ptr<HeightGrid> LoadWtdHeightmap(const std::string& wtdPath, int levels, float origin[2],
                                             float& extent, MessageSink& say) {
  WtdHeader header;
  WaveletTree tree;
  if (!ReadTerrain(wtdPath, header, tree, say)) return nullptr;
  const int used = ExportLevels(levels, header.size);
  if (!SideAllowed(wtdPath, used)) return nullptr;
  auto grid = std::make_unique<HeightGrid>();
  InverseTransform(*grid, tree, used, double(header.heightQuant), float(header.base));
  origin[0] = header.originX;
  origin[1] = header.originY;
  extent = header.extent;
  return grid;
}

Status DumpWtd(const std::string& wtdPath, const std::string& textPath) {
  BitStream stream;
  if (Status s = stream.load(wtdPath); !s) return s;
  if (Status s = CheckWtdStart(stream, wtdPath); !s) return s;
  SafeOutputFile out;
  if (Status s = out.openText(textPath); !s) return s;
  DecodeOptions options;
  options.dump = out.file();
  options.keepDepth = 0;  // each node is written as it is read; only the root is kept
  WaveletTree tree;
  if (Status s = DecodeTree(stream, tree, options, wtdPath); !s) {
    out.abandon();
    return s;
  }
  return out.commit();
}
