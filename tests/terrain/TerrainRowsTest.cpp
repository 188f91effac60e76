// The terrain rebuilt row by row against the whole grid rebuilt level by
// level, every operation on a grid sample in the order the format fixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

#include "TestSupport.h"
#include "core/Status.h"
#include "terrain/Terrain.h"
#include "terrain/internal/WtdFile.h"

namespace {

// The reconstruction done on the whole grid: for k = L ... 1, every cell of
// side 2^k (children 0, 1, 2, 3 at every depth) undoes its lifting on its
// corners, then every cell sets its detail positions to their predictions and
// adds its coefficients / q.
struct WholeGrid {
  HeightGrid& grid;
  const WaveletTree& tree;
  double q;
  bool lifting = true;
  int64_t cellSize = 0;

  void update(int64_t x, int64_t y, int64_t s, int quadrant, const WaveletNode& node) {
    const double f = -1.0 / q;
    const int64_t X = x + s, Y = y + s;
    int w1 = 1, w2 = 1, w3 = 1;
    if (x == 0 && y == 0) w1 = 2, w2 = 4, w3 = 2;
    else if (x == 0) w1 = 2, w2 = 2, w3 = 1;
    else if (y == 0) w1 = 1, w2 = 2, w3 = 2;
    grid.add(x, y, double(node.c1) * w1 * f / 8);
    grid.add(X, y, double(node.c1) * f / 8);
    if (quadrant == 1) {
      grid.add(x, Y, double(node.c2) * f / 8);
      grid.add(X, y, double(node.c2) * w2 * f / 8);
    } else if (quadrant == 3) {
      grid.add(x, Y, double(node.c2) * w2 * f / 8);
      grid.add(X, y, double(node.c2) * f / 8);
    } else {
      grid.add(x, y, double(node.c2) * w2 * f / 8);
      grid.add(X, Y, double(node.c2) * f / 8);
    }
    grid.add(x, y, double(node.c3) * w3 * f / 8);
    grid.add(x, Y, double(node.c3) * f / 8);
  }

  void predict(int64_t x, int64_t y, int64_t s, int quadrant, const WaveletNode* node) {
    const int64_t n = grid.size(), h = s / 2;
    const int64_t x1 = x + s >= n ? x : x + s, y1 = y + s >= n ? y : y + s;
    const double a = grid.get(x, y), b = grid.get(x1, y), c = grid.get(x1, y1), d = grid.get(x, y1);
    grid.set(x + h, y, (a + b) / 2);
    grid.set(x + h, y + h, (quadrant == 1 || quadrant == 3) ? (b + d) / 2 : (a + c) / 2);
    grid.set(x, y + h, (a + d) / 2);
    if (node) {
      grid.add(x + h, y, double(node->c1) / q);
      grid.add(x + h, y + h, double(node->c2) / q);
      grid.add(x, y + h, double(node->c3) / q);
    }
  }

  void visit(int64_t x, int64_t y, int64_t s, int quadrant, const WaveletNode* node) {
    if (s <= cellSize) {
      if (!lifting) predict(x, y, s, quadrant, node);
      else if (node) update(x, y, s, quadrant, *node);
      return;
    }
    const int64_t h = s / 2;
    const int64_t cx[4] = {x, x + h, x + h, x}, cy[4] = {y, y, y + h, y + h};
    for (int i = 0; i < 4; ++i) {
      const WaveletNode* child = node ? tree.child(*node, i) : nullptr;
      visit(cx[i], cy[i], h, i, child && child->maxAbs != 0 ? child : nullptr);
    }
  }

