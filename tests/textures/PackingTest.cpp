// Placing images into texture pages: the page grid, the two packers, the mip
// chain rule and the marker entry that carries the packer state between runs.
#include <set>

#include "TestSupport.h"
#include "TexTestSupport.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "textures/TextureAdder.h"

using testsupport::FileTest;
using testsupport::ReadBytes;
using testsupport::RunVmtool;
using testsupport::WriteBytes;
using textest::Bmp8;
using textest::EntryWords;
using textest::PlacedEntry;
using textest::Image;
using textest::Palette;
using textest::Pattern;
using textest::PidBytes;

namespace {

// Works the grid through with base 0x40100, so the results also show that offsets are measured
// from the page's own base. A page is 32 x 32 cells of 8 x 8 texels, and a step down one texel row
// adds 512 to the offset.
TEST(TexturePage, FirstFitRowBandsThenColumns) {
  TexturePage page;
  page.base = 0x40100;
  uint32_t offset = 0;
  ASSERT_TRUE(page.Allocate(64, 32, offset));
  EXPECT_EQ(offset, 0x40100u);
  ASSERT_TRUE(page.Allocate(64, 32, offset));
  EXPECT_EQ(offset, 0x40100u + 64);  // cx = cw
  ASSERT_TRUE(page.Allocate(20, 10, offset));  // 3 x 2 cells: band 0 from the left, after the 16 used cells
  // 20 x 10 texels round up to 3 x 2 cells. The first two images hold columns 0 to 15, and the
  // next multiple of 3 is 18, so columns 16 and 17 are skipped.
  EXPECT_EQ(offset, 0x40100u + 8 * 18);
  // The first two checks are opposite corners of the 3 x 2 block, the other two the cells just
  // past its right and bottom edges.
  EXPECT_TRUE(page.CellUsed(18, 0));
  EXPECT_TRUE(page.CellUsed(20, 1));
  EXPECT_FALSE(page.CellUsed(21, 0));
  EXPECT_FALSE(page.CellUsed(18, 2));
  // Origins are multiples of the block size: cells 16 and 17 are still free.
  ASSERT_TRUE(page.Allocate(16, 16, offset));
  EXPECT_EQ(offset, 0x40100u + 8 * 16);
}

TEST(TexturePage, FullPageAndImagesTooLarge) {
  TexturePage page;
  // Starts at 1 so that the later check for 0 proves Allocate wrote the offset.
  uint32_t offset = 1;
  // 512 texels are 64 cells and 264 are 33, both over the 32 a page has on a side. These refusals
  // must leave the page empty, or the 256 x 256 image after them would not fit.
  EXPECT_FALSE(page.Allocate(512, 8, offset));
  EXPECT_FALSE(page.Allocate(8, 264, offset));
  ASSERT_TRUE(page.Allocate(256, 256, offset));
  EXPECT_EQ(offset, 0u);
  EXPECT_FALSE(page.Allocate(8, 8, offset));
}

TEST(TexturePage, SmallImagesFillEveryCellOnce) {
  TexturePage page;
  // The set drops duplicates, so 1024 distinct offsets from 1024 allocations mean that no cell was
  // handed out twice.
  std::set<uint32_t> offsets;
  uint32_t offset;
  for (int i = 0; i < 1024; ++i) {
    ASSERT_TRUE(page.Allocate(8, 8, offset)) << i;
    offsets.insert(offset);
  }
  EXPECT_EQ(offsets.size(), 1024u);
  // The last cell is column 31 of cell row 31: 248 texel rows of 512 bytes plus 248 bytes, which
  // is 127224.
  EXPECT_EQ(*offsets.rbegin(), 31u * 8 * 512 + 31 * 8);
  // Even a single texel needs a whole cell, so a full page refuses it.
  EXPECT_FALSE(page.Allocate(1, 1, offset));
}

TEST(TexturePage, MarkCoveredFollowsTheEntryRectangle) {
  TexturePage left, right;
  left.base = 0x20000;
  right.base = 0x20100;
  // Row 16, column 200 of the left page, 100 texels wide: runs on into the right page.
  PidEntry e = PlacedEntry(0x20000 + 16 * 512 + 200, 100, 9);
  left.MarkCovered(e);
  right.MarkCovered(e);
  for (int cy = 0; cy < 32; ++cy)
    for (int cx = 0; cx < 32; ++cx) {
      // Bytes 200 to 255 of the row fall in this page, cells 25 to 31. Nine rows from row 16 end
      // at row 24, and that one row is enough to take cell row 3 as well.
      EXPECT_EQ(left.CellUsed(cx, cy), cx >= 25 && (cy == 2 || cy == 3)) << cx << "," << cy;
      // The remaining 44 texels are columns 0 to 43 here, and 43 / 8 gives cell 5 as the last one
      // touched.
      EXPECT_EQ(right.CellUsed(cx, cy), cx <= 5 && (cy == 2 || cy == 3)) << cx << "," << cy;
    }
  TexturePage far;
  far.base = 0x80000;
  far.MarkCovered(e);
  EXPECT_EQ(far.freeCells, 1024u);
}

TEST(TexturePage, SixteenBitEntriesCoverTwoBytesPerTexel) {
  TexturePage page;
  // 64 texels of 16 bits are 128 bytes, so 16 cells are covered where an 8-bit entry of that width
  // would cover 8. Counting texels here would let the next image overwrite the right half.
  PidEntry e = PlacedEntry(0, 64, 8, 16);
  page.MarkCovered(e);
  for (int cx = 0; cx < 32; ++cx) EXPECT_EQ(page.CellUsed(cx, 0), cx < 16) << cx;
  EXPECT_FALSE(page.CellUsed(0, 1));
  uint32_t offset;
  ASSERT_TRUE(page.Allocate(8, 8, offset));
  EXPECT_EQ(offset, 128u);
}

// A pair is two pages side by side and spans 0x20000 bytes, so a space ending at 0x600000 holds
// 48. AddPair returns the index of the pair's left page, hence 2 * i, or -1 when no pair is left.
TEST(TexturePacker, PrimarySpaceHoldsFortyEightPairs) {
  TexturePacker packer(0, true, 0x600000);
  EXPECT_EQ(packer.pairLimit(), 48u);
  for (int i = 0; i < 48; ++i) EXPECT_EQ(packer.AddPair(), long(2 * i));
  EXPECT_EQ(packer.AddPair(), -1);  // the 49th pair
  EXPECT_EQ(packer.pages().size(), 96u);
  EXPECT_EQ(packer.next(), 0x600000u);
  // Pair 47 starts at 47 * 0x20000 = 0x5E0000, and its right page lies 0x100 further.
  EXPECT_EQ(packer.pages()[95].base, 0x5E0100u);

  TexturePacker none(0x600000, true, 0x600000);
  EXPECT_EQ(none.AddPair(), -1);
  // A start beyond the end must count as no room. The plain unsigned difference of the two would
  // wrap to a huge number of pairs.
  TexturePacker past(0x700000, true, 0x600000);
  EXPECT_EQ(past.AddPair(), -1);
  // With the flag false the end is ignored, so an end of 0 does not stop the packer from growing.
  TexturePacker overflow(0x600000, false, 0);
  for (int i = 0; i < 100; ++i) EXPECT_GE(overflow.AddPair(), 0);
}

TEST(TexturePacker, ChainAvoidsItsPair) {
  TexturePacker packer(0x600000, false, 0);
  // The caller keeps this between the levels of one image: -1 says there is no pair to avoid yet,
  // and Allocate updates it to where the level went.
  long chain = -1;
  uint32_t offset, stride;
  ASSERT_TRUE(packer.Allocate(64, 64, true, chain, offset, stride));
  EXPECT_EQ(chain, 0);
  EXPECT_EQ(offset, 0x600000u);
  EXPECT_EQ(stride, 512u);
  ASSERT_TRUE(packer.Allocate(32, 32, true, chain, offset, stride));
  EXPECT_EQ(offset, 0x620000u);  // pair 0 has room, but it is the chain's pair
  // A new chain may use pair 0 again, and its next level avoids that pair.
  chain = -1;
  ASSERT_TRUE(packer.Allocate(64, 64, true, chain, offset, stride));
  EXPECT_EQ(offset, 0x600000u + 64);
  ASSERT_TRUE(packer.Allocate(32, 32, true, chain, offset, stride));
  EXPECT_EQ(offset, 0x620000u + 32);
  // Without chain mode the first page with room wins.
  ASSERT_TRUE(packer.Allocate(32, 32, false, chain, offset, stride));
  EXPECT_EQ(offset, 0x600000u + 128);
}

class AdderTest : public FileTest {
 protected:
  // A new 6 MB SWP and an empty directory, opened.
  void NewPair(uint32_t used = 0) {
    ASSERT_TRUE(CreateEmptySwp(file("l.swp")));
    TextureDirectory empty;
    empty.available = 0x600000;
    // A used size without a marker entry makes Open keep clear of that space; the default of 0
    // leaves the whole primary space free.
    empty.used = used;
    ASSERT_TRUE(empty.Save(file("l.pid")));
  }
  // Uses EXPECT because a gtest ASSERT returns without a value and does not compile in a function
  // that returns one. A failed open therefore shows up here, and the test carries on with a closed
  // adder.
  TextureAdder& OpenAdder() {
    EXPECT_TRUE(Succeeded(adder_.Open(file("l.pid"), file("l.swp"))));
    return adder_;
  }
  TextureDirectory Saved() {
    TextureDirectory directory;
    EXPECT_TRUE(directory.Load(file("l.pid")));
    return directory;
  }
  TextureAdder adder_;
};

TEST_F(AdderTest, FirstImagesLandAtTheStartOfTheFirstPair) {
  NewPair();
  TextureAdder& adder = OpenAdder();
  auto image = Image(64, 32);
  // The last two arguments ask for a mip chain and for the occlusion flag. Without a mip chain,
  // the image goes to the primary space whatever its size.
  ASSERT_TRUE(adder.AddImage(image, 1, false, false));
  ASSERT_TRUE(adder.AddImage(image, 2, false, false));
  ASSERT_EQ(adder.directory().entries.size(), 2u);
  EXPECT_EQ(adder.directory().entries[0].swpOffset, 0u);
  EXPECT_EQ(adder.directory().entries[1].swpOffset, 64u);
  ASSERT_TRUE(adder.Finish(""));
  EXPECT_FALSE(adder.IsOpen());
  TextureDirectory saved = Saved();
  ASSERT_EQ(saved.entries.size(), 3u);
  const PidEntry& marker = saved.entries.back();
  EXPECT_TRUE(IsMarkerEntry(marker));
  // The page count sits in the height field: 2 here, although one page would have held both
  // images, because pages are opened in pairs.
  EXPECT_EQ(PidEntryText(marker), "      0  7b   2  7b  0        0  0  0        0  0        0     3039        0");
  EXPECT_EQ(marker.entrySize, 56u);
  EXPECT_EQ(saved.used, 0x20000u);
  EXPECT_EQ(saved.available, 0x600000u);
  // The texels went to the SWP rows at the entry's offset.
  auto swp = ReadBytes(file("l.swp"));
  ASSERT_EQ(swp.size(), 0x600000u);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      ASSERT_EQ(swp[y * 512 + x], image.pixels[y * 64 + x]);
      ASSERT_EQ(swp[y * 512 + 64 + x], image.pixels[y * 64 + x]);
    }
}

