// Terrain: square height grids, the interpolating wavelet transform that turns
// them into a quadtree of small integer detail coefficients, and the WTD file
// that stores that tree in a bit stream.
//
// Arithmetic is part of the format: grid values are 32-bit floats, rounded
// after every change (an add forms (double)old + delta and rounds once);
// predictions, update deltas and quotients are formed in double.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "core/Status.h"

class SafeOutputFile;

// ---------------------------------------------------------------- height grid

// A square grid of N x N floats, N a power of two. Sample (x, y) is element
// y * N + x; row 0 is the first row stored in a BMP file (its bottom row).
class HeightGrid {
 public:
  HeightGrid() = default;
  // A grid of side `size`, every sample `value`.
  HeightGrid(uint32_t size, float value);

  uint32_t size() const { return size_; }
  const std::vector<float>& samples() const { return samples_; }
  // The N samples of row y (y < N).
  float* row(uint32_t y) { return samples_.data() + size_t(y) * size_; }
  const float* row(uint32_t y) const { return samples_.data() + size_t(y) * size_; }

  // x and y are clamped into 0 ... N - 1 (an empty grid reads 0).
  float get(int64_t x, int64_t y) const {
    if (size_ == 0) return 0.0f;
    const int64_t last = int64_t(size_) - 1;
    x = x < 0 ? 0 : (x > last ? last : x);
    y = y < 0 ? 0 : (y > last ? last : y);
    return samples_[size_t(y) * size_ + size_t(x)];
  }
  // Stores float(v); ignored unless both lie in 0 ... N - 1.
  void set(int64_t x, int64_t y, double v) {
    if (inside(x, y)) samples_[size_t(y) * size_ + size_t(x)] = float(v);
  }
  // set(x, y, (double)get(x, y) + delta) when both lie in range.
  void add(int64_t x, int64_t y, double delta) {
    if (!inside(x, y)) return;
    float& sample = samples_[size_t(y) * size_ + size_t(x)];
    sample = float(double(sample) + delta);
  }

 private:
  [[nodiscard]] bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < size_ && y < size_; }
  uint32_t size_ = 0;
  std::vector<float> samples_;
};

// Replaces `grid` by the heightmap of an 8-bit BMP: sample (x, y) is the pixel
// value (the palette index) at column x of stored row y, times `scale`.
// Returns "" or the message for a file that cannot be used; `why`, when
// given, receives the reader's refusal of a file it could not read.
std::string LoadHeightmapBmp(HeightGrid& grid, const std::string& path, double scale, Status* why = nullptr);

// Replaces `grid` by the heightmap of a picture of any kind the image readers
// take (images/ImageFile.h), chosen by its content: sample (x, y) is the grey
// level of the pixel at column x of row y counted from the bottom, times
// `scale`. An uncompressed 8-bit BMP goes through LoadHeightmapBmp (its
// messages, its indices): when its palette is the grey ramp (entry i is grey
// i), or cannot be read, the index is the height as before; otherwise the
// grey level of the entry's colour. Any other picture gives the grey level of
// each pixel's colour (GreyLevel: PIL's luma; alpha is not looked at), but a
// 16-bit grey PNG gives its samples themselves (0 ... 65535), and
// `unitsPerGrey` is then 257 (1 otherwise): 257 units make one grey level.
// Returns "" or the message; for a picture that cannot be read, `why` (when
// given) receives the refusal naming the file and the problem.
std::string LoadHeightmapPicture(HeightGrid& grid, const std::string& path, double scale, uint32_t& unitsPerGrey,
                                 Status* why = nullptr);

// Writes a square heightmap of side `size`, whose rows `rowOf(y, out)` gives
// in order, as a grey 8-bit BMP whose pixel (x, y) is
// height * multiplier / divisor (in double, in that order) truncated towards
// zero and clamped to 0 ... 255. Memory: a few rows.
using HeightRowSource = std::function<void(uint32_t y, float* out)>;
// With `uncommitted`, the picture is written there and left for the caller to
// commit with the files that belong with it (CommitAll).
Status WriteHeightmapBmp(uint32_t size, const HeightRowSource& rowOf, const std::string& path,
                                     double multiplier, double divisor = 1.0,
                                     SafeOutputFile* uncommitted = nullptr);
// The same as a 16-bit grey PNG (images/ImageFile.h): pixel (x, y) is
// height * multiplier / divisor truncated and clamped to 0 ... 65535. The
// rows are asked for from the top of the picture down (y from size - 1 to 0).
Status WriteHeightmapPng16(uint32_t size, const HeightRowSource& rowOf, const std::string& path,
                                       double multiplier, double divisor = 1.0,
                                       SafeOutputFile* uncommitted = nullptr);