  void run(int levels) {
    const WaveletNode* root = tree.root().maxAbs != 0 ? &tree.root() : nullptr;
    for (int k = levels; k >= 1; --k) {
      cellSize = int64_t(1) << k;
      for (bool pass : {true, false}) {
        lifting = pass;
        visit(0, 0, grid.size(), -1, root);
      }
    }
  }
};

HeightGrid Whole(const WaveletTree& tree, int levels, double q, float base) {
  HeightGrid grid(uint32_t(1) << levels, float(double(base) / q));
  WholeGrid{grid, tree, q}.run(levels);
  return grid;
}

// A random tree `depth` deep: nodes present or not, some of them empty
// (maxAbs 0, which counts as absent whatever they hold), coefficients small or
// at the ends of their range.
// A file's fields hold coefficients of up to 29 bits (`fileSized`).
void Grow(WaveletTree& tree, int32_t index, int depth, std::mt19937& random, int density, bool fileSized = false) {
  auto coefficient = [&]() -> int32_t {
    switch (random() % 8) {
      case 0: return 0;
      case 1: return fileSized ? int32_t(random() % (1u << 29)) - (1 << 28) : int32_t(random());
      default: return int32_t(random() % 41) - 20;
    }
  };
  {
    WaveletNode& node = tree.nodes[size_t(index)];
    node.c1 = coefficient();
    node.c2 = coefficient();
    node.c3 = coefficient();
    node.maxAbs = random() % 10 == 0 ? 0 : 1 + random() % 100;
  }
  if (depth <= 1) return;
  for (int i = 0; i < 4; ++i) {
    if (int(random() % 100) >= density) continue;
    const int32_t child = tree.addChild(index, i);
    Grow(tree, child, depth - 1, random, density, fileSized);
  }
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(TerrainRows, EqualsTheWholeGridSampleForSampleInAnyRowOrder) {
  std::mt19937 random(11);
  // q = 0 makes every coefficient's share infinite or NaN: those too must
  // come out as the whole grid has them.
  const double quantisers[] = {2.0, 0.37, 8.0, 0.0, -1.5, 1e-30};
  for (int round = 0; round < 120; ++round) {
    const int depth = 1 + int(random() % 7);
    const int levels = round % 5 == 0 ? int(random() % (depth + 2)) : depth;  // fewer, as many or more
    const double q = quantisers[random() % 6];
    const float base = round % 7 == 0 ? float(int32_t(random())) : float(int(random() % 600) - 100);
    WaveletTree tree;
    Grow(tree, 0, depth, random, round % 3 == 0 ? 100 : 60);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(levels) + " levels, q " +
                 std::to_string(q));

    const HeightGrid expected = Whole(tree, levels, q, base);
    TerrainRows rows(tree, levels, q, base);
    ASSERT_EQ(rows.size(), expected.size());
    const uint32_t side = rows.size();
    std::vector<uint32_t> order(side);
    std::iota(order.begin(), order.end(), 0u);
    if (round % 2) std::shuffle(order.begin(), order.end(), random);
    std::vector<float> row(side);
    for (uint32_t y : order) {
      rows.row(y, row.data());
      for (uint32_t x = 0; x < side; ++x)
        ASSERT_TRUE(SameBits(row[x], expected.get(x, y))) << "sample (" << x << ", " << y << "): " << row[x]
                                                          << " against " << expected.get(x, y);
    }
  }
}

class TerrainRowsOfFiles : public testsupport::FileTest {};

// Every row of `rows` against the whole grid, bit for bit.
void ExpectRows(TerrainRows& rows, const HeightGrid& expected, std::mt19937& random, bool shuffled) {
  ASSERT_EQ(rows.size(), expected.size());
  const uint32_t side = rows.size();
  std::vector<uint32_t> order(side);
  std::iota(order.begin(), order.end(), 0u);
  if (shuffled) std::shuffle(order.begin(), order.end(), random);
  std::vector<float> row(side);
  for (uint32_t y : order) {
    rows.row(y, row.data());
    for (uint32_t x = 0; x < side; ++x)
      ASSERT_TRUE(SameBits(row[x], expected.get(x, y))) << "sample (" << x << ", " << y << ")";
  }
}

TEST_F(TerrainRowsOfFiles, ATreeHeldInStripsGivesTheRowsOfTheWholeTree) {
  // Files written from random trees, and files whose tree is random bits
  // (fields past the end read as 0); the tree read whole against the same
  // file held down to each depth, for as many, fewer and more levels.
  std::mt19937 random(5);
  int compared = 0;
  for (int round = 0; round < 60; ++round) {
    const int depth = 1 + int(random() % 8);
    WtdHeader header;
    header.size = uint32_t(1) << depth;
    header.base = int32_t(random() % 500);
    header.heightQuant = round % 4 == 0 ? 0.37f : 2.0f;
    header.extent = 100;
    if (round % 3 == 2) {
      BitStream stream(kWtdHeaderBits + 64 + random() % 4000);
      WriteWtdHeader(stream, header);
      while (stream.write(random() % 100 < 35 ? 1u : uint32_t(random()), 1 + int(random() % 3))) {
      }
      testsupport::WriteBytes(file("t.wtd"), stream.bytes());
    } else {
      WaveletTree tree;
      Grow(tree, 0, depth, random, round % 2 ? 100 : 50, true);
      ASSERT_TRUE(WriteWtdFile(file("t.wtd"), header, tree));
    }
    WtdHeader read;
    WaveletTree whole;
    if (!ReadWtdFile(file("t.wtd"), &read, whole)) continue;  // too deep: refused by both (below)
    for (int levels : {depth, depth - 1, depth + 1}) {
      if (levels < 0) continue;
      const double q = double(read.heightQuant);
      const HeightGrid expected = Whole(whole, levels, q, float(read.base));
      for (int keep : {0, 1, levels / 2, levels - 1, levels, 16}) {
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(levels) + " levels, held down to " +
                     std::to_string(keep));
        WtdTreeIndex index;
        WtdHeader indexed;
        ASSERT_TRUE(ReadWtdFileIndexed(file("t.wtd"), indexed, [&](const WtdHeader&) { return keep; }, index));
        EXPECT_EQ(indexed.size, read.size);
        TerrainRows rows(index, levels, q, float(read.base));
        ExpectRows(rows, expected, random, keep % 2 == 1);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 200);

  // A file refused as too deep is refused the same way however much is held.
  WtdHeader header;
  header.size = 2;
  BitStream deep(kWtdHeaderBits + 400);
  WriteWtdHeader(deep, header);
  while (deep.write(1, 1)) {
  }
  testsupport::WriteBytes(file("deep.wtd"), deep.bytes());
  WaveletTree whole;
  const Status refused2 = ReadWtdFile(file("deep.wtd"), &header, whole);
  EXPECT_FALSE(refused2);
  const std::string refusal = refused2.message();
  WtdTreeIndex index;
  const Status refused3 = ReadWtdFileIndexed(file("deep.wtd"), header, [](const WtdHeader&) { return 0; }, index);
  EXPECT_FALSE(refused3);
  EXPECT_EQ(refused3.message(), refusal);
}

TEST(TerrainRows, ALargeFlatTerrainNeedsOnlyAFewRowsOfMemory) {
  // 16384 x 16384 samples would be 1 GiB as a grid; rows are asked one at a
  // time and the whole of it is the start value.
  WaveletTree tree;
  TerrainRows rows(tree, 14, 2.0, 7.0f);
  ASSERT_EQ(rows.size(), 16384u);
  std::vector<float> row(rows.size());
  for (uint32_t y : {0u, 1u, 8191u, 16383u}) {
    rows.row(y, row.data());
    EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](float v) { return v == 3.5f; })) << y;
  }
}

}  // namespace