TEST_F(AdderTest, MippedImageSplitsAcrossThePackers) {
  NewPair();
  TextureAdder& adder = OpenAdder();
  auto image = Image(64, 64, 16);
  ASSERT_TRUE(adder.AddImage(image, 0xABCD, true, false));
  const auto& e = adder.directory().entries;
  ASSERT_EQ(e.size(), 4u);
  const uint32_t widths[4] = {64, 32, 16, 8};
  // The two large levels land in different overflow pairs, because a chain avoids the pair it used
  // last. The 16 and 8 levels share the first primary page: 2 x 2 cells at 0, then one cell at
  // column 2, offset 16.
  const uint32_t offsets[4] = {0x600000, 0x620000, 0, 16};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(e[size_t(i)].width, widths[i]);
    EXPECT_EQ(e[size_t(i)].height, widths[i]);
    EXPECT_EQ(e[size_t(i)].swpOffset, offsets[i]) << i;
    EXPECT_EQ(e[size_t(i)].textureKey, 0xABCDu);
    EXPECT_EQ(e[size_t(i)].palette, 0u);
  }
  EXPECT_EQ(e[0].mipTag, 0u);
  // For these square levels the low half is the side times 0x401: 32 * 0x401 = 0x8020.
  EXPECT_EQ(e[1].mipTag, 0x8020u);  // the new palette's tag is 0 until the save
  EXPECT_EQ(e[2].mipTag, 0x4010u);
  EXPECT_EQ(e[3].mipTag, 0x2008u);
  ASSERT_TRUE(adder.Finish(""));
  TextureDirectory saved = Saved();
  // The save fills in the upper half from the palette, which all four entries share, and leaves
  // the lower half as it was.
  EXPECT_EQ(saved.entries[1].mipTag, 0x07608020u);
  EXPECT_EQ(saved.entries[3].mipTag, 0x07602008u);
  EXPECT_EQ(saved.palettes[0].paletteId, 0xD0A7u);
  // Two overflow pairs: the SWP grew to 6 MB + 256 KB.
  EXPECT_EQ(ReadBytes(file("l.swp")).size(), 0x640000u);
  // Each level is the halving of the one before.
  SwpFile swp;
  ASSERT_TRUE(swp.OpenRead(file("l.swp")));
  std::vector<uint8_t> row(32);
  ASSERT_TRUE(swp.ReadAt(0x620000 + 5 * 512, row.data(), 32));
  // A level takes every second texel of every second row instead of averaging, so row 5 comes from
  // row 10 of the image. The texels are palette indices, and a mean of two indices would be an
  // unrelated colour.
  for (uint32_t x = 0; x < 32; ++x) EXPECT_EQ(row[x], image.pixels[10 * 64 + 2 * x]);
}

