// Reconstruction of a terrain row by row.
//
// Level k (cells of side s = 2^k) turns the lattice of spacing s into the
// lattice of spacing s / 2 in two steps. First the lifting is undone on the
// lattice points: each point gets, from every cell it is a corner of, that
// cell's adds, the cells taken in the order the quadtree visits them (children
// 0, 1, 2, 3 at every depth). Then each detail position is set to its
// prediction from its cell's corners and gets its coefficient added. So a
// lattice row of level k needs one row of level k + 1 and the nodes of two
// rows of cells, and a detail row needs two lattice rows: each level keeps its
// last two lattice rows and node rows, and a row of the picture costs a few
// rows of work per level, whatever the side.
//
// A file's tree may be held in part (WtdTreeIndex): below the depth it keeps,
// the nodes of a row of cells come from a strip, the subtrees of one row of
// cells at that depth decoded from the file when first needed. Rows asked in
// order need at most three strips at once; four are held, the one used
// longest ago making room. A row of nodes remembers its strip and is made
// again if the strip has been replaced since.
//
// Every value is rounded exactly as a whole grid rebuilt level by level
// rounds it: each add is (double)old + delta rounded to a float, in the same
// order per sample; a detail position is set to its prediction (rounded) and
// then gets c / q added (rounded again).
#include <algorithm>
#include <climits>

#include "terrain/internal/WtdFile.h"

namespace {

// Child number of a cell from the low bits of its column and row: 0 (0, 0),
// 1 (1, 0), 2 (1, 1), 3 (0, 1).
int Quadrant(int64_t column, int64_t row) {
  const int x = int(column & 1), y = int(row & 1);
  return (y << 1) | (x ^ y);
}

// Spreads the low 16 bits of v over the even bits.
uint64_t Spread(uint64_t v) {
  v &= 0xFFFF;
  v = (v | (v << 8)) & 0x00FF00FF;
  v = (v | (v << 4)) & 0x0F0F0F0F;
  v = (v | (v << 2)) & 0x33333333;
  v = (v | (v << 1)) & 0x55555555;
  return v;
}

// The place of a cell in the quadtree's visiting order among the cells of its
// level: its child numbers from the top down, two bits each.
uint64_t VisitKey(int64_t column, int64_t row) {
  const uint64_t x = uint64_t(column), y = uint64_t(row);
  return (Spread(y) << 1) | Spread(x ^ y);
}

// Where a lattice point lies in a cell.
enum class Corner { kA, kB, kC, kD };  // (x, y), (x + s, y), (x + s, y + s), (x, y + s)

}  // namespace

struct TerrainRows::Level {
  uint32_t side = 0;  // lattice points (and cells) per row
  std::vector<float> lattice[2];
  int64_t latticeRow[2] = {-1, -1};
  std::vector<const WaveletNode*> nodes[2];
  int64_t nodeRow[2] = {-1, -1};
  // The strip (slot, and its generation) a row of nodes points into.
  int nodeStrip[2] = {-1, -1};
  uint64_t nodeGeneration[2] = {0, 0};
};

struct TerrainRows::Strip {
  int64_t row = -1;
  uint64_t generation = 0;
  uint64_t used = 0;
  WaveletTree pool;
  std::vector<int32_t> rootOf;  // by column: the pool's copy of the cell's node
};

namespace {
constexpr int kStrips = 4;
}

TerrainRows::TerrainRows(WtdTreeIndex& index, int levels, double q, float base)
    : TerrainRows(index.top, levels, q, base) {
  index_ = &index;
  stripDepth_ = index.keepDepth;
  strips_.resize(kStrips);
}

TerrainRows::TerrainRows(const WaveletTree& tree, int levels, double q, float base)
    : tree_(tree), stripDepth_(INT_MAX), levels_(levels), q_(q), start_(float(double(base) / q)),
      size_(uint32_t(1) << levels) {
  levelState_.resize(size_t(levels));
  for (int k = 1; k <= levels; ++k) {
    Level& level = levelState_[size_t(k - 1)];
    level.side = size_ >> k;
    for (int i = 0; i < 2; ++i) {
      level.lattice[i].resize(level.side);
      level.nodes[i].resize(level.side);
    }
  }
}

TerrainRows::~TerrainRows() = default;

