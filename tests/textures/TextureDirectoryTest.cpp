// The PID texture directory: file layout, palettes and their tags, entry text.
#include "TestSupport.h"
#include "TexTestSupport.h"
#include "core/Status.h"
#include "textures/TextureDirectory.h"

using testsupport::FileTest;
using testsupport::ReadBytes;
using testsupport::WriteBytes;
using textest::EntryWords;
using textest::PlacedEntry;
using textest::Palette;
using textest::PidBytes;

namespace {

// Splits the bytes into 32-bit words and drops a tail of fewer than four bytes: 30 bytes give 7
// words.
std::vector<uint32_t> Words(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> words;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) words.push_back(LoadU32(&bytes[i]));
  return words;
}

class PidTest : public FileTest {};

TEST_F(PidTest, EmptyDirectorySavesAsBareHeader) {
  TextureDirectory directory;
  directory.available = 0x600000;
  directory.used = 0x40000;
  ASSERT_TRUE(directory.Save(file("e.pid")));
  auto bytes = ReadBytes(file("e.pid"));
  // Words 2 and 4 are the offsets of the entries and the palettes. Both are 32, the header's size,
  // because both lists are empty, as the counts after them say.
  EXPECT_EQ(Words(bytes), (std::vector<uint32_t>{304, 16, 32, 0, 32, 0, 0x600000, 0x40000}));
}

TEST_F(PidTest, SavedLayoutPalettesThenEntries) {
  TextureDirectory directory;
  directory.available = 7;
  directory.used = 3;
  PidPalette palette;
  palette.count = 2;
  // Four bytes for each colour, so two colours fill eight bytes.
  palette.colours = {1, 2, 3, 4, 5, 6, 7, 8};
  palette.paletteId = 0xABC;
  palette.word = 9;
  directory.palettes.push_back(palette);
  PidEntry entry = PlacedEntry(0x1234, 32, 16);
  // The otherwise unnamed words get distinct values, so that two fields swapped in the file would
  // show.
  entry.word6 = 6;
  entry.transparency = 8;
  entry.word8 = 88;
  entry.occlusion = kOccludes;
  entry.palette = 0;
  entry.word11 = 11;
  entry.textureKey = 0xDEADBEEF;
  entry.mipTag = 0x5;
  directory.entries.push_back(entry);
  ASSERT_TRUE(directory.Save(file("a.pid")));
  auto words = Words(ReadBytes(file("a.pid")));
  // The entries start at 56: the 32-byte header plus one 24-byte palette record. Each record
  // begins with its own size. The entry's is also 56, but that is its 14 words of 4 bytes.
  const std::vector<uint32_t> expected = {304, 16, 56, 1, 32, 1, 7, 3,
                                          // palette record: size, count, id, colours, word
                                          24, 2, 0xABC, 0x04030201, 0x08070605, 9,
                                          // the entry
                                          56, 0x1234, 32, 16, 512, 8, 6, 8, 88, kOccludes, 0, 11, 0xDEADBEEF, 5};
  EXPECT_EQ(words, expected);

  TextureDirectory back;
  ASSERT_TRUE(back.Load(file("a.pid")));
  ASSERT_EQ(back.entries.size(), 1u);
  ASSERT_EQ(back.palettes.size(), 1u);
  EXPECT_EQ(back.palettes[0].paletteId, 0xABCu);
  EXPECT_EQ(back.palettes[0].word, 9u);
  EXPECT_EQ(back.palettes[0].tag, 0u);  // decided by the mip entry: 5 AND 0xFFF00000
  EXPECT_EQ(back.entries[0].word8, 88u);
  EXPECT_EQ(back.used, 3u);
  EXPECT_EQ(back.available, 7u);
  // Saving what was loaded gives the same bytes.
  ASSERT_TRUE(back.Save(file("b.pid")));
  EXPECT_EQ(ReadBytes(file("a.pid")), ReadBytes(file("b.pid")));
}