// In these cases halving stops at an odd side or when a side would drop under 8: 12 x 12 is not
// followed by 6 x 6, nor 16 x 8 by 8 x 4.
TEST_F(AdderTest, SmallAndOddImagesAndTheChainRule) {
  NewPair();
  TextureAdder& adder = OpenAdder();
  struct Case {
    uint32_t width, height;
    std::vector<std::pair<uint32_t, uint32_t>> levels;  // sizes placed, in order
  } cases[] = {
      {16, 16, {{16, 16}, {8, 8}}},
      {48, 48, {{48, 48}, {24, 24}, {12, 12}}},  // even sides keep halving
      {20, 18, {{20, 18}, {10, 9}}},
      {18, 17, {{18, 17}}},                      // an odd side: no mip level
      {32, 16, {{32, 16}, {16, 8}}},
      {8, 64, {{8, 64}}},
  };
  uint32_t key = 100;
  for (const Case& c : cases) {
    ++key;
    ASSERT_TRUE(adder.AddImage(Image(c.width, c.height), key, true, false));
    std::vector<std::pair<uint32_t, uint32_t>> placed;
    for (const PidEntry& e : adder.directory().entries)
      if (e.textureKey == key) placed.push_back({e.width, e.height});
    EXPECT_EQ(placed, c.levels) << c.width << "x" << c.height;
  }
  // 16 x 16 and the levels under 16 go to the primary space; 32 x 16 to the overflow area.
  for (const PidEntry& e : adder.directory().entries) {
    bool overflow = e.swpOffset >= 0x600000;
    // Size decides, not whether levels follow: 18 x 17 has none and still goes to the overflow
    // area, while 8 x 64 stays in the primary space because it is too narrow.
    bool mipped = e.width >= 16 && e.height >= 16 && !(e.width == 16 && e.height == 16);
    EXPECT_EQ(overflow, mipped) << e.width << "x" << e.height;
  }
}