void TerrainRows::row(uint32_t y, float* out) { detailRow(1, y, out); }

TerrainRows::Strip& TerrainRows::strip(int64_t b) {
  Strip* oldest = &strips_[0];
  for (Strip& s : strips_) {
    if (s.row == b) {
      s.used = ++clock_;
      return s;
    }
    if (s.used < oldest->used) oldest = &s;
  }
  Strip& s = *oldest;
  s.row = b;
  s.generation = s.used = ++clock_;
  s.pool.nodes.resize(1);
  s.pool.nodes[0] = WaveletNode();
  const int depth = stripDepth_;
  s.rootOf.assign(size_t(1) << depth, kNoNode);
  // The cells' nodes as the tree held whole has them, each copied into the
  // pool with its subtrees decoded below it.
  auto take = [&](int32_t node, size_t column) {
    const WaveletNode& kept = index_->top.nodes[size_t(node)];
    if (kept.maxAbs == 0) return;
    const int32_t copy = int32_t(s.pool.nodes.size());
    s.pool.nodes.push_back(kept);
    s.pool.nodes.back().firstChild = kNoNode;
    s.pool.nodes.back().present = 0;
    DecodeSubtrees(*index_, node, levels_ - 1, s.pool, copy);
    s.rootOf[column] = copy;
  };
  if (depth == 0) {
    take(0, 0);
  } else {
    const WaveletNode* const* parents = nodesOf(levels_ - depth + 1, b >> 1);
    for (size_t i = 0; i < s.rootOf.size(); ++i) {
      const WaveletNode* parent = parents[i >> 1];
      const int32_t child = parent ? WaveletTree::childIndex(*parent, Quadrant(int64_t(i), b)) : kNoNode;
      if (child != kNoNode) take(child, i);
    }
  }
  return s;
}

const WaveletNode* const* TerrainRows::nodesOf(int k, int64_t r) {
  Level& level = levelState_[size_t(k - 1)];
  const int slot = int(r & 1);
  std::vector<const WaveletNode*>& row = level.nodes[slot];
  const int depth = levels_ - k;
  if (level.nodeRow[slot] == r) {
    if (depth < stripDepth_) return row.data();
    Strip& s = strips_[size_t(level.nodeStrip[slot])];
    if (s.generation == level.nodeGeneration[slot]) {
      s.used = ++clock_;
      return row.data();
    }
  }
  if (depth >= stripDepth_) {
    // From the strip of this row: its copies at the strip depth, their
    // descendants below it.
    const WaveletNode* const* parents = depth > stripDepth_ ? nodesOf(k + 1, r >> 1) : nullptr;
    Strip& s = strip(r >> (depth - stripDepth_));
    for (uint32_t i = 0; i < level.side; ++i) {
      if (!parents) {
        row[i] = s.rootOf[i] != kNoNode ? &s.pool.nodes[size_t(s.rootOf[i])] : nullptr;
        continue;
      }
      const WaveletNode* parent = parents[i >> 1];
      const WaveletNode* child = parent ? s.pool.child(*parent, Quadrant(i, r)) : nullptr;
      row[i] = child && child->maxAbs != 0 ? child : nullptr;
    }
    level.nodeRow[slot] = r;
    level.nodeStrip[slot] = int(&s - strips_.data());
    level.nodeGeneration[slot] = s.generation;
    return row.data();
  }
  if (k == levels_) {
    row[0] = tree_.root().maxAbs != 0 ? &tree_.root() : nullptr;
  } else {
    const WaveletNode* const* parents = nodesOf(k + 1, r >> 1);
    for (uint32_t i = 0; i < level.side; ++i) {
      const WaveletNode* parent = parents[i >> 1];
      const WaveletNode* child = parent ? tree_.child(*parent, Quadrant(i, r)) : nullptr;
      row[i] = child && child->maxAbs != 0 ? child : nullptr;
    }
  }
  level.nodeRow[slot] = r;
  return row.data();
}