// The same for a whole grid; WriteHeightmapBmp(grid, path, scale) is the plain
// scaled picture.
Status WriteHeightmapBmp(const HeightGrid& grid, const std::string& path, double multiplier,
                                     double divisor = 1.0);

// ------------------------------------------------------- coefficient quadtree

constexpr int32_t kNoNode = -1;

// One cell of the quadtree. maxAbs is the largest |coefficient| in the node's
// subtree; a node whose maxAbs is 0 counts as absent in the transforms.
// The four children of a node sit side by side in the tree's pool, from
// firstChild; `present` says which of them exist (bit i for child i).
struct WaveletNode {
  int32_t firstChild = kNoNode;
  int32_t c1 = 0, c2 = 0, c3 = 0;
  uint32_t maxAbs = 0;
  uint32_t bits = 0;  // coded size of the subtree, in bits
  uint8_t present = 0;
  // For computing `bits`: hb of the parent's bits this node was last sized
  // for (-1: not yet).
  int8_t sizedFor = -1;
};

// Nodes live in one pool; links are indices into it. Node 0 is the root.
// Removing a subtree only unlinks it.
class WaveletTree {
 public:
  WaveletTree() { nodes.emplace_back(); }
  std::vector<WaveletNode> nodes;

  WaveletNode& root() { return nodes[0]; }
  const WaveletNode& root() const { return nodes[0]; }
  // The index of child i of a node, or kNoNode when it does not exist.
  static int32_t childIndex(const WaveletNode& node, int i) {
    return (node.present >> i) & 1 ? node.firstChild + i : kNoNode;
  }
  const WaveletNode* child(const WaveletNode& node, int i) const {
    const int32_t index = childIndex(node, i);
    return index == kNoNode ? nullptr : &nodes[size_t(index)];
  }
  // Makes child i of `parent` exist (a fresh empty node the first time its
  // four slots are needed) and returns its index.
  int32_t addChild(int32_t parent, int i) {
    if (nodes[size_t(parent)].firstChild == kNoNode) {
      const int32_t first = int32_t(nodes.size());
      nodes.resize(nodes.size() + 4);
      nodes[size_t(parent)].firstChild = first;
    }
    WaveletNode& p = nodes[size_t(parent)];
    p.present = uint8_t(p.present | (1u << i));
    return p.firstChild + i;
  }
  void removeChild(int32_t parent, int i) {
    WaveletNode& p = nodes[size_t(parent)];
    p.present = uint8_t(p.present & ~(1u << i));
  }
};

// Index of the highest set bit of v, and 0 for 0 and 1.
inline int HighestBit(uint64_t v) { return v < 2 ? 0 : 63 - __builtin_clzll(v); }

// Transforms the grid in place (finest level first) with factor q and builds
// the tree of its detail coefficients. L = 0 (a 1 x 1 grid) gives an empty
// root. Afterwards sample (0, 0) holds the coarsest value.
// With `pruneAt` 0 or more the tree comes out as Prune(tree, 0, pruneAt, true)
// would leave it, without ever holding the subtrees it drops.
WaveletTree ForwardTransform(HeightGrid& grid, int levels, double q, int64_t pruneAt = -1);

struct WtdTreeIndex;

// The terrain the top `levels` levels of a tree describe, rebuilt from a grid
// of side 2^levels whose samples are all base / q, coarsest level first; one
// row at a time, in a few rows of memory per level. Rows asked in order cost
// one pass over the tree; any order gives the same values.
class TerrainRows {
 public:
  TerrainRows(const WaveletTree& tree, int levels, double q, float base);
  // The tree of a file held in part: the levels below index.keepDepth are
  // decoded a strip of cells at a time as the rows need them (a few strips
  // are held at once).
  TerrainRows(WtdTreeIndex& index, int levels, double q, float base);
  ~TerrainRows();
  TerrainRows(const TerrainRows&) = delete;
  TerrainRows& operator=(const TerrainRows&) = delete;

  uint32_t size() const { return size_; }
  // Writes the size() samples of row y (0 ... size() - 1) to `out`.
  void row(uint32_t y, float* out);

 private:
  struct Level;
  struct Strip;
  // The nodes of row r of the cells of level k (none where absent or empty).
  const WaveletNode* const* nodesOf(int k, int64_t r);
  // Row r of the lattice of level k once the lifting is undone on it.
  const float* latticeOf(int k, int64_t r);
  // Row j of the grid level k leaves (spacing 2^(k - 1)); level L + 1 is the
  // single starting sample.
  void detailRow(int k, int64_t j, float* out);
  // Row b of the cells at the strip depth, with everything below them.
  Strip& strip(int64_t b);