TEST_F(AdderTest, FullPagesFillPairsInOrder) {
  NewPair();
  TextureAdder& adder = OpenAdder();
  for (uint32_t key = 1; key <= 3; ++key) ASSERT_TRUE(adder.AddImage(Image(256, 256, 4, key), key, false, false));
  const auto& e = adder.directory().entries;
  EXPECT_EQ(e[0].swpOffset, 0u);
  EXPECT_EQ(e[1].swpOffset, 256u);
  EXPECT_EQ(e[2].swpOffset, 0x20000u);
  EXPECT_EQ(adder.firstPacker()->pages().size(), 4u);
  ASSERT_TRUE(adder.Finish(""));
  TextureDirectory saved = Saved();
  // Whole pairs are counted, so the unused fourth page is included: 2 * 0x20000.
  EXPECT_EQ(saved.used, 0x40000u);
  EXPECT_EQ(saved.entries.back().height, 4u);  // the marker counts the pages
}

TEST_F(AdderTest, AddingAKeyAgainReplacesAllItsEntries) {
  NewPair();
  TextureAdder& adder = OpenAdder();
  ASSERT_TRUE(adder.AddImage(Image(32, 32), 5, true, false));
  ASSERT_TRUE(adder.AddImage(Image(8, 8), 6, false, false));
  ASSERT_TRUE(adder.AddImage(Image(16, 16, 4), 5, false, true));
  const auto& e = adder.directory().entries;
  // The first add made three entries, 32, 16 and 8 wide. All three go when the key returns, the
  // other key keeps its place, and the new entry is appended.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].textureKey, 6u);
  EXPECT_EQ(e[1].textureKey, 5u);
  EXPECT_EQ(e[1].width, 16u);
  EXPECT_EQ(e[1].occlusion, kOccludes);
  EXPECT_EQ(e[1].transparency, 0u);
}

