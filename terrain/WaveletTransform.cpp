// The two-dimensional interpolating wavelet transform (lifting scheme) and its
// coefficient quadtree.
//
// A cell of size s at (x, y) has corners a (x, y), b (x1, y), c (x1, y1),
// d (x, y1), where x1 = x + s unless that leaves the grid (then x1 = x), and
// detail positions m1 (x + s/2, y), m2 (x + s/2, y + s/2), m3 (x, y + s/2).
// Its children 0 to 3 lie at (x, y), (x + s/2, y), (x + s/2, y + s/2),
// (x, y + s/2); a child's quadrant is its number, the root's is none.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "terrain/internal/WaveletTree.h"

namespace {

constexpr int kNoQuadrant = -1;

enum class Pass { kFirst, kSecond };

// Truncation towards zero into a 32-bit coefficient (NaN gives 0).
int32_t TruncToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// The forward transform, finest level first; the way back is TerrainRows.
struct Transform {
  HeightGrid& grid;
  double q;
  Pass pass;
  int64_t cellSize;  // the level being traversed: cells of 2^k

  // The lifting update of a cell with coefficients k1 to k3 and factor f.
  // X and Y are not clamped: changes outside the grid are dropped by add().
  void update(int64_t x, int64_t y, int64_t s, int quadrant, int32_t k1, int32_t k2, int32_t k3, double f) {
    const int64_t X = x + s, Y = y + s;
    int w1 = 1, w2 = 1, w3 = 1;
    if (x == 0 && y == 0) w1 = 2, w2 = 4, w3 = 2;
    else if (x == 0) w1 = 2, w2 = 2, w3 = 1;
    else if (y == 0) w1 = 1, w2 = 2, w3 = 2;
    grid.add(x, y, double(k1) * w1 * f / 8);
    grid.add(X, y, double(k1) * f / 8);
    if (quadrant == 1) {
      grid.add(x, Y, double(k2) * f / 8);
      grid.add(X, y, double(k2) * w2 * f / 8);
    } else if (quadrant == 3) {
      grid.add(x, Y, double(k2) * w2 * f / 8);
      grid.add(X, y, double(k2) * f / 8);
    } else {
      grid.add(x, y, double(k2) * w2 * f / 8);
      grid.add(X, Y, double(k2) * f / 8);
    }
    grid.add(x, y, double(k3) * w3 * f / 8);
    grid.add(x, Y, double(k3) * f / 8);
  }

  void step(int64_t x, int64_t y, int64_t s, int quadrant) {
    const int64_t n = grid.size();
    const int64_t h = s / 2;
    const int64_t m1x = x + h, m1y = y, m2x = x + h, m2y = y + h, m3x = x, m3y = y + h;

    if (pass == Pass::kSecond) {
      update(x, y, s, quadrant, TruncToInt(grid.get(m1x, m1y)), TruncToInt(grid.get(m2x, m2y)),
             TruncToInt(grid.get(m3x, m3y)), 1.0 / q);
      return;
    }

    // The detail positions predicted from the corners; what remains is the detail.
    const int64_t x1 = x + s >= n ? x : x + s;
    const int64_t y1 = y + s >= n ? y : y + s;
    const double a = grid.get(x, y), b = grid.get(x1, y), c = grid.get(x1, y1), d = grid.get(x, y1);
    const double p1 = (a + b) / 2;
    const double p2 = (quadrant == 1 || quadrant == 3) ? (b + d) / 2 : (a + c) / 2;
    const double p3 = (a + d) / 2;
    grid.set(m1x, m1y, (double(grid.get(m1x, m1y)) - p1) * q);
    grid.set(m2x, m2y, (double(grid.get(m2x, m2y)) - p2) * q);
    grid.set(m3x, m3y, (double(grid.get(m3x, m3y)) - p3) * q);
  }

  // Visits every cell of the level in child order 0, 1, 2, 3.
  void traverse(int64_t x, int64_t y, int64_t s, int quadrant) {
    if (s <= cellSize) {
      step(x, y, s, quadrant);
      return;
    }
    const int64_t h = s / 2;
    const int64_t cx[4] = {x, x + h, x + h, x};
    const int64_t cy[4] = {y, y, y + h, y + h};
    for (int i = 0; i < 4; ++i) traverse(cx[i], cy[i], h, i);
  }

