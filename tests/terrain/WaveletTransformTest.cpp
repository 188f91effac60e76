// The height grid, heightmap BMPs, the wavelet transform and its tree.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "TerrainTestSupport.h"
#include "core/Messages.h"
#include "TestSupport.h"
#include "core/Endian.h"
#include "core/Status.h"

using namespace terraintest;

namespace {

// Checks a square grid of float heights, its loading from and saving to 8-bit bitmaps, and a
// wavelet transform that turns the grid into a tree of integer coefficients. The bitmap tests
// write their inputs as files and read them back; the transform tests build grids in memory and
// hand the tree from ForwardTransform to InverseTransform, Prune or EncodeTree. ForwardTransform
// works in the grid it is given and leaves in sample (0, 0) the height from which the inverse's
// base is made, so a test that needs the original heights copies the grid first.
class HeightmapTest : public testsupport::FileTest {};

TEST(HeightGrid, GetClampsSetAndAddIgnoreOutsideAndRoundToFloat) {
  HeightGrid grid(4, 1.0f);
  grid.set(3, 0, 7.0);
  EXPECT_EQ(grid.get(9, -5), 7.0f);  // clamped onto (3, 0)
  // Reads clamp but writes do not: a clamped set would put 9 over the 7 at (3, 0), and the loop
  // below would find it.
  grid.set(4, 0, 9.0);
  grid.set(-1, 2, 9.0);
  grid.add(0, 4, 9.0);
  for (float v : grid.samples()) EXPECT_NE(v, 9.0f);
  grid.set(1, 1, 0.1);  // rounded to a float when stored
  EXPECT_EQ(grid.get(1, 1), float(0.1));
  // Floats near 0.1 lie about 7.5e-9 apart, so a delta of 1e-9 is less than half a step and the
  // stored sample keeps its value.
  grid.add(1, 1, 1e-9);  // (double)old + delta, rounded once
  EXPECT_EQ(grid.get(1, 1), float(double(float(0.1)) + 1e-9));
}

TEST_F(HeightmapTest, LoadsPaletteIndicesFromPaddedRows) {
  // Side 2: each stored row is padded to 4 bytes.
  ASSERT_TRUE(WriteHeightmap(file("h.bmp"), 2, [](int x, int y) { return 10 * (y * 2 + x) + 1; }));
  // The pixels are 1, 11, 21 and 31 row by row. Taking the padding for pixels would put a wrong
  // value at (0, 1).
  HeightGrid grid;
  EXPECT_EQ(LoadHeightmapBmp(grid, file("h.bmp"), 0.5, SilentMessages()), "");
  ASSERT_EQ(grid.size(), 2u);
  EXPECT_EQ(grid.get(0, 0), 0.5f);
  EXPECT_EQ(grid.get(1, 0), 5.5f);
  EXPECT_EQ(grid.get(0, 1), 10.5f);
  EXPECT_EQ(grid.get(1, 1), 15.5f);

  // The palette is not consulted: a reversed palette changes nothing.
  std::vector<uint8_t> palette(1024);
  // Entry i holds the grey 255 - i, so a loader that looked colours up would give 251 for the
  // pixel 4 checked below.
  for (int i = 0; i < 256; ++i) palette[i * 4] = palette[i * 4 + 1] = palette[i * 4 + 2] = uint8_t(255 - i);
  BmpInfo info{2, 2, 256};
  ASSERT_TRUE(WriteBmp8(file("p.bmp"), info, {1, 2, 3, 4}, palette, SilentMessages()));
  EXPECT_EQ(LoadHeightmapBmp(grid, file("p.bmp"), 1.0, SilentMessages()), "");
  EXPECT_EQ(grid.get(1, 1), 4.0f);
}

TEST_F(HeightmapTest, RefusesEveryWrongKindOfBitmapWithItsMessage) {
  const std::string noFile = "Cannot load heightmap: File not found, or not an 8bit palette .BMP";
  const std::string notSquare = "Cannot load heightmap: Bitmap width and height don't match.";
  const std::string notPower = "Cannot load heightmap: Bitmap width is not a power of two.";
  ASSERT_TRUE(WriteHeightmap(file("one.bmp"), 1, [](int, int) { return 42; }));
  ASSERT_TRUE(WriteHeightmap(file("three.bmp"), 3, [](int, int) { return 1; }));
  ASSERT_TRUE(WriteGreyBmp8(file("wide.bmp"), BmpInfo{4, 2, 0}, std::vector<uint8_t>(8, 1), SilentMessages()));
  ASSERT_TRUE(WriteGreyBmp8(file("six.bmp"), BmpInfo{6, 6, 0}, std::vector<uint8_t>(36, 1), SilentMessages()));
  // A 24-bit bitmap: the 8-bit header with 24 bits per pixel.
  std::vector<uint8_t> rgb = testsupport::ReadBytes(file("one.bmp"));
  rgb[28] = 24;
  testsupport::WriteBytes(file("rgb.bmp"), rgb);
  testsupport::WriteBytes(file("png.bmp"), {0x89, 'P', 'N', 'G', 13, 10, 26, 10});
  std::vector<uint8_t> cut = testsupport::ReadBytes(file("three.bmp"));
  // A row here is 3 pixels and 1 padding byte, so this takes pixels too. The side of 3 is also
  // wrong, but an incomplete file has to be refused before its shape is judged.
  cut.resize(cut.size() - 3);
  testsupport::WriteBytes(file("cut.bmp"), cut);
  std::vector<uint8_t> huge = testsupport::ReadBytes(file("one.bmp"));
  // Bytes 18 and 22 start the width and the height. A side of 2^30 is square and a power of two,
  // so the shape checks would pass it; the reading itself has to refuse 2^60 pixels.
  StoreU32(huge.data() + 18, 0x40000000u);
  StoreU32(huge.data() + 22, 0x40000000u);
  testsupport::WriteBytes(file("huge.bmp"), huge);
  std::vector<uint8_t> topDown = testsupport::ReadBytes(file("one.bmp"));
  // A negative height marks a bitmap stored top row first, which is refused even for a single row.
  StoreU32(topDown.data() + 22, uint32_t(-1));
  testsupport::WriteBytes(file("topdown.bmp"), topDown);

  const struct {
    const char* name;
    std::string message;
    float sample;
  } cases[] = {
      {"one.bmp", "", 42.0f},       {"three.bmp", notPower},  {"six.bmp", notPower},
      {"wide.bmp", notSquare},      {"missing.bmp", noFile},  {"rgb.bmp", noFile},
      {"png.bmp", noFile},          {"cut.bmp", noFile},      {"huge.bmp", noFile},
      {"topdown.bmp", noFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeightGrid grid;
    EXPECT_EQ(LoadHeightmapBmp(grid, file(c.name), 1.0, SilentMessages()), c.message);
    if (c.message.empty()) {
      ASSERT_EQ(grid.size(), 1u);
      EXPECT_EQ(grid.get(0, 0), c.sample);
    }
  }
}

TEST_F(HeightmapTest, WritesScaledTruncatedAndClampedGreys) {
  HeightGrid grid(2, 0.0f);
  // The samples become 0, 1.5, 300 and -4 row by row: the fraction is dropped, not rounded, so 1.5
  // is written as 1.
  grid.set(1, 0, 1.5);
  grid.set(0, 1, 300);
  grid.set(1, 1, -4);
  ASSERT_TRUE(WriteHeightmapBmp(grid, file("out.bmp"), 1.0, 1.0, SilentMessages()));
  BmpInfo info;
  EXPECT_EQ(ReadHeightmapPixels(file("out.bmp"), info), (std::vector<uint8_t>{0, 1, 255, 0}));
  // The grey palette: a written heightmap is 1078 + 2 padded rows of 4 bytes.
  EXPECT_EQ(testsupport::ReadBytes(file("out.bmp")).size(), 1078u + 8u);
}

TEST(WaveletTransform, FlatGridsGiveZeroCoefficientsAndComeBackExactly) {
  for (int levels = 0; levels <= 6; ++levels) {
    for (double v : {0.0, 1.0, 37.5, 255.0}) {
      SCOPED_TRACE(std::to_string(levels) + " levels, value " + std::to_string(v));
      const uint32_t side = 1u << levels;
      HeightGrid grid(side, float(v));
      WaveletTree tree = ForwardTransform(grid, levels, 2.0);
      EXPECT_EQ(grid.get(0, 0), float(v));
      EXPECT_EQ(ComputeMaxAbs(tree), 0u);
      // A full tree of 3 levels has 1 + 4 + 16 = 21 nodes, which is (64 - 1) / 3. For 0 levels the
      // formula gives 0, but the tree still holds its root.
      EXPECT_EQ(tree.nodes.size(), levels == 0 ? 1u : size_t(((1u << (2 * levels)) - 1) / 3));
      HeightGrid back;
      // The base is in quantised units: with q = 2, the height 37.5 goes in as 75.
      InverseTransform(back, tree, levels, 2.0, float(v * 2.0));
      ASSERT_EQ(back.size(), side);
      for (float s : back.samples()) ASSERT_EQ(s, float(v));
    }
  }
}

TEST(WaveletTransform, TwoByTwoCornersClampOntoTheNearCorner) {
  // P1 = P2 = P3 = a: the coefficients are (value - a) * q truncated.
  HeightGrid grid = GridOf(2, [](int x, int y) { return x == 0 && y == 0 ? 10.0 : 10.0 + 1.3 * (x + 2 * y); });
  // The differences 1.3, 3.9 and 2.6 times q are 2.6, 7.8 and 5.2, so the coefficients are 2, 7
  // and 5. c2 belongs to the diagonal corner, not to (0, 1).
  WaveletTree tree = ForwardTransform(grid, 1, 2.0);
  ASSERT_EQ(tree.nodes.size(), 1u);
  EXPECT_EQ(tree.root().c1, int32_t((11.3 - 10.0) * 2.0));  // m1 = (1, 0)
  EXPECT_EQ(tree.root().c2, int32_t((13.9 - 10.0) * 2.0));  // m2 = (1, 1)
  EXPECT_EQ(tree.root().c3, int32_t((12.6 - 10.0) * 2.0));  // m3 = (0, 1)
  EXPECT_EQ(tree.root().present, 0);
}

TEST(WaveletTransform, InverseUndoesTheForwardStepsWithinTruncation) {
  // Untruncated details (c = (value - P) * q) would restore the grid; the
  // stored ones are truncated, so each sample comes back within a few
  // quantisation steps. q = 8 keeps that tight.
  std::mt19937 random(7);
  for (int levels = 1; levels <= 5; ++levels) {
    const uint32_t side = 1u << levels;
    HeightGrid grid = GridOf(side, [&](int, int) { return double(random() % 256); });
    const HeightGrid original = grid;
    WaveletTree tree = ForwardTransform(grid, levels, 8.0);
    const float base = float(std::trunc(8.0 * grid.get(0, 0)));
    ComputeMaxAbs(tree);
    HeightGrid back;
    InverseTransform(back, tree, levels, 8.0, base);
    double worst = 0;
    for (size_t i = 0; i < back.samples().size(); ++i)
      worst = std::max(worst, std::fabs(double(back.samples()[i]) - original.samples()[i]));
    // The allowance grows with the depth, because the error of a coarse sample is carried into the
    // finer ones built on it: 2 at one level, 6 at five.
    EXPECT_LE(worst, 1.0 + levels) << levels << " levels";
  }
}

TEST(WaveletTransform, FewerLevelsGiveACoarserPictureOfTheSameTerrain) {
  HeightGrid grid(8, 100.0f);
  WaveletTree tree = ForwardTransform(grid, 3, 2.0);
  HeightGrid coarse;
  InverseTransform(coarse, tree, 1, 2.0, 200.0f);
  ASSERT_EQ(coarse.size(), 2u);
  for (float s : coarse.samples()) EXPECT_EQ(s, 100.0f);
  InverseTransform(coarse, tree, 0, 2.0, 200.0f);
  EXPECT_EQ(coarse.size(), 1u);
}

// maxAbs covers a node and all below it: small and tiny have 2, deep has 3, and large gets 3 from
// deep though its own largest coefficient is 1. Pruning at 2 cuts subtrees whose maxAbs is 2 or
// less, so small and tiny go, and large stays for the sake of deep.
TEST(WaveletTree, MaxAbsAndPruneKeepTheRootAndLargeSubtrees) {
  WaveletTree tree;
  const int32_t small = tree.addChild(0, 0), large = tree.addChild(0, 2);
  const int32_t deep = tree.addChild(large, 1), tiny = tree.addChild(large, 3);
  tree.nodes[0].c1 = 1;  // the root keeps its own coefficients whatever their size
  tree.nodes[size_t(small)].c1 = -2;
  tree.nodes[size_t(small)].c3 = 2;
  tree.nodes[size_t(large)].c2 = 1;
  tree.nodes[size_t(deep)].c3 = -3;
  tree.nodes[size_t(tiny)].c1 = 2;
  EXPECT_EQ(ComputeMaxAbs(tree), 3u);
  EXPECT_EQ(tree.nodes[size_t(large)].maxAbs, 3u);
  Prune(tree, 0, 2, true);
  EXPECT_EQ(WaveletTree::childIndex(tree.nodes[0], 0), kNoNode);
  EXPECT_EQ(WaveletTree::childIndex(tree.nodes[0], 2), large);
  EXPECT_EQ(WaveletTree::childIndex(tree.nodes[size_t(large)], 1), deep);
  EXPECT_EQ(WaveletTree::childIndex(tree.nodes[size_t(large)], 3), kNoNode);
  EXPECT_EQ(tree.nodes[0].c1, 1);
}

TEST(WaveletTree, PruningWhileBuildingEqualsPruningAfterwards) {
  std::mt19937 random(3);
  for (int round = 0; round < 12; ++round) {
    const int levels = 1 + round % 6;
    const uint32_t side = 1u << levels;
    // Smooth with sparse bumps: some subtrees fall under the threshold, some not.
    HeightGrid grid = GridOf(side, [&](int x, int y) { return x + 0.5 * y + (random() % 9 == 0 ? random() % 7 : 0); });
    HeightGrid copy = grid;
    WaveletTree full = ForwardTransform(grid, levels, 2.0);
    Prune(full, 0, 2, true);
    WaveletTree pruned = ForwardTransform(copy, levels, 2.0, 2);
    EXPECT_EQ(grid.samples(), copy.samples());
    EXPECT_LE(pruned.nodes.size(), full.nodes.size());
    // Encoded bytes are compared rather than nodes, since pruning afterwards may leave cut nodes
    // in the array with no child slot leading to them.
    BitStream a(ComputeBits(full)), b(ComputeBits(pruned));
    ASSERT_TRUE(EncodeTree(full, a));
    ASSERT_TRUE(EncodeTree(pruned, b));
    EXPECT_EQ(a.bytes(), b.bytes()) << round;
  }
}

// 0 gives the same answer as 1, so a field of HighestBit(v) + 1 bits has at least one bit: 0 and 1
// take 1, 255 takes 8, 256 takes 9.
TEST(WaveletTree, HighestBit) {
  const struct {
    uint64_t v;
    int bit;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {255, 7}, {256, 8}, {0xFFFFFFFFu, 31}};
  for (const auto& c : cases) EXPECT_EQ(HighestBit(c.v), c.bit) << c.v;
}

}  // namespace