  const WaveletTree& tree_;
  WtdTreeIndex* index_ = nullptr;
  int stripDepth_;  // depth from which nodes come from strips (none: past every level)
  int levels_;
  double q_;
  float start_;
  uint32_t size_;
  std::vector<Level> levelState_;
  std::vector<Strip> strips_;
  uint64_t clock_ = 0;
};

// Replaces the grid by the whole terrain TerrainRows(tree, levels, q, base)
// gives.
void InverseTransform(HeightGrid& grid, const WaveletTree& tree, int levels, double q, float base);

// maxAbs of every node of the subtree, children first; returns the node's.
uint32_t ComputeMaxAbs(WaveletTree& tree, int32_t node = 0);

// Removes every child subtree (below `node`) whose maxAbs is at most
// `threshold`; the node itself is kept. With `recompute`, maxAbs is computed
// first.
void Prune(WaveletTree& tree, int32_t node, uint32_t threshold, bool recompute);

// ------------------------------------------------------------- bit stream

// Bit position p is bit 31 - (p mod 32) of word p / 32; an n-bit field is
// stored most significant bit first. The file holds the words as
// little-endian 32-bit numbers.
class BitStream {
 public:
  BitStream() = default;
  // A zero-filled stream of `capacity` bits.
  explicit BitStream(uint64_t capacity);

  uint64_t capacity() const { return capacity_; }
  uint64_t position() const { return position_; }
  void setPosition(uint64_t position) { position_ = position; }

  // Stores the low n bits of v and advances. False (nothing written, position
  // kept) when n is outside 1 ... 32 or the field would pass the capacity.
  bool write(uint32_t v, int n);
  // The n-bit field at the position, or 0 when n is outside 1 ... 32 or the
  // field passes the capacity. read() advances by n in every case.
  uint32_t peek(int n) const;
  uint32_t read(int n);

  // The stream's bytes: capacity / 8 rounded up to whole 32-bit words.
  std::vector<uint8_t> bytes() const;
  // Takes a file's bytes: capacity 8 * length, position 0.
  void assign(const std::vector<uint8_t>& bytes);

  // Writes bytes() to `path` as a whole (the old file kept on failure).
  Status save(const std::string& path) const;
  // Replaces the stream by the whole file; false when it cannot be read.
  Status load(const std::string& path);

 private:
  std::vector<uint32_t> words_;
  uint64_t capacity_ = 0;
  uint64_t position_ = 0;
};

// ----------------------------------------------------------------- WTD file

constexpr uint32_t kWtdTag = 1001;
constexpr uint64_t kWtdHeaderBits = 720;
// The deepest tree read from a file whose header does not give its size.
constexpr int kWtdMaxLevels = 16;
// The largest side of a reconstructed picture.
constexpr uint32_t kWtdMaxSide = 16384;

struct WtdHeader {
  float originX = 0;
  float originY = 0;
  float extent = 0;  // side length of the terrain in world units
  int32_t base = 0;  // the quantised coarsest value
  float heightQuant = 0;  // divisor applied on reconstruction
  uint32_t size = 0;  // samples per side
};

// Sets every node's `bits` to the exact coded size of its subtree (maxAbs of
// the whole tree is computed first). Returns the root's.
uint64_t ComputeBits(WaveletTree& tree);
// Codes the tree from the stream's position (ComputeBits first).
[[nodiscard]] bool EncodeTree(WaveletTree& tree, BitStream& stream);

// Limits of decoding: a present node at depth `maxDepth` or deeper is refused.
// Every decoded node is described on `dump` when given.
struct DecodeOptions {
  int maxDepth = kWtdMaxLevels;
  std::FILE* dump = nullptr;
  // Nodes deeper than this are read, checked and dumped, but not kept.
  int keepDepth = kWtdMaxLevels;
  // When given: for each kept node at depth keepDepth (by its index), the
  // stream position where its children begin.
  std::vector<uint64_t>* childrenAt = nullptr;
};
// Decodes the tree from bit 720. False (with a refusal naming `path`) for a
// node deeper than allowed, and for a tree that runs past the end of the
// stream (a cut file: the stream reads fields past its end as 0, and the
// tree they would make is not the file's).
Status DecodeTree(BitStream& stream, WaveletTree& tree, const DecodeOptions& options,
                              const std::string& path);

void WriteWtdHeader(BitStream& stream, const WtdHeader& header);
// False (header untouched) unless the tag is 1001; leaves the position at 720.
[[nodiscard]] bool ReadWtdHeader(BitStream& stream, WtdHeader& header);