  void level(int k, Pass which) {
    pass = which;
    cellSize = int64_t(1) << k;
    traverse(0, 0, grid.size(), kNoQuadrant);
  }
};

// node(k, x, y): the coefficients at the detail positions of the cell of size
// 2^k at (x, y), and its children at level k - 1 while that is 1 or more.
// Returns the largest |coefficient| of the whole subtree. A child subtree
// whose largest is at most `pruneAt` (when 0 or more) is dropped as soon as it
// is built: being the last nodes made, it leaves the pool at once.
uint32_t BuildNode(WaveletTree& tree, int32_t index, const HeightGrid& grid, int k, int64_t x, int64_t y,
                   int64_t pruneAt) {
  const int64_t h = int64_t(1) << (k - 1);
  uint32_t largest = 0;
  {
    WaveletNode& node = tree.nodes[size_t(index)];
    node.c1 = TruncToInt(grid.get(x + h, y));
    node.c2 = TruncToInt(grid.get(x + h, y + h));
    node.c3 = TruncToInt(grid.get(x, y + h));
    for (int32_t c : {node.c1, node.c2, node.c3}) largest = std::max(largest, uint32_t(std::llabs(int64_t(c))));
  }
  if (k - 1 < 1) return largest;
  const int64_t cx[4] = {x, x + h, x + h, x};
  const int64_t cy[4] = {y, y, y + h, y + h};
  for (int i = 0; i < 4; ++i) tree.addChild(index, i);
  const int32_t first = tree.nodes[size_t(index)].firstChild;
  for (int i = 0; i < 4; ++i) {
    const size_t end = tree.nodes.size();
    const uint32_t child = BuildNode(tree, first + i, grid, k - 1, cx[i], cy[i], pruneAt);
    largest = std::max(largest, child);
    if (pruneAt >= 0 && child <= uint64_t(pruneAt)) {
      tree.nodes.resize(end);
      tree.nodes[size_t(first + i)] = WaveletNode();
      tree.removeChild(index, i);
    }
  }
  WaveletNode& node = tree.nodes[size_t(index)];
  if (node.present == 0 && size_t(first) + 4 == tree.nodes.size()) {
    tree.nodes.resize(size_t(first));
    node.firstChild = kNoNode;
  }
  node.maxAbs = largest;
  return largest;
}

}  // namespace

WaveletTree ForwardTransform(HeightGrid& grid, int levels, double q, int64_t pruneAt) {
  Transform t{grid, q, Pass::kFirst, 0};
  for (int k = 1; k <= levels; ++k) {
    t.level(k, Pass::kFirst);
    t.level(k, Pass::kSecond);
  }
  WaveletTree tree;
  if (levels >= 1) {
    // Every cell of levels 1 ... L has its node: (4^L - 1) / 3 of them (room
    // reserved is only touched as nodes are kept).
    if (levels < 16) tree.nodes.reserve(size_t(((uint64_t(1) << (2 * levels)) - 1) / 3));
    BuildNode(tree, 0, grid, levels, 0, 0, pruneAt);
  }
  return tree;
}

void InverseTransform(HeightGrid& grid, const WaveletTree& tree, int levels, double q, float base) {
  TerrainRows rows(tree, levels, q, base);
  grid = HeightGrid(rows.size(), 0.0f);
  for (uint32_t y = 0; y < rows.size(); ++y) rows.row(y, grid.row(y));
}

uint32_t ComputeMaxAbs(WaveletTree& tree, int32_t index) {
  uint32_t largest = 0;
  for (int i = 0; i < 4; ++i) {
    const int32_t child = WaveletTree::childIndex(tree.nodes[size_t(index)], i);
    if (child != kNoNode) {
      const uint32_t m = ComputeMaxAbs(tree, child);
      if (m > largest) largest = m;
    }
  }
  WaveletNode& node = tree.nodes[size_t(index)];
  for (int32_t c : {node.c1, node.c2, node.c3}) {
    const uint32_t m = uint32_t(std::llabs(int64_t(c)));
    if (m > largest) largest = m;
  }
  node.maxAbs = largest;
  return largest;
}

void Prune(WaveletTree& tree, int32_t index, uint32_t threshold, bool recompute) {
  if (recompute) ComputeMaxAbs(tree, index);
  for (int i = 0; i < 4; ++i) {
    const int32_t child = WaveletTree::childIndex(tree.nodes[size_t(index)], i);
    if (child == kNoNode) continue;
    if (tree.nodes[size_t(child)].maxAbs <= threshold)
      tree.removeChild(index, i);
    else
      Prune(tree, child, threshold, false);
  }
}
