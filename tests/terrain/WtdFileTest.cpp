// The bit stream, the coding of the coefficient tree, WTD files and the
// terrain operations on them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "TerrainTestSupport.h"
#include "core/Messages.h"
#include "TestSupport.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Status.h"

using namespace terraintest;

namespace {

// Checks the bit stream, the coding of a wavelet tree into it, and the WTD file operations built
// on both. ComputeBits fills in maxAbs and bits of the nodes, EncodeTree writes the tree after a
// 720-bit header, and DecodeTree or ParseWtd brings it back. Sizing must come before encoding,
// because a node's coded size is itself a field and sets the width of a field in its children. The
// file tests make a bitmap, turn it into a WTD file, and then export, load or dump that file,
// whole or damaged.
class WtdTest : public testsupport::FileTest {};

// Header floats are stored with their four bytes reversed, so the field is swapped before its bits
// are taken as a float: 1.0f is 0x3F800000 and reads from the stream as 0x0000803F.
float HeaderFloat(const std::vector<uint8_t>& file, uint64_t bit) {
  BitStream s;
  s.assign(file);
  s.setPosition(bit);
  const uint32_t v = s.read(32);
  const uint32_t bits = (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
  return BitsFloat(bits);
}

// Gives the field as the stream holds it, without a byte swap, so a size of 4 comes out as
// 0x04000000.
uint32_t HeaderWord(const std::vector<uint8_t>& file, uint64_t bit, int width = 32) {
  BitStream s;
  s.assign(file);
  s.setPosition(bit);
  return s.read(width);
}

// A random tree of `depth` levels below the root, coefficients within +-range.
WaveletTree RandomTree(std::mt19937& random, int depth, int range) {
  WaveletTree tree;
  std::function<void(int32_t, int)> fill = [&](int32_t index, int level) {
    WaveletNode& n = tree.nodes[size_t(index)];
    // The modulus gives 0 to 2 * range and the subtraction centres it: for range 1, the draws 0, 1
    // and 2 become -1, 0 and 1. A small range can also give nodes and whole subtrees of zeros,
    // which are coded as absent.
    n.c1 = int32_t(random() % (2 * range + 1)) - range;
    n.c2 = int32_t(random() % (2 * range + 1)) - range;
    n.c3 = random() % 3 == 0 ? 0 : int32_t(random() % (2 * range + 1)) - range;
    if (level == depth) return;
    for (int i = 0; i < 4; ++i) {
      if (random() % 3 == 0) continue;
      fill(tree.addChild(index, i), level + 1);
    }
  };
  fill(0, 0);
  return tree;
}

// The size rule exactly as the format states it, without shortcuts: sizing a
// node again re-sizes its whole subtree.
void ReferenceSize(WaveletTree& tree, int32_t index, const WaveletNode* parent) {
  WaveletNode& node = tree.nodes[size_t(index)];
  // A subtree of zeros costs only its absent flag, whatever nodes it has.
  if (node.maxAbs == 0) {
    node.bits = 1;
    return;
  }
  for (;;) {
    // The root has a flag and two 30-bit fields, 61 bits. Another node has its flag, then its bits
    // and maxAbs in just enough bits for the parent's values, which it cannot exceed. A
    // coefficient takes HighestBit(maxAbs) + 1 bits of magnitude and one of sign, so 4 bits for
    // maxAbs 5.
    uint64_t sum = (parent ? 1 + (HighestBit(parent->bits) + 1) + (HighestBit(parent->maxAbs) + 1) : 61) +
                   3 * (HighestBit(node.maxAbs) + 2);
    for (int i = 0; i < 4; ++i) {
      const int32_t c = WaveletTree::childIndex(node, i);
      if (c == kNoNode) {
        sum += 1;
        continue;
      }
      ReferenceSize(tree, c, &node);
      sum += tree.nodes[size_t(c)].maxAbs ? tree.nodes[size_t(c)].bits : 1;
    }
    const uint32_t old = node.bits;
    node.bits = uint32_t(sum);
    // Only the highest bit of this size matters to the children, as it sets the width of their
    // bits field. If it moved, they were sized with the wrong width and the loop goes round again:
    // a step from 120 to 130 widens that field from 7 to 8 bits.
    if (HighestBit(old) == HighestBit(node.bits)) return;
  }
}

void ExpectSameTree(const WaveletTree& a, const WaveletNode& x, const WaveletTree& b, const WaveletNode& y) {
  EXPECT_EQ(x.maxAbs, y.maxAbs);
  // A subtree of zeros is coded as one flag, so nothing in it survives to be compared. For the
  // same reason, a child of zeros and a missing child count as equal below.
  if (x.maxAbs == 0) return;
  EXPECT_EQ(x.bits, y.bits);
  EXPECT_EQ(x.c1, y.c1);
  EXPECT_EQ(x.c2, y.c2);
  EXPECT_EQ(x.c3, y.c3);
  for (int i = 0; i < 4; ++i) {
    const WaveletNode* cx = a.child(x, i);
    const WaveletNode* cy = b.child(y, i);
    const bool presentX = cx && cx->maxAbs != 0, presentY = cy && cy->maxAbs != 0;
    ASSERT_EQ(presentX, presentY) << "child " << i;
    if (presentX) ExpectSameTree(a, *cx, b, *cy);
  }
}

TEST(BitStream, FieldsAreMostSignificantBitFirstInLittleEndianWords) {
  BitStream s;
  // The bytes form the word 0x12345678, and the 8 bits after the first 4 are the digits 2 and 3.
  s.assign({0x78, 0x56, 0x34, 0x12});
  s.setPosition(4);
  EXPECT_EQ(s.read(8), 0x23u);
  EXPECT_EQ(s.position(), 12u);
  s.setPosition(0);
  EXPECT_EQ(s.peek(32), 0x12345678u);
  EXPECT_EQ(s.capacity(), 32u);

  BitStream out(40);
  EXPECT_EQ(out.bytes().size(), 8u);  // 5 bytes rounded up to whole words
  out.setPosition(28);
  EXPECT_TRUE(out.write(0xABC, 12));  // across the word boundary
  out.setPosition(28);
  EXPECT_EQ(out.read(12), 0xABCu);
  out.setPosition(28);
  // Merging the bits in would turn A and 5 into F. The result 0x5BC shows that the old bits are
  // cleared and the neighbours kept.
  EXPECT_TRUE(out.write(0x5, 4));  // a store replaces the bits that were there
  out.setPosition(28);
  EXPECT_EQ(out.read(12), 0x5BCu);
}

TEST(BitStream, OutOfRangeFieldsWriteNothingAndReadZero) {
  // The limit is the 16 bits asked for, not the whole word that holds them.
  BitStream s(16);
  s.setPosition(10);
  EXPECT_FALSE(s.write(0x3F, 7));  // 10 + 7 > 16
  EXPECT_FALSE(s.write(1, 33));
  EXPECT_FALSE(s.write(1, 0));
  // A refused write leaves the position alone, while a refused read moves it. A reader can
  // therefore tell afterwards that it ran past the end: position 17 against a capacity of 16.
  EXPECT_EQ(s.position(), 10u);
  EXPECT_TRUE(s.write(0x3F, 6));
  s.setPosition(10);
  EXPECT_EQ(s.peek(6), 0x3Fu);
  EXPECT_EQ(s.peek(7), 0u);
  EXPECT_EQ(s.peek(0), 0u);
  EXPECT_EQ(s.peek(33), 0u);
  EXPECT_EQ(s.read(7), 0u);
  EXPECT_EQ(s.position(), 17u);  // read advances in every case
  s.setPosition(uint64_t(1) << 40);
  EXPECT_EQ(s.read(32), 0u);
}

TEST(WtdCoding, RootWithFourAbsentChildrenIs77Bits) {
  WaveletTree tree;
  tree.root().c1 = -3;
  tree.root().c2 = 3;
  tree.root().c3 = 5;
  // maxAbs is 5, whose highest bit is 2, so each coefficient has 4 bits: 61 + 3 * 4 + 4 absent
  // flags = 77. The sign is the last bit of a coefficient: 3 is 011 then 0, and -3 is 011 then 1.
  EXPECT_EQ(ComputeBits(tree), 77u);
  BitStream s(77);
  ASSERT_TRUE(EncodeTree(tree, s));
  EXPECT_EQ(s.position(), 77u);
  // flag, bits = 77 and maxAbs = 5 in 30 bits, then -3, 3, 5 in 4 bits, 4 absent children.
  EXPECT_EQ(BitText(s, 0, 77), "1" + std::string("000000000000000000000001001101") +
                                   "000000000000000000000000000101" + "0111" + "0110" + "1010" + "0000");
}

TEST(WtdCoding, ChildOfAParentWithMaxAbsOneCodesItsMaxAbsInOneBit) {
  WaveletTree tree;
  tree.root().c2 = -1;
  const int32_t child = tree.addChild(0, 3);
  tree.nodes[size_t(child)].c1 = 1;
  // The sizes depend on each other and settle at 19 and 89: the root's 89 needs 7 bits, so the
  // child has 1 + 7 + 1 + 6 + 4 = 19, and the root 61 + 6 + 3 + 19 = 89.
  const uint64_t bits = ComputeBits(tree);
  // child: 1 + (hb(root bits) + 1) + (hb(1) + 1) + 3 * 2 + 4
  const uint64_t childBits = 1 + (HighestBit(bits) + 1) + 1 + 6 + 4;
  EXPECT_EQ(tree.nodes[size_t(child)].bits, childBits);
  EXPECT_EQ(bits, 61 + 3 * 2 + 3 + childBits);
  BitStream s(bits);
  ASSERT_TRUE(EncodeTree(tree, s));
  // The child sits in slot 3, so the absent flags of its three siblings come first and it starts
  // at bit 70.
  const uint64_t childAt = 61 + 6 + 3;
  EXPECT_EQ(BitText(s, childAt, 1 + HighestBit(bits) + 1), "1" + BitText(s, childAt + 1, HighestBit(bits) + 1));
  EXPECT_EQ(BitText(s, childAt + 1 + HighestBit(bits) + 1, 1 + 6), "1" "10" "00" "00");
}

TEST(WtdCoding, SizesMatchTheStatedRuleAndDecodingGivesTheTreeBack) {
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const int range = round % 3 == 0 ? 1 : (round % 3 == 1 ? 40 : 70000);
    WaveletTree tree = RandomTree(random, 1 + round % 5, range);
    WaveletTree reference = tree;
    const uint64_t bits = ComputeBits(tree);
    ComputeMaxAbs(reference);
    // ReferenceSize takes the old bits as its first guess, so it has to start from a known 0.
    for (auto& n : reference.nodes) n.bits = 0;
    ReferenceSize(reference, 0, nullptr);
    for (size_t i = 0; i < tree.nodes.size(); ++i) ASSERT_EQ(tree.nodes[i].bits, reference.nodes[i].bits) << i;

    BitStream s(bits + kWtdHeaderBits);
    s.setPosition(kWtdHeaderBits);
    ASSERT_TRUE(EncodeTree(tree, s));
    EXPECT_EQ(s.position(), bits + kWtdHeaderBits);  // bits is the exact coded size
    WaveletTree back;
    // The stream still stands at the end of the tree, where EncodeTree left it, so DecodeTree has
    // to find the start after the header itself.
    ASSERT_TRUE(DecodeTree(s, back, DecodeOptions(), "mem"));
    ExpectSameTree(tree, tree.root(), back, back.root());
  }
}

TEST_F(WtdTest, FlatHeightmapIsThe721BitFile) {
  // Zero coefficients leave only the root's absent flag, whatever the side: 720 + 1 bits, padded
  // to 23 words or 92 bytes.
  for (int side : {1, 4, 64}) {
    SCOPED_TRACE(side);
    ASSERT_TRUE(WriteHeightmap(file("flat.bmp"), side, [](int, int) { return 77; }));
    ASSERT_EQ(CreateWtdFromBmp(file("flat.wtd"), 0, 0, 100, 1.0, file("flat.bmp"), SilentMessages()), "");
    const std::vector<uint8_t> wtd = testsupport::ReadBytes(file("flat.wtd"));
    ASSERT_EQ(wtd.size(), 92u);
    EXPECT_EQ(HeaderWord(wtd, 0, 16), 1001u);
    EXPECT_EQ(HeaderWord(wtd, 80), 154u);  // base = 2 x the pixel
    EXPECT_EQ(HeaderWord(wtd, 720, 16), 0u);  // the empty root, then the word's padding
    BmpInfo info;
    ASSERT_TRUE(ExportWtdAsBmp(file("flat.wtd"), file("back.bmp"), -100, SilentMessages()));
    // The export scales by the highest point, so a flat terrain comes out as 255 throughout; the
    // real height of 77 is checked through the loader below.
    EXPECT_EQ(ReadHeightmapPixels(file("back.bmp"), info), std::vector<uint8_t>(size_t(side) * side, 255));
    float origin[2], extent;
    auto grid = LoadWtdHeightmap(file("flat.wtd"), -100, origin, extent, SilentMessages());
    ASSERT_TRUE(grid);
    for (float v : grid->samples()) ASSERT_EQ(v, 77.0f);
  }
}

TEST_F(WtdTest, HeaderFieldsAreFloatsRoundedAsComputed) {
  ASSERT_TRUE(WriteHeightmap(file("h.bmp"), 4, [](int x, int y) { return 10 * x + 3 * y; }));
  ASSERT_EQ(CreateWtdFromBmp(file("h.wtd"), -100.0f, 50.0f, 1000.0f, 0.3, file("h.bmp"), SilentMessages()), "");
  const std::vector<uint8_t> wtd = testsupport::ReadBytes(file("h.wtd"));
  for (uint64_t bit : {16, 48, 112, 144}) EXPECT_EQ(HeaderWord(wtd, bit), 0u) << bit;
  EXPECT_EQ(HeaderWord(wtd, 176), 0x04000000u);  // size, byte-reversed
  EXPECT_EQ(HeaderWord(wtd, 208), 0x04000000u);
  // Each step is rounded to a float before the next one uses it; keeping doubles throughout could
  // change the last bits, and the comparison below is bit for bit. Here g is 250, inverseG about
  // 0.004 and quant about 6.67.
  const float g = float(1000.0 / 4);
  const float inverseG = float(1.0 / g);
  const float quant = float(2.0 / 0.3);
  const struct {
    uint64_t bit;
    float value;
  } fields[] = {{240, -100.0f},
                {272, 50.0f},
                {304, 1000.0f},
                {336, 1000.0f},
                {368, g},
                {400, -100.0f},
                {432, g},
                {464, 50.0f},
                {496, inverseG},
                {528, float(100.0 / g)},
                {560, inverseG},
                {592, float(-50.0 / g)},
                {624, quant},
                {656, float(1.0 / double(quant))},
                {688, float(double(inverseG) / double(quant))}};
  for (const auto& f : fields) EXPECT_EQ(FloatBits(HeaderFloat(wtd, f.bit)), FloatBits(f.value)) << f.bit;

  WtdHeader header;
  WaveletTree tree;
  ASSERT_TRUE(ReadWtdFile(file("h.wtd"), &header, tree));
  EXPECT_EQ(header.size, 4u);
  EXPECT_EQ(header.originX, -100.0f);
  EXPECT_EQ(header.extent, 1000.0f);
  EXPECT_EQ(header.heightQuant, quant);
}

TEST_F(WtdTest, ExportWritesTheHighestPointAs255AndItsText) {
  // For about one H in seven, v * (255 / H) falls just under 255 at v = H;
  // v * 255 / H never does. Scales are chosen to hit such heights.
  ASSERT_TRUE(WriteHeightmap(file("hill.bmp"), 32, [](int x, int y) {
    const double dx = x - 15.5, dy = y - 12.0;
    return int(255.0 * std::exp(-(dx * dx + dy * dy) / 60.0));
  }));
  int underByQuotient = 0;
  for (double scale : {0.1, 0.3, 0.7, 1.1, 1.9, 2.3, 3.7, 5.9, 7.3, 9.1, 13.0, 17.7}) {
    SCOPED_TRACE(scale);
    ASSERT_EQ(CreateWtdFromBmp(file("hill.wtd"), 1.5f, -2.0f, 640.0f, scale, file("hill.bmp"), SilentMessages()), "");
    float origin[2], extent;
    auto grid = LoadWtdHeightmap(file("hill.wtd"), -20, origin, extent, SilentMessages());
    ASSERT_TRUE(grid);
    float highest = 0;
    for (float v : grid->samples()) highest = std::max(highest, v);
    // Counts the scales at which the quotient formula would lose a grey level, so that the check
    // after the loop can show that such a height really occurred.
    if (std::trunc(double(highest) * (255.0 / highest)) < 255) ++underByQuotient;

    ASSERT_TRUE(ExportWtdAsBmp(file("hill.wtd"), file("a.bmp"), -20, SilentMessages()));
    BmpInfo info;
    const std::vector<uint8_t> pixels = ReadHeightmapPixels(file("a.bmp"), info);
    ASSERT_EQ(info.width, 32);
    EXPECT_EQ(*std::max_element(pixels.begin(), pixels.end()), 255);
    char expected[160];
    // The text holds the origin, the extent and the height of one grey step, by which a pixel can
    // be turned back into a height.
    std::snprintf(expected, sizeof expected, "%g %g %g %g\n", 1.5, -2.0, 640.0, double(highest) / 255);
    EXPECT_EQ(testsupport::ReadTextExport(file("a.txt")), expected);
  }
  EXPECT_GT(underByQuotient, 0) << "no scale exercised the rounding of 255 / H";
}

TEST_F(WtdTest, ExportLevelsChooseThePictureSize) {
  ASSERT_TRUE(WriteHeightmap(file("r.bmp"), 16, [](int x, int y) { return 8 * x + 4 * y; }));
  ASSERT_EQ(CreateWtdFromBmp(file("r.wtd"), 0, 0, 16, 1.0, file("r.bmp"), SilentMessages()), "");
  // A count of 0 or more is taken as it stands, even beyond the file's own 4 levels: 5 gives side
  // 32. A negative count means that many levels, but no more than the file has: -1 gives side 2,
  // and -9 stops at 4 levels, side 16.
  const struct {
    int levels;
    int side;
  } cases[] = {{0, 1}, {2, 4}, {4, 16}, {5, 32}, {-1, 2}, {-4, 16}, {-9, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    ASSERT_TRUE(ExportWtdAsBmp(file("r.wtd"), file("out.bmp"), c.levels, SilentMessages()));
    BmpInfo info;
    ReadHeightmapPixels(file("out.bmp"), info);
    EXPECT_EQ(info.width, c.side);
  }
  EXPECT_EQ(ExportLevels(-3, 0), 0);
  // Only a .bmp ending, also in mixed case, is replaced; the other names get .txt added, so that
  // the text path differs from the picture's path.
  EXPECT_EQ(HeightmapTextPath("dir/a.bmp"), "dir/a.txt");
  EXPECT_EQ(HeightmapTextPath("dir/a.BmP"), "dir/a.txt");
  EXPECT_EQ(HeightmapTextPath("x"), "x.txt");
  EXPECT_EQ(HeightmapTextPath("out/map"), "out/map.txt");
  EXPECT_EQ(HeightmapTextPath("a.png"), "a.png.txt");
  EXPECT_EQ(HeightmapTextPath("a.txt"), "a.txt.txt");
  EXPECT_EQ(HeightmapTextPath("bmp"), "bmp.txt");
}

// A file without the format tag is read with its parameters as 0, and the
// reading says so on the trace channel; a tagged file says nothing.
TEST_F(WtdTest, AnUntaggedFileIsNotedOnTheTraceChannel) {
  ASSERT_TRUE(WriteHeightmap(file("t.bmp"), 4, [](int x, int y) { return 10 * x + y; }));
  ASSERT_EQ(CreateWtdFromBmp(file("t.wtd"), 0, 0, 16, 1.0, file("t.bmp"), SilentMessages()), "");
  // The outputs start at 7, so that the extent of 0 expected at the end must have been written by
  // the load.
  float origin[2] = {7, 7}, extent = 7;
  MessageRecorder said;
  ASSERT_NE(LoadWtdHeightmap(file("t.wtd"), -100, origin, extent, said), nullptr);
  EXPECT_EQ(said.All(), "");

  std::vector<uint8_t> untagged = testsupport::ReadBytes(file("t.wtd"));
  untagged[2] = 0;  // the tag: the first 16 bits of the first word
  untagged[3] = 0;
  WtdHeader header;
  WaveletTree tree;
  bool tagged = true;
  ASSERT_TRUE(ParseWtd(untagged.data(), untagged.size(), "u.wtd", &header, tree, &tagged));
  EXPECT_FALSE(tagged);
  testsupport::WriteBytes(file("u.wtd"), untagged);
  ASSERT_NE(LoadWtdHeightmap(file("u.wtd"), -100, origin, extent, said), nullptr);
  EXPECT_EQ(said.Text(MessageChannel::kTrace),
            "NOTE: " + file("u.wtd") + " has no WTD format tag; its parameters read as 0\n");
  EXPECT_EQ(said.Text(MessageChannel::kOutput), "");
  EXPECT_EQ(extent, 0.0f);
}

TEST_F(WtdTest, TooLargePicturesAndMissingFilesWriteNothing) {
  ASSERT_TRUE(WriteHeightmap(file("r.bmp"), 4, [](int x, int) { return 60 * x; }));
  ASSERT_EQ(CreateWtdFromBmp(file("r.wtd"), 0, 0, 16, 1.0, file("r.bmp"), SilentMessages()), "");
  // 15 levels mean a side of 2^15 = 32768, twice the limit.
  const Status refused = ExportWtdAsBmp(file("r.wtd"), file("big.bmp"), 15, SilentMessages());
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find("larger than 16384 x 16384"), std::string::npos) << refused.message();
  EXPECT_FALSE(ExportWtdAsBmp(file("missing.wtd"), file("m.bmp"), -1, SilentMessages()));
  EXPECT_FALSE(DumpWtd(file("missing.wtd"), file("m.txt")));
  float origin[2], extent;
  EXPECT_EQ(LoadWtdHeightmap(file("missing.wtd"), 2, origin, extent, SilentMessages()), nullptr);
  EXPECT_EQ(LoadWtdHeightmap(file("r.wtd"), 200, origin, extent, SilentMessages()), nullptr);
  // A header claiming a side of 2^31.
  testsupport::WriteBytes(file("huge.wtd"), WithField(testsupport::ReadBytes(file("r.wtd")), 176, 0x00000080, 32));
  // The field's bytes reversed give 0x80000000, and -100 asks for all the levels that the header
  // claims, so the limit has to hold for the file's own size too.
  EXPECT_FALSE(ExportWtdAsBmp(file("huge.wtd"), file("h.bmp"), -100, SilentMessages()));
  for (const char* name : {"big.bmp", "big.txt", "m.bmp", "m.txt", "h.bmp", "h.txt"})
    EXPECT_FALSE(FileExists(file(name))) << name;
}

// A picture named like a text file gets its own text file beside it: the
// text file is never the picture.
TEST_F(WtdTest, ExportNeverMakesTheTextFileThePicture) {
  ASSERT_TRUE(WriteHeightmap(file("r.bmp"), 2, [](int, int) { return 1; }));
  ASSERT_EQ(CreateWtdFromBmp(file("r.wtd"), 0, 0, 16, 1.0, file("r.bmp"), SilentMessages()), "");
  // The name has no .bmp ending to replace, so the text goes to pic.txt.txt; replacing .txt by
  // .txt would give both outputs one path.
  ASSERT_TRUE(ExportWtdAsBmp(file("r.wtd"), file("pic.txt"), -1, SilentMessages()));
  EXPECT_EQ(testsupport::ReadBytes(file("pic.txt")).size(), 1078u + 4 * 2);
  EXPECT_EQ(testsupport::ReadText(file("pic.txt.txt")).substr(0, 7), "0 0 16 ");
}

TEST_F(WtdTest, CreateErrorsLeaveAnExistingOutputAsItWas) {
  testsupport::WriteBytes(file("keep.wtd"), {1, 2, 3});
  ASSERT_TRUE(WriteHeightmap(file("three.bmp"), 3, [](int, int) { return 1; }));
  // Both calls fail on the bitmap, so the output may be neither emptied nor created before the
  // heightmap has loaded.
  EXPECT_EQ(CreateWtdFromBmp(file("keep.wtd"), 0, 0, 1, 1, file("three.bmp"), SilentMessages()),
            "Cannot load heightmap: Bitmap width is not a power of two.");
  EXPECT_EQ(CreateWtdFromBmp(file("new.wtd"), 0, 0, 1, 1, file("none.bmp"), SilentMessages()),
            "Cannot load heightmap: File not found, or not an 8bit palette .BMP");
  EXPECT_EQ(testsupport::ReadBytes(file("keep.wtd")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(FileExists(file("new.wtd")));
}

TEST_F(WtdTest, DumpListsEveryDecodedNode) {
  WaveletTree tree;
  tree.root().c1 = 5;
  tree.root().c2 = -1;
  const int32_t child = tree.addChild(0, 1);
  tree.nodes[size_t(child)].c3 = -4;
  WtdHeader header;
  header.size = 4;
  header.heightQuant = 2;
  ASSERT_TRUE(WriteWtdFile(file("t.wtd"), header, tree));
  ASSERT_TRUE(DumpWtd(file("t.wtd"), file("t.txt")));
  // The sizes are read after WriteWtdFile, which fills them in: 27 bits for the child and 103 for
  // the root.
  const uint32_t rootBits = tree.root().bits, childBits = tree.nodes[size_t(child)].bits;
  char expected[512];
  // One more space of indent is one level down, and a bare star is an absent node. The child in
  // slot 1 starts after the root's 61 bits, its 12 coefficient bits and the flag of slot 0, at 720
  // + 74 = 794.
  std::snprintf(expected, sizeof expected,
                "*          pos:   720  ns:%6u  mc:     5  c1:     5  c2:    -1  c3:     0\n"
                " *\n"
                " *         pos:%6u  ns:%6u  mc:     4  c1:     0  c2:     0  c3:    -4\n"
                "  *\n  *\n  *\n  *\n"
                " *\n"
                " *\n",
                rootBits, 720 + 61 + 12 + 1, childBits);
  EXPECT_EQ(testsupport::ReadTextExport(file("t.txt")), expected);
}

TEST_F(WtdTest, DamagedFilesNeverCrashOrHang) {
  std::mt19937 random(5);
  // A real file cut at every length short of its tree: refused as cut, never
  // read as a tree of zero fields (the last word's padding may go).
  ASSERT_TRUE(WriteHeightmap(file("n.bmp"), 16, [&](int, int) { return int(random() % 256); }));
  ASSERT_EQ(CreateWtdFromBmp(file("n.wtd"), 0, 0, 16, 1.0, file("n.bmp"), SilentMessages()), "");
  const std::vector<uint8_t> whole = testsupport::ReadBytes(file("n.wtd"));
  WaveletTree wholeTree;
  ASSERT_TRUE(ReadWtdFile(file("n.wtd"), nullptr, wholeTree));
  const uint64_t needed = kWtdHeaderBits + wholeTree.root().bits;
  // The tree has to end within the file's last word, so that the lengths left out of the loop lose
  // nothing but padding.
  ASSERT_GT(needed, whole.size() * 8 - 32);
  // Lengths go up by one byte as far as 40 and in growing steps after that, which keeps the number
  // of files low.
  for (size_t length = 0; length * 8 < needed; length += 1 + length / 40) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
    WaveletTree tree;
    WtdHeader header;
    const Status refused = ParseWtd(cut.data(), cut.size(), "cut.wtd", &header, tree, nullptr);
    EXPECT_FALSE(refused) << length;
    EXPECT_EQ(refused.message().rfind("cut.wtd: ", 0), 0u) << length << ": " << refused.message();
    EXPECT_NE(refused.message().find("cut short"), std::string::npos) << length << ": " << refused.message();
    EXPECT_EQ(tree.nodes.size(), 1u) << length;  // nothing of the cut tree is left behind
    // The operations on the file refuse it and write nothing.
    testsupport::WriteBytes(file("cut.wtd"), cut);
    EXPECT_FALSE(ExportWtdAsBmp(file("cut.wtd"), file("cut.bmp"), -100, SilentMessages())) << length;
    EXPECT_FALSE(DumpWtd(file("cut.wtd"), file("cut.txt"))) << length;
    EXPECT_FALSE(FileExists(file("cut.bmp"))) << length;
    EXPECT_FALSE(FileExists(file("cut.txt"))) << length;
  }
  // The uncut file is accepted, so the refusals above come from the cutting alone.
  ASSERT_TRUE(ExportWtdAsBmp(file("n.wtd"), file("n-out.bmp"), -100, SilentMessages()));
  ASSERT_TRUE(DumpWtd(file("n.wtd"), file("n-dump.txt")));
  // Random files, with and without the format tag; all one bits.
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> bytes(size_t(random() % 3000));
    for (auto& b : bytes) b = uint8_t(random());
    if (round % 4 == 3) bytes.assign(bytes.size(), 0xFF);
    // Tagged rounds are even and all-ones rounds are odd, so no round is both. Below 92 bytes, the
    // size of a file with a header and an empty root, no tag is put in.
    if (round % 2 == 0 && bytes.size() >= 92) {
      bytes[0] = 0;
      bytes[1] = 0;
      bytes[2] = 0xE9;  // 1001 in the first 16 bits of word 0
      bytes[3] = 0x03;
    }
    WaveletTree tree;
    WtdHeader header;
    bool tagged = false;
    const Status read = ParseWtd(bytes.data(), bytes.size(), "r.wtd", &header, tree, &tagged);
    // The tag is reported even if the tree is then refused, so this holds whatever the result of
    // the parse.
    EXPECT_EQ(tagged, round % 2 == 0 && bytes.size() >= 92) << round;
    // Random bytes may happen to form a readable tree, so success is allowed; a refusal must carry
    // one of the two expected reasons.
    if (!read) {
      const bool known = read.message().find("deeper than") != std::string::npos ||
                         read.message().find("cut short") != std::string::npos;
      EXPECT_TRUE(known) << read.message();
    }
    testsupport::WriteBytes(file("r.wtd"), bytes);
    (void)ExportWtdAsBmp(file("r.wtd"), file("r.bmp"), round % 3 == 0 ? 3 : -6, SilentMessages());
    (void)DumpWtd(file("r.wtd"), file("r.txt"));
  }
}

TEST_F(WtdTest, PresentNodesBeyondTheHeadersLevelsAreRefused) {
  // A 1 x 1 terrain has no root node: a present root is one level too deep.
  ASSERT_TRUE(WriteHeightmap(file("one.bmp"), 1, [](int, int) { return 9; }));
  ASSERT_EQ(CreateWtdFromBmp(file("one.wtd"), 0, 0, 1, 1.0, file("one.bmp"), SilentMessages()), "");
  // Zero words after it hold the root's fields: the file is not cut.
  std::vector<uint8_t> deep = testsupport::ReadBytes(file("one.wtd"));
  deep.resize(128, 0);
  // Bit 720 is the root's flag, the first bit after the header; setting it makes the root present.
  deep = WithField(deep, 720, 1, 1);
  WaveletTree tree;
  WtdHeader header;
  const Status refused = ParseWtd(deep.data(), deep.size(), "deep.wtd", &header, tree, nullptr);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find("deep.wtd: "), std::string::npos) << refused.message();
  EXPECT_NE(refused.message().find("deeper than 0 levels"), std::string::npos) << refused.message();
  EXPECT_EQ(tree.nodes.size(), 1u);
  testsupport::WriteBytes(file("deep.wtd"), deep);
  EXPECT_FALSE(ReadWtdFile(file("deep.wtd"), &header, tree));
  EXPECT_FALSE(ExportWtdAsBmp(file("deep.wtd"), file("d.bmp"), -1, SilentMessages()));
  EXPECT_FALSE(FileExists(file("d.bmp")));
  // The dump knows no header: it allows 16 levels, so this one tree is fine.
  EXPECT_TRUE(DumpWtd(file("deep.wtd"), file("d.txt")));
}

}  // namespace