TEST_F(AdderTest, ReopeningASavedDirectoryDoesNotOverlapOldImages) {
  NewPair();
  {
    TextureAdder& adder = OpenAdder();
    ASSERT_TRUE(adder.AddImage(Image(64, 64), 1, false, false));
    ASSERT_TRUE(adder.AddImage(Image(32, 32), 2, false, false));
    ASSERT_TRUE(adder.Finish(""));
  }
  TextureAdder& adder = OpenAdder();
  // The marker lets packing resume from 0, with the used cells rebuilt from the entries, instead
  // of skipping past the used space.
  EXPECT_EQ(adder.primaryStart(), 0u);
  EXPECT_EQ(adder.directory().entries.size(), 2u);  // the marker is gone
  ASSERT_EQ(adder.firstPacker()->pages().size(), 2u);
  EXPECT_TRUE(adder.firstPacker()->pages()[0].CellUsed(7, 7));
  EXPECT_TRUE(adder.firstPacker()->pages()[0].CellUsed(11, 3));
  EXPECT_FALSE(adder.firstPacker()->pages()[0].CellUsed(12, 0));
  ASSERT_TRUE(adder.AddImage(Image(64, 64, 256, 9), 3, false, false));
  ASSERT_TRUE(adder.AddImage(Image(32, 32, 256, 9), 4, false, false));
  const auto& e = adder.directory().entries;
  EXPECT_EQ(e[2].swpOffset, 128u);  // next free 8 x 8 block of the band
  EXPECT_EQ(e[3].swpOffset, 96u);   // 4 x 4 cells at (12, 0): beside the old 32 x 32
  ASSERT_TRUE(adder.Finish(""));
  TextureDirectory saved = Saved();
  ASSERT_EQ(saved.entries.size(), 5u);
  EXPECT_TRUE(IsMarkerEntry(saved.entries.back()));
  // The old marker must be dropped on opening; left in, it would sit among the images once new
  // entries follow it.
  EXPECT_FALSE(IsMarkerEntry(saved.entries[3]));
  // The old images' texels are still there.
  SwpFile swp;
  ASSERT_TRUE(swp.OpenRead(file("l.swp")));
  TextureImage old;
  ASSERT_TRUE(ExtractTexture(saved, 1, swp, old));
  EXPECT_EQ(old.pixels, Image(64, 64).pixels);
  ASSERT_TRUE(ExtractTexture(saved, 2, swp, old));
  EXPECT_EQ(old.pixels, Image(32, 32).pixels);
}