const float* TerrainRows::latticeOf(int k, int64_t r) {
  Level& level = levelState_[size_t(k - 1)];
  const int slot = int(r & 1);
  float* u = level.lattice[slot].data();
  if (level.latticeRow[slot] == r) return u;
  detailRow(k + 1, r, u);
  const WaveletNode* const* here = nodesOf(k, r);
  const WaveletNode* const* above = r > 0 ? nodesOf(k, r - 1) : nullptr;
  const double f = -1.0 / q_;
  const bool top = k == levels_;

  struct Share {
    uint64_t key;
    Corner corner;
    int64_t column, row;
    const WaveletNode* node;
  };
  for (uint32_t i = 0; i < level.side; ++i) {
    Share shares[4];
    int n = 0;
    if (here[i]) shares[n++] = {VisitKey(i, r), Corner::kA, i, r, here[i]};
    if (i > 0 && here[i - 1]) shares[n++] = {VisitKey(i - 1, r), Corner::kB, i - 1, r, here[i - 1]};
    if (above && above[i]) shares[n++] = {VisitKey(i, r - 1), Corner::kD, i, r - 1, above[i]};
    if (above && i > 0 && above[i - 1]) shares[n++] = {VisitKey(i - 1, r - 1), Corner::kC, i - 1, r - 1, above[i - 1]};
    if (n == 0) continue;
    for (int m = 1; m < n; ++m) {  // at most four: in visiting order
      const Share next = shares[m];
      int at = m;
      for (; at > 0 && shares[at - 1].key > next.key; --at) shares[at] = shares[at - 1];
      shares[at] = next;
    }

    float v = u[i];
    auto add = [&](int32_t c, int w) { v = float(double(v) + double(c) * w * f / 8); };
    for (int m = 0; m < n; ++m) {
      const Share& s = shares[m];
      const WaveletNode& node = *s.node;
      const int quadrant = top ? -1 : Quadrant(s.column, s.row);
      const bool across = quadrant == 1 || quadrant == 3;
      int w1 = 1, w2 = 1, w3 = 1;
      if (s.column == 0 && s.row == 0) w1 = 2, w2 = 4, w3 = 2;
      else if (s.column == 0) w1 = 2, w2 = 2, w3 = 1;
      else if (s.row == 0) w1 = 1, w2 = 2, w3 = 2;
      switch (s.corner) {
        case Corner::kA:
          add(node.c1, w1);
          if (!across) add(node.c2, w2);
          add(node.c3, w3);
          break;
        case Corner::kB:
          add(node.c1, 1);
          if (quadrant == 1) add(node.c2, w2);
          if (quadrant == 3) add(node.c2, 1);
          break;
        case Corner::kD:
          if (quadrant == 1) add(node.c2, 1);
          if (quadrant == 3) add(node.c2, w2);
          add(node.c3, 1);
          break;
        case Corner::kC:
          if (!across) add(node.c2, 1);
          break;
      }
    }
    u[i] = v;
  }
  level.latticeRow[slot] = r;
  return u;
}

void TerrainRows::detailRow(int k, int64_t j, float* out) {
  if (k == levels_ + 1) {
    out[0] = start_;
    return;
  }
  const uint32_t side = levelState_[size_t(k - 1)].side;
  const int64_t r = j >> 1;
  const bool odd = (j & 1) != 0;
  const float* a = latticeOf(k, r);
  // The row below, clamped at the last row as the corners are.
  const float* d = odd ? latticeOf(k, std::min<int64_t>(r + 1, side - 1)) : nullptr;
  const WaveletNode* const* nodes = nodesOf(k, r);
  const bool top = k == levels_;
  auto detail = [&](double prediction, const WaveletNode* node, int32_t WaveletNode::*c) {
    const float set = float(prediction);
    return node ? float(double(set) + double(node->*c) / q_) : set;
  };
  for (uint32_t i = 0; i < side; ++i) {
    const uint32_t x1 = i + 1 < side ? i + 1 : i;
    const WaveletNode* node = nodes[i];
    if (!odd) {
      out[2 * i] = a[i];
      out[2 * i + 1] = detail((double(a[i]) + double(a[x1])) / 2, node, &WaveletNode::c1);
    } else {
      out[2 * i] = detail((double(a[i]) + double(d[i])) / 2, node, &WaveletNode::c3);
      const int quadrant = top ? -1 : Quadrant(i, r);
      const double p2 = (quadrant == 1 || quadrant == 3) ? (double(a[x1]) + double(d[i])) / 2
                                                         : (double(a[i]) + double(d[x1])) / 2;
      out[2 * i + 1] = detail(p2, node, &WaveletNode::c2);
    }
  }
}
