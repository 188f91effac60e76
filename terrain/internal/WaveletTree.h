// The terrain's wavelet transform: the quadtree of detail coefficients it
// makes of a height grid, and the grid rebuilt from such a tree (whole, or row
// by row). Used by terrain/ alone (and its tests).
//
// Arithmetic is part of the format: grid values are 32-bit floats, rounded
// after every change (an add forms (double)old + delta and rounds once);
// predictions, update deltas and quotients are formed in double.
#pragma once
#include <cstdint>
#include <vector>

#include "terrain/Terrain.h"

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