TEST_F(AdderTest, UsedSpaceWithoutMarkerStartsThePrimaryPackerPastIt) {
  NewPair(0x30001);
  TextureAdder& adder = OpenAdder();
  // 0x30001 is rounded up to the next pair boundary, 0x40000, since a partly used pair cannot be
  // told apart from a full one without the marker.
  EXPECT_EQ(adder.primaryStart(), 0x40000u);
  EXPECT_EQ(adder.secondPacker()->start(), 0x600000u);
  ASSERT_TRUE(adder.AddImage(Image(8, 8), 1, false, false));
  EXPECT_EQ(adder.directory().entries[0].swpOffset, 0x40000u);
}

TEST_F(AdderTest, OverflowStartsPastTheLastEntry) {
  PidBytes pid;
  pid.entries = {EntryWords(0x600000 + 255 * 512, 8, 2, 77)};  // ends in the second overflow block
  WriteBytes(file("l.pid"), pid.Build());
  ASSERT_TRUE(CreateEmptySwp(file("l.swp")));
  TextureAdder& adder = OpenAdder();
  // The entry's second row starts at 0x620000, one block further on, so the start is rounded up to
  // 0x640000.
  EXPECT_EQ(adder.secondPacker()->start(), 0x640000u);
}

TEST_F(AdderTest, MarkerBeyondThePrimarySpaceStopsOpen) {
  PidBytes pid;
  pid.available = 0x100000;  // 8 pairs
  pid.entries = {EntryWords(0, 8, 8, 1), {56, 0, 123, 40, 123, 0, 0, 0, 0, 0, 0, 0, 12345, 0}};
  WriteBytes(file("l.pid"), pid.Build());
  ASSERT_TRUE(CreateEmptySwp(file("l.swp")));
  const Status refused = adder_.Open(file("l.pid"), file("l.swp"));
  EXPECT_FALSE(refused);
  EXPECT_FALSE(adder_.IsOpen());
  EXPECT_NE(refused.message().find("marker counts 40 pages"), std::string::npos) << refused.message();
  // Within the space it opens, with the marker's pages rebuilt.
  pid.entries[1][3] = 16;
  WriteBytes(file("l.pid"), pid.Build());
  ASSERT_TRUE(adder_.Open(file("l.pid"), file("l.swp")));
  // 0x100000 bytes hold 8 pairs, so 16 pages is the largest count that still fits. The refused
  // open left the adder closed and ready for this second try.
  EXPECT_EQ(adder_.firstPacker()->pages().size(), 16u);
}

TEST_F(AdderTest, OpenFailuresWriteNothing) {
  NewPair();
  auto pidBefore = ReadBytes(file("l.pid"));
  EXPECT_FALSE(adder_.Open(file("l.pid"), file("missing.swp")));
  EXPECT_FALSE(adder_.Open(file("missing.pid"), file("l.swp")));
  EXPECT_FALSE(adder_.IsOpen());
  // On a closed adder both calls report failure, and the PID must stay byte for byte the same.
  EXPECT_FALSE(adder_.AddImage(Image(8, 8), 1, false, false));
  EXPECT_FALSE(adder_.Finish(""));
  EXPECT_EQ(ReadBytes(file("l.pid")), pidBefore);
  EXPECT_FALSE(FileExists(file("missing.swp")));
}