TEST_F(PidTest, LoadKeepsIdsAndTakesTagFromFirstMipEntry) {
  PidBytes pid;
  pid.palettes = {Palette(4), Palette(4, 9), Palette(2, 3)};
  pid.paletteIds = {0x11, 0x22, 0x33};
  // The last two arguments are the palette index and the mip tag. The first entry with a mip tag
  // other than 0 gives its palette the upper 12 bits: 0x09508020 becomes 0x09500000, and the later
  // 0x0B104010 changes nothing.
  pid.entries = {EntryWords(0, 64, 64, 1, 0, 0),               // full size: no tag
                 EntryWords(0, 32, 32, 1, 0, 0x09508020),      // decides palette 0
                 EntryWords(0, 16, 16, 1, 0, 0x0B104010),      // too late
                 EntryWords(0, 16, 16, 2, 1, 0)};              // palette 1: no mip level
  WriteBytes(file("p.pid"), pid.Build());
  TextureDirectory directory;
  ASSERT_TRUE(directory.Load(file("p.pid")));
  ASSERT_EQ(directory.palettes.size(), 3u);
  EXPECT_EQ(directory.palettes[0].tag, 0x09500000u);
  // Palette 1 is used only by a full size entry and palette 2 by none, so both keep the value that
  // stands for no tag.
  EXPECT_EQ(directory.palettes[1].tag, 0xFFFFFFFFu);
  EXPECT_EQ(directory.palettes[2].tag, 0xFFFFFFFFu);
  EXPECT_EQ(directory.palettes[1].paletteId, 0x22u);
  EXPECT_EQ(directory.palettes[1].word, 0x77u);
  EXPECT_EQ(directory.palettes[1].colours, Palette(4, 9));
  ASSERT_TRUE(directory.Save(file("q.pid")));
  // The tag has no place in the palette record; it is worked out on loading, so saving must not
  // let it alter the file.
  EXPECT_EQ(ReadBytes(file("p.pid")), ReadBytes(file("q.pid")));
}

TEST(PidPalettes, IdenticalColoursShareOneRecord) {
  TextureDirectory directory;
  auto a = Palette(16, 1), b = Palette(16, 2), aShort = Palette(8, 1);
  // Returns the index of the palette, adding it only if no record has the same count and colours.
  EXPECT_EQ(directory.FindOrAddPalette(16, a.data()), 0u);
  EXPECT_EQ(directory.FindOrAddPalette(16, b.data()), 1u);
  EXPECT_EQ(directory.FindOrAddPalette(16, a.data()), 0u);
  EXPECT_EQ(directory.FindOrAddPalette(8, aShort.data()), 2u);  // same leading bytes, other count
  ASSERT_EQ(directory.palettes.size(), 3u);
  // A new palette has id, word and tag 0 until AssignPaletteTags runs, unlike a loaded one without
  // mip levels, whose tag is 0xFFFFFFFF.
  EXPECT_EQ(directory.palettes[1].paletteId, 0u);
  EXPECT_EQ(directory.palettes[1].word, 0u);
  EXPECT_EQ(directory.palettes[1].tag, 0u);
}

TEST(PidPalettes, TagTableSlotsAndRepeatAfter98) {
  // The table has 98 slots and then starts again, so index 98 gets slot 0 and 99 gets slot 1.
  // Slots 74 and 75 have the same tag but different ids: a tag alone doesn't identify a palette.
  struct Slot {
    size_t index;
    uint32_t tag, id;
  } slots[] = {{0, 0x07600000, 0xD0A7},     {1, 0x09500000, 0xDD311F}, {48, 0x81700000, 0x28E2D23},
               {49, 0x83200000, 0x2DAFD7F}, {74, 0xCE100000, 0x2EB093B}, {75, 0xCE100000, 0x3B15BDF},
               {97, 0xFD400000, 0x83FFB},   {98, 0x07600000, 0xD0A7},   {99, 0x09500000, 0xDD311F}};
  TextureDirectory directory;
  for (uint32_t i = 0; i < 100; ++i) {
    auto colours = Palette(1, i);
    // Equal colours would share a record. The list would then stay short of 100, and back() below
    // would no longer be the palette just added.
    colours[3] = uint8_t(i);  // keep them distinct
    directory.FindOrAddPalette(1, colours.data());
    // Any value but 0 will do; it shows that assigning tags also resets the word.
    directory.palettes.back().word = 5;
  }
  ASSERT_EQ(directory.palettes.size(), 100u);
  directory.AssignPaletteTags();
  for (const Slot& s : slots) {
    EXPECT_EQ(directory.palettes[s.index].tag, s.tag) << s.index;
    EXPECT_EQ(directory.palettes[s.index].paletteId, s.id) << s.index;
    EXPECT_EQ(directory.palettes[s.index].word, 0u) << s.index;
  }
}