// The whole file: header and coded tree, replacing `path` only when complete.
Status WriteWtdFile(const std::string& path, const WtdHeader& header, WaveletTree& tree);

// Reads a WTD file. `header` (when given) is filled from a file with the
// right tag; `tagFound` says whether it had it. The depth allowed is the
// header's levels, or kWtdMaxLevels without a header or with a wrong tag.
Status ReadWtdFile(const std::string& path, WtdHeader* header, WaveletTree& tree,
                               bool* tagFound = nullptr);

// A WTD's tree held in part: its nodes down to `keepDepth`, and for each node
// at that depth where its children begin in the file's bits, so that they can
// be decoded when needed (DecodeSubtrees). The deepest levels, where nearly
// all of a large tree lies, are thus held a few strips at a time.
struct WtdTreeIndex {
  BitStream stream;  // the whole file
  WaveletTree top;
  int keepDepth = 0;
  int maxDepth = kWtdMaxLevels;  // as for ReadWtdFile
  std::vector<uint64_t> childrenAt;  // by node of `top` (those at keepDepth)
  std::string path;
};

// Refuses (naming `path`) a stream that is no WTD file: an empty one, one
// without the format tag, or one that ends inside the header. A cut tree is
// found by DecodeTree.
Status CheckWtdStart(BitStream& stream, const std::string& path);

// Reads a WTD file as ReadWtdFile does (the same checks and refusals), but
// refuses a file that is no WTD file at all (CheckWtdStart), keeping nodes
// down to keepDepthFor(header) (clamped to 0 ... kWtdMaxLevels).
Status ReadWtdFileIndexed(const std::string& path, WtdHeader& header,
                                      const std::function<int(const WtdHeader&)>& keepDepthFor,
                                      WtdTreeIndex& index);

// Decodes, below node `root` of `pool` (whose fields the caller has set), the
// children of node `node` of index.top, which lies at index.keepDepth,
// keeping the nodes down to depth `deepest`.
void DecodeSubtrees(WtdTreeIndex& index, int32_t node, int deepest, WaveletTree& pool, int32_t root);

// ---------------------------------------------------------- operations

// Heightmap picture to WTD (LoadHeightmapPicture): grey levels in
// half-grey-level coefficients, pruned at 2, heights scaled by `heightScale`
// on reconstruction (heightQuant 2 / heightScale). A 16-bit grey PNG is
// transformed in its own units, 257 to a grey level (half-unit
// coefficients, heightQuant 2 x 257 / heightScale): world heights are
// v / 257 x heightScale. Returns "" or the message (with the refusal beside
// it in `why`, as LoadHeightmapPicture gives it); on failure nothing is
// written and an existing file stays.
std::string CreateWtdFromBmp(const std::string& wtdPath, float originX, float originY, float extent,
                             double heightScale, const std::string& bmpPath, Status* why = nullptr);

// Levels an export uses: `levels` when 0 or more; when negative, the smaller
// of its magnitude and the file's levels.
int ExportLevels(int levels, uint32_t size);

// WTD to heightmap BMP (highest point grey 255) plus, beside it, the text
// "originX originY extent heightOfOneGrey" (at HeightmapTextPath). A picture
// path ending in ".png" (any case, NamesPng) gets a 16-bit grey PNG instead
// (highest point 65535, WriteHeightmapPng16) beside the same text: one grey
// level is still the height of 257 units, highest / 255. Both are
// written or neither. False (nothing written) when the file cannot be read,
// is no WTD file or is cut, when the picture would be too large, when the
// picture path names a folder (it ends in a separator) or when either file
// cannot be written.
Status ExportWtdAsBmp(const std::string& wtdPath, const std::string& bmpPath, int levels);

// The text file ExportWtdAsBmp writes beside a BMP: the path with a final
// ".bmp" (in any case) replaced by ".txt", or the whole path and ".txt" when
// it has no such ending ("map.BMP": "map.txt"; "map": "map.txt"; "map.png":
// "map.png.txt"). It is always in the picture's folder and never the picture.
std::string HeightmapTextPath(const std::string& bmpPath);

// The terrain as a grid of world heights (levels as for ExportWtdAsBmp), or
// nullptr when the file cannot be read.
std::unique_ptr<HeightGrid> LoadWtdHeightmap(const std::string& wtdPath, int levels, float origin[2],
                                             float& extent);

// The coefficient tree as text, one line per decoded node. False (nothing
// written) for a file that cannot be read, is no WTD file (CheckWtdStart), is
// cut or nests too deep.
Status DumpWtd(const std::string& wtdPath, const std::string& textPath);