TEST_F(AdderTest, FinishPadsTheSwpAndPatchesTheSpz) {
  NewPair();
  {
    std::FILE* f = std::fopen(file("l.swp").c_str(), "ab");
    std::fputs("tail", f);
    std::fclose(f);
  }
  // The first four bytes are the size word that Finish overwrites; the three after them must
  // survive.
  WriteBytes(file("l.spz"), {9, 9, 9, 9, 1, 2, 3});
  TextureAdder& adder = OpenAdder();
  ASSERT_TRUE(adder.AddImage(Image(8, 8), 1, false, false));
  ASSERT_TRUE(adder.Finish(file("l.spz")));
  auto swp = ReadBytes(file("l.swp"));
  // Four extra bytes push the file past 0x600000, and it is padded with zeros to the next multiple
  // of 0x20000. The SPZ then gets this size, low byte first: 0, 0, 0x62, 0.
  ASSERT_EQ(swp.size(), 0x620000u);
  EXPECT_EQ(std::string(swp.begin() + 0x600000, swp.begin() + 0x600004), "tail");
  EXPECT_EQ(swp[0x600004], 0);
  EXPECT_EQ(ReadBytes(file("l.spz")), (std::vector<uint8_t>{0, 0, 0x62, 0, 1, 2, 3}));

  // A missing SPZ fails the finish after the PID was saved.
  ASSERT_TRUE(OpenAdder().AddImage(Image(8, 8), 2, false, false));
  EXPECT_FALSE(adder_.Finish(file("none.spz")));
  // A failed finish closes the adder too, so a caller has to open it again before another attempt.
  EXPECT_FALSE(adder_.IsOpen());
}

class OutOfSpaceTest : public FileTest {};

TEST_F(OutOfSpaceTest, VmtoolEndsWithExitCodeThreeAndTheMessage) {
  ASSERT_TRUE(CreateEmptySwp(file("l.swp")));
  TextureDirectory empty;
  empty.available = 0x600000;
  ASSERT_TRUE(empty.Save(file("l.pid")));
  const auto pidBefore = ReadBytes(file("l.pid"));
  WriteBytes(file("wide.bmp"), Bmp8(512, 8, Pattern(512, 8), Palette(4)));
  WriteBytes(file("tall.bmp"), Bmp8(8, 264, Pattern(8, 264), Palette(4)));
  WriteBytes(file("widemip.bmp"), Bmp8(512, 32, Pattern(512, 32), Palette(4)));
  // The packer named in the message follows the routing by size: 512 x 32 with mips has both sides
  // at 16 or more and goes to the second packer, the other two to the first.
  struct Case {
    const char* bmp;
    bool mips;
    const char* packer;
    const char* size;
  } cases[] = {{"wide.bmp", false, "firstPacker", "512 x 8"},
               {"widemip.bmp", true, "secondPacker", "512 x 32"},
               {"tall.bmp", false, "firstPacker", "8 x 264"}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"tex", "add", file("l.pid"), file("l.swp"), file(c.bmp), "--key", "1234abcd"};
    if (c.mips) args.push_back("--mips");
    auto r = RunVmtool(args);
    EXPECT_EQ(r.exitCode, 3) << c.bmp << r.err;
    const std::string text = std::string("Ran out of texture space (") + c.packer +
                             ").\nPlease start again with original copies of swp and pid,\n"
                             "and run the SWP Update option";
    // The image fits no page: a line names it and its size first.
    EXPECT_EQ(r.err, "vmtool: " + file(c.bmp) + ": " + c.size +
                         " texels is larger than a texture page (256 x 256); it fits no page\n" + text + "\n");
    // The run must end before anything is saved. This also gives each case the same empty
    // directory to start from.
    EXPECT_EQ(ReadBytes(file("l.pid")), pidBefore);
  }
}

}  // namespace