TEST(PidPalettes, MipTagsTakeTheirPalettesTag) {
  TextureDirectory directory;
  auto colours = Palette(4);
  directory.FindOrAddPalette(4, colours.data());
  PidEntry full, mip128, mip256, noPalette;
  full.palette = mip128.palette = mip256.palette = 0;
  // 128 * 1024 is 0x20000 and the width bits are 0x80, so the lower part is 0x20080. Palette 0
  // gets tag 0x07600000, which makes 0x07620080 in all.
  mip128.mipTag = (128 * 1024 & 0x000FFF00) | (128 & 0xFF);
  // Starts with other upper bits, to show that an old tag is replaced and not merged with the new
  // one.
  mip256.mipTag = 0xABC00000 | (128 * 1024 & 0x000FFF00) | (256 & 0xFF);
  noPalette.palette = kNoPalette;
  // Without a palette there is no tag to take: the upper 12 bits are cleared and the lower 20
  // kept, so 0xF1204010 becomes 0x00004010.
  noPalette.mipTag = 0xF1204010;
  directory.entries = {full, mip128, mip256, noPalette};
  directory.AssignPaletteTags();
  // A mip tag of 0 marks the full size image, so it must stay 0 even though this entry has a
  // palette.
  EXPECT_EQ(directory.entries[0].mipTag, 0u);
  EXPECT_EQ(directory.entries[1].mipTag, 0x07620080u);
  EXPECT_EQ(directory.entries[2].mipTag, 0x07620000u);  // width 256 leaves the width bits 0
  EXPECT_EQ(directory.entries[3].mipTag, 0x00004010u);
}

TEST(PidEntries, TextFormAndFindingByKey) {
  PidEntry e = PlacedEntry(0x620000, 0x20, 0x10);
  e.transparency = 8;
  e.occlusion = kOccludes;
  e.palette = kNoPalette;
  e.textureKey = 0x940a6bb9;
  e.mipTag = 0x7604010;
  // Numbers are in hex without a prefix, so the stride of 512 reads 200. A missing palette is the
  // exception and prints as -1.
  EXPECT_EQ(PidEntryText(e), " 620000  20  10 200  8        0  8  0  2000000 -1        0 940a6bb9  7604010");

  TextureDirectory directory;
  PidEntry mip = e, full = e, other = e;
  full.mipTag = 0;
  // The offsets serve only to tell the two full size entries with the same key apart.
  full.swpOffset = 1;
  other.textureKey = 5;
  other.mipTag = 0;
  PidEntry second = full;
  second.swpOffset = 2;
  // The mip level stands first on purpose: a search by key has to pass over it and stop at index
  // 2, the first full size entry, not at the duplicate in index 3.
  directory.entries = {mip, other, full, second};
  ASSERT_NE(directory.FindImage(0x940a6bb9), nullptr);
  EXPECT_EQ(directory.FindImage(0x940a6bb9)->swpOffset, 1u);
  EXPECT_EQ(directory.FindImageIndex(5), 1);
  EXPECT_EQ(directory.FindImage(6), nullptr);
  auto index = BuildImageIndex(directory);
  EXPECT_EQ(index.at(0x940a6bb9), 2u);
  // One item for each key with a full size image; the mip level and the duplicate add none.
  EXPECT_EQ(index.size(), 2u);
}

TEST_F(PidTest, DamagedFilesAreRefusedAndLeaveTheDirectoryEmpty) {
  PidBytes good;
  good.palettes = {Palette(4)};
  good.entries = {EntryWords(0, 8, 8, 1, 0)};
  // 120 bytes: the 32-byte header, a 32-byte palette record with four colours, and a 56-byte entry
  // at offset 64. The cases below change single words of it.
  const std::vector<uint8_t> valid = good.Build();

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* problem;
  };
  std::vector<Case> cases;
  cases.push_back({"short header", std::vector<uint8_t>(valid.begin(), valid.begin() + 20), "header"});
  auto version = valid;
  StoreU32(version.data(), 305);
  cases.push_back({"other version", version, "version"});
  auto palettes = valid;
  StoreU32(palettes.data() + 20, 1000000);
  cases.push_back({"palette count", palettes, "palette count"});
  auto colours = valid;
  // Byte 36 is the colour count of the first palette, after its record size. At four bytes a
  // colour, 0x40000000 comes to 2^32, which is 0 in 32 bits, so a check on a wrapped product would
  // let it pass.
  StoreU32(colours.data() + 36, 0x40000000);
  cases.push_back({"colour count", colours, "colours"});
  auto entries = valid;
  StoreU32(entries.data() + 12, 2);
  cases.push_back({"entry count", entries, "entry count"});
  auto offset = valid;
  // In 32 bits 0xFFFFFFF0 + 56 wraps round to 40, which would seem to lie inside the 120 bytes.
  StoreU32(offset.data() + 8, 0xFFFFFFF0);
  cases.push_back({"entries offset", offset, "entry count"});
  cases.push_back({"truncated entries", std::vector<uint8_t>(valid.begin(), valid.end() - 1), "entry count"});

  for (const Case& c : cases) {
    TextureDirectory directory;
    // Filled beforehand, so that the empty directory expected below proves that a refused parse
    // clears it.
    directory.entries.resize(3);
    directory.used = 9;
    const Status refused = ParsePid(c.bytes.data(), c.bytes.size(), "bad.pid", directory);
    EXPECT_FALSE(refused) << c.name;
    EXPECT_TRUE(directory.entries.empty()) << c.name;
    EXPECT_TRUE(directory.palettes.empty()) << c.name;
    EXPECT_EQ(directory.used, 0u) << c.name;
    // rfind from position 0 can match only at the start, so this checks that the message begins
    // with the given name.
    EXPECT_EQ(refused.message().rfind("bad.pid: ", 0), 0u) << c.name << ": " << refused.message();
    EXPECT_NE(refused.message().find(c.problem), std::string::npos) << c.name << ": " << refused.message();

    // From a file: the same refusal, naming the file's path.
    WriteBytes(file("bad.pid"), c.bytes);
    // Set again because the refused parse has just made it 0.
    directory.used = 9;
    const Status read = ReadPid(file("bad.pid"), directory);
    // Swaps the short name for the full path and expects the remaining text to be the same.
    EXPECT_EQ(read.message(), file("bad.pid") + refused.message().substr(std::string("bad.pid").size())) << c.name;
    EXPECT_TRUE(directory.entries.empty()) << c.name;
    EXPECT_EQ(directory.used, 0u) << c.name;
  }
  // Every cut of a good directory short of its whole length is refused.
  for (size_t length = 0; length < valid.size(); ++length) {
    TextureDirectory directory;
    EXPECT_FALSE(ParsePid(valid.data(), length, "cut.pid", directory)) << length;
    EXPECT_TRUE(directory.entries.empty()) << length;
  }
  TextureDirectory parsed;
  ASSERT_TRUE(ParsePid(valid.data(), valid.size(), "good.pid", parsed));
  // Writing the parsed directory must give back the input byte for byte.
  EXPECT_EQ(parsed.Bytes(), valid);
  TextureDirectory directory;
  EXPECT_FALSE(directory.Load(file("missing.pid")));
  WriteBytes(file("good.pid"), valid);
  EXPECT_TRUE(directory.Load(file("good.pid")));
}

TEST_F(PidTest, EntryWithPaletteBeyondTheListLoadsWithoutTag) {
  PidBytes pid;
  pid.palettes = {Palette(2)};
  // Palette 7 in a list of one. The file still loads, so code that uses an entry's palette index
  // has to ask HasPalette first.
  pid.entries = {EntryWords(0, 8, 8, 1, 7, 0x07602008)};
  WriteBytes(file("p.pid"), pid.Build());
  TextureDirectory directory;
  ASSERT_TRUE(directory.Load(file("p.pid")));
  // The entry has a mip tag, but its palette doesn't exist, so the tag must not end up on palette
  // 0.
  EXPECT_EQ(directory.palettes[0].tag, 0xFFFFFFFFu);
  EXPECT_FALSE(directory.HasPalette(7));
}

}  // namespace
