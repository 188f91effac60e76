// vmtool tex ...: what the texture verbs do to a user's files when something
// is wrong (nothing lost, nothing silent), and the verbs that start a level's
// texture files from nothing.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"
#include "TexTestSupport.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "textures/TextureOperations.h"

using testsupport::FileTest;
using testsupport::ReadBytes;
using testsupport::RunResult;
using testsupport::RunVmtool;
using testsupport::WriteBytes;
using textest::Bmp8;
using textest::Palette;
using textest::Pattern;

namespace {

// Runs vmtool's tex commands on files in a test folder, then checks the exit code, the messages
// and the bytes of the files involved. Many tests have MakeLevel build a small level with the tool
// itself, take a Snapshot of its files, run a command that must fail, and compare a second
// Snapshot with the first. Exit code 1 stands for a refused or failed file operation, 2 for a bad
// option value and 3 for a texture that finds no space. Other tests follow commands that succeed
// and compare their output files byte for byte.
const char kFirstPackerText[] =
    "Ran out of texture space (firstPacker).\nPlease start again with original copies of swp and pid,\n"
    "and run the SWP Update option\n";

class TexVerbs : public FileTest {
 protected:
  // A level's texture files with two textures in them, and an SPZ of its SWP.
  void MakeLevel() {
    // An ASSERT that fails in here returns from MakeLevel alone, so the calling test still runs
    // on, with an incomplete level.
    ASSERT_EQ(RunVmtool({"tex", "new", file("l.pid"), file("l.swp")}).exitCode, 0);
    WriteBytes(file("a.bmp"), Bmp8(32, 32, Pattern(32, 32, 1), Palette(16, 1)));
    WriteBytes(file("b.bmp"), Bmp8(64, 64, Pattern(64, 64, 2), Palette(16, 2)));
    // Keys are read as hexadecimal: this texture is the one that other tests extract as 0000000a.
    ASSERT_EQ(RunVmtool({"tex", "add", file("l.pid"), file("l.swp"), file("a.bmp"), "--key", "a"}).exitCode, 0);
    RunResult r = RunVmtool({"tex", "add", file("l.pid"), file("l.swp"), file("b.bmp"), "--key", "b", "--mips"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Compressed after both additions, so the SPZ's size word and contents agree with l.swp. Tests
    // that need an out-of-date SPZ get one by adding a further texture.
    ASSERT_EQ(RunVmtool({"tex", "compress", file("l.swp"), file("l.spz")}).exitCode, 0);
  }
  struct Files {
    std::vector<uint8_t> pid, swp, spz;
    // Compares contents, not times or inodes, so a command that rewrote a file with the same bytes
    // would still count as having changed nothing.
    bool operator==(const Files& o) const { return pid == o.pid && swp == o.swp && spz == o.spz; }
  };
  // Covers the three l.* files alone. A test that must show no new file appeared has to check for
  // that separately. A missing l.spz is taken as empty, while l.pid and l.swp are expected to
  // exist.
  Files Snapshot() const {
    return {ReadBytes(file("l.pid")), ReadBytes(file("l.swp")),
            FileExists(file("l.spz")) ? ReadBytes(file("l.spz")) : std::vector<uint8_t>()};
  }
  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(TexVerbs, NewMakesAnEmptyDirectoryAndPageFileAndKeepsExistingFiles) {
  RunResult r = RunVmtool({"tex", "new", file("n.pid"), file("n.swp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  std::vector<uint8_t> pid;
  // The eight header words of a directory without entries: version 304, then 16, the entries'
  // offset 32, 0 entries, the palettes' offset 32, 0 palettes, 0x600000 bytes available and 0
  // used. Both offsets are 32 because nothing follows the 8 * 4 header bytes.
  for (uint32_t w : {304u, 16u, 32u, 0u, 32u, 0u, 0x600000u, 0u}) AppendU32(pid, w);
  EXPECT_EQ(ReadBytes(file("n.pid")), pid);
  EXPECT_EQ(ReadBytes(file("n.swp")), std::vector<uint8_t>(0x600000, 0));

  // Either file already there: both kept, nothing written.
  WriteBytes(file("old.pid"), {1, 2, 3});
  WriteBytes(file("old.swp"), {4, 5});
  // One file of each pair exists and the other does not, so both paths have to be checked before
  // either is created. Testing just the first would let the second pair leave a stray x.pid.
  for (const auto& pair : {std::make_pair("old.pid", "x.swp"), std::make_pair("x.pid", "old.swp")}) {
    r = RunVmtool({"tex", "new", file(pair.first), file(pair.second)});
    EXPECT_EQ(r.exitCode, 1) << pair.first;
    EXPECT_TRUE(Has(r.err, "already exists (use --force to replace it)")) << r.err;
  }
  EXPECT_EQ(ReadBytes(file("old.pid")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadBytes(file("old.swp")), (std::vector<uint8_t>{4, 5}));
  EXPECT_FALSE(FileExists(file("x.swp")));
  EXPECT_FALSE(FileExists(file("x.pid")));
  r = RunVmtool({"tex", "new", file("old.pid"), file("old.swp"), "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes(file("old.pid")), pid);
  EXPECT_EQ(FileSize(file("old.swp")), 0x600000);
  // One file cannot be both.
  r = RunVmtool({"tex", "new", file("same"), file("same")});
  // Neither path exists beforehand, so this refusal cannot come from the check for existing files.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(FileExists(file("same")));
}

// A new user's first steps, from nothing to a level's three texture files.
TEST_F(TexVerbs, StartingFromNothing) {
  MakeLevel();
  RunResult r = RunVmtool({"tex", "list", file("l.pid")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "entries 6\n")) << r.out;  // a, b and b's three mip levels, and the marker
  r = RunVmtool({"tex", "rebuild", file("l.pid"), file("l.swp"), file("r.pid"), file("r.swp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The SPZ has to be made before the next rebuild, because --spz takes an existing file and does
  // not create one.
  ASSERT_EQ(RunVmtool({"tex", "compress", file("r.swp"), file("r.spz")}).exitCode, 0);
  // Repeats the same rebuild, now with the SPZ made from the first result. The expand below runs
  // without --force, so the size word must still fit the data. Its output must equal the second
  // r.swp, which also shows that both rebuilds give the same bytes.
  r = RunVmtool({"tex", "rebuild", file("l.pid"), file("l.swp"), file("r.pid"), file("r.swp"), "--spz", file("r.spz")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunVmtool({"tex", "expand", file("r.spz"), file("back.swp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes(file("back.swp")), ReadBytes(file("r.swp")));
}

TEST_F(TexVerbs, ExpandRefusesACutOrForeignSpzAndKeepsThePageFile) {
  MakeLevel();
  const std::vector<uint8_t> spz = ReadBytes(file("l.spz"));
  const std::vector<uint8_t> victim = Pattern(512, 700, 9);
  std::vector<uint8_t> cut(spz.begin(), spz.begin() + long(spz.size() / 2));
  WriteBytes(file("cut.spz"), cut);
  // Five bytes are the size word and one flag byte. With no item after the flags the data expands
  // to 0 bytes, which is the count the second case looks for.
  WriteBytes(file("five.spz"), std::vector<uint8_t>(spz.begin(), spz.begin() + 5));
  // Taken from the real file instead of a fixed 0x600000, since a mipped texture such as b can lie
  // past the primary space and make the page file longer.
  const std::string says = "size word says " + std::to_string(FileSize(file("l.swp")));
  struct Case {
    const char* spz;
    std::vector<std::string> words;
  } cases[] = {
      {"cut.spz", {says, "the file is cut"}},
      {"five.spz", {"expands to 0 bytes, but its " + says, "the file is cut, out of date or not an SPZ", "--force"}},
  };
  // The wording asked of the half file is looser than that of the five-byte one: where the cut
  // falls among literals and references depends on the compressed data.
  for (const Case& c : cases) {
    WriteBytes(file("victim.swp"), victim);
    RunResult r = RunVmtool({"tex", "expand", file(c.spz), file("victim.swp")});
    EXPECT_EQ(r.exitCode, 1) << c.spz;
    EXPECT_TRUE(Has(r.err, file(c.spz))) << r.err;
    for (const std::string& w : c.words) EXPECT_TRUE(Has(r.err, w)) << c.spz << ": " << r.err;
    EXPECT_EQ(ReadBytes(file("victim.swp")), victim) << c.spz;
  }
  // An SZDD file made by mscompress is named as such.
  REQUIRE_PEER("mscompress");
  WriteBytes(file("page.swp"), Pattern(512, 64, 4));
  ASSERT_EQ(testsupport::Run({"mscompress", file("page.swp")}).exitCode, 0);
  RunResult r = RunVmtool({"tex", "expand", file("page.swp_"), file("victim.swp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "page.swp_: is an SZDD file")) << r.err;
  // The file has not been rewritten since the loop, so this also relies on the loop's last
  // expansion having been refused.
  EXPECT_EQ(ReadBytes(file("victim.swp")), victim);
}

TEST_F(TexVerbs, ExpandForceWritesAnOutOfDateSpz) {
  MakeLevel();
  // Read before the addition, because this older page file is what the SPZ's compressed data will
  // still hold afterwards.
  const std::vector<uint8_t> original = ReadBytes(file("l.swp"));
  // An addition patches the SPZ's size word to the longer page file.
  WriteBytes(file("c.bmp"), Bmp8(128, 128, Pattern(128, 128, 3), Palette(8, 3)));
  RunResult r = RunVmtool({"tex", "add", file("l.pid"), file("l.swp"), file("c.bmp"), "--key", "c", "--mips",
                           "--spz", file("l.spz")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The test depends on this growth: had the page file kept its length, the patched size word
  // would still match and the plain expand below would succeed.
  ASSERT_GT(FileSize(file("l.swp")), int64_t(original.size()));
  WriteBytes(file("victim.swp"), {1, 2, 3});
  r = RunVmtool({"tex", "expand", file("l.spz"), file("victim.swp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, "expands to " + std::to_string(original.size()) + " bytes, but its size word says " +
                             std::to_string(FileSize(file("l.swp")))))
      << r.err;
  EXPECT_EQ(ReadBytes(file("victim.swp")), (std::vector<uint8_t>{1, 2, 3}));
  r = RunVmtool({"tex", "expand", file("l.spz"), file("victim.swp"), "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Forcing gives the page file from before the addition. The new texture c is in l.swp but was
  // not compressed into the SPZ.
  EXPECT_EQ(ReadBytes(file("victim.swp")), original);
}

TEST_F(TexVerbs, NoOutputIsWrittenOverAnotherArgument) {
  MakeLevel();
  const Files before = Snapshot();
  // These differ from file("l.pid") and file("l.swp") as strings but lead to the same files, so
  // comparing path text is not enough to catch the clash.
  const std::string pidAgain = dir.path() + "/./l.pid", swpAgain = dir.path() + "/./l.swp";
  // In the first eight rows an output, or the SPZ to be updated, is aimed at another argument. In
  // the add rows the clash is between the level's files, which add changes, and the bitmap, the
  // mask or the SPZ. The other arguments are usable, so the clash is the reason for the refusal.
  const std::vector<std::vector<std::string>> cases = {
      {"tex", "extract", file("l.pid"), file("l.swp"), "0000000a", pidAgain},
      {"tex", "extract", file("l.pid"), file("l.swp"), "0000000a", swpAgain},
      {"tex", "picture", file("l.pid"), pidAgain},
      {"tex", "expand", file("l.spz"), dir.path() + "/./l.spz"},
      {"tex", "compress", file("l.swp"), swpAgain},
      {"tex", "rebuild", file("l.pid"), file("l.swp"), swpAgain, file("n.swp")},
      {"tex", "rebuild", file("l.pid"), file("l.swp"), file("n.pid"), pidAgain},
      {"tex", "refresh", file("l.pid"), file("l.swp"), file("n.pid"), file("n.swp"), "--spz", swpAgain},
      {"tex", "add", file("l.pid"), file("l.swp"), pidAgain, "--key", "1"},
      {"tex", "add", file("l.pid"), file("l.swp"), file("a.bmp"), "--key", "1", "--mask", swpAgain},
      {"tex", "add", file("l.pid"), file("l.swp"), file("a.bmp"), "--key", "1", "--spz", pidAgain},
  };
  for (const auto& args : cases) {
    RunResult r = RunVmtool(args);
    EXPECT_EQ(r.exitCode, 1) << args[1] << " " << args.back();
    EXPECT_TRUE(Has(r.err, "is the same file as")) << r.err;
    EXPECT_TRUE(Has(r.err, "nothing was written")) << r.err;
    EXPECT_TRUE(Snapshot() == before) << args[1] << " " << args.back();
  }
  // Snapshot does not see these two. The rebuild and refresh rows name them as outputs that do not
  // clash, and they must not be created either.
  EXPECT_FALSE(FileExists(file("n.pid")));
  EXPECT_FALSE(FileExists(file("n.swp")));
}

// Rebuild and refresh read everything before they write: a pair repacked
// into itself is the same as one repacked elsewhere.
TEST_F(TexVerbs, RebuildAndRefreshInPlaceStillWork) {
  MakeLevel();
  for (const char* verb : {"rebuild", "refresh"}) {
    // The copy elsewhere has to come first, since the next command replaces its own source. On the
    // second pass, refresh starts from the pair that the in-place rebuild left behind.
    RunResult r = RunVmtool({"tex", verb, file("l.pid"), file("l.swp"), file("o.pid"), file("o.swp")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunVmtool({"tex", verb, file("l.pid"), file("l.swp"), file("l.pid"), file("l.swp")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadBytes(file("l.pid")), ReadBytes(file("o.pid"))) << verb;
    EXPECT_EQ(ReadBytes(file("l.swp")), ReadBytes(file("o.swp"))) << verb;
  }
}

TEST_F(TexVerbs, AddChecksTheBitmapAndMaskBeforeChangingAnything) {
  MakeLevel();
  const Files before = Snapshot();
  // 2 bits per pixel: no BMP kind (1, 4 and 8 bits are read).
  std::vector<uint8_t> twoBit = Bmp8(8, 8, std::vector<uint8_t>(64, 0), Palette(4));
  // Offset 28 is the 14-byte file header plus 14 bytes of the info header: its size, width and
  // height (4 bytes each) and the planes (2 bytes). The rest stays a well-formed 8-bit file, so
  // the bit count is what gets it refused.
  StoreU16(twoBit.data() + 28, 2);  // bits per pixel
  WriteBytes(file("twobit.bmp"), twoBit);
  struct Case {
    // Arguments added to the command. When empty, the two-bit file is itself the bitmap to add;
    // otherwise a.bmp is, and the fault lies in the mask.
    std::vector<std::string> extra;
    std::string file, reason;
  } cases[] = {
      {{"--mask", file("missing.bmp")}, file("missing.bmp"), "No such file or directory"},
      {{"--mask", file("twobit.bmp")}, file("twobit.bmp"), ""},
      {{"--mask", file("twobit.bmp"), "--transparent"}, file("twobit.bmp"), ""},
      {{}, file("twobit.bmp"), ""},
  };
  for (const Case& c : cases) {
    const std::string bmp = c.extra.empty() ? file("twobit.bmp") : file("a.bmp");
    std::vector<std::string> args = {"tex", "add", file("l.pid"), file("l.swp"), bmp, "--name", "leaf",
                                     "--spz", file("l.spz")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    RunResult r = RunVmtool(args);
    EXPECT_EQ(r.exitCode, 1) << c.file;
    EXPECT_TRUE(Has(r.err, c.file + ": ")) << r.err;
    EXPECT_TRUE(Has(r.err, c.reason)) << r.err;
    // The SPZ is passed in each case, so a size word patched too early would show here as well as
    // a change to the directory or page file.
    EXPECT_TRUE(Snapshot() == before) << c.file;
  }
}

// Texture names typed in UTF-8 are the names in Windows-1252, as a level's
// materials hold them: the key is the same whichever way the name is typed.
TEST_F(TexVerbs, Utf8TextureNamesGiveTheKeysOfTheirWindows1252Names) {
  // Byte FC is the u with two dots in Windows-1252, and C3 BC is the same letter in UTF-8. FC
  // followed by n is not valid UTF-8, which lets the two spellings be told apart. A hex escape in
  // C++ takes in as many hex digits as follow it, so take care when changing these names: a letter
  // from a to f right after an escape would become part of it.
  RunResult cp1252 = RunVmtool({"tex", "key", "Gr\xfcn", "Gr\xfcn-b\xfcmp", "--diffuse", "0.5"});
  ASSERT_EQ(cp1252.exitCode, 0) << cp1252.err;
  RunResult utf8 = RunVmtool({"tex", "key", "Gr\xc3\xbcn", "Gr\xc3\xbcn-b\xc3\xbcmp", "--diffuse", "0.5"});
  EXPECT_EQ(utf8.exitCode, 0) << utf8.err;
  EXPECT_EQ(utf8.out, cp1252.out);
  EXPECT_EQ(utf8.err, "");
  // The output starts with the key as eight hex digits, the form that extract takes below.
  const std::string key = cp1252.out.substr(0, 8);

  ASSERT_EQ(RunVmtool({"tex", "new", file("l.pid"), file("l.swp")}).exitCode, 0);
  WriteBytes(file("a.bmp"), Bmp8(32, 32, Pattern(32, 32, 1), Palette(16, 1)));
  // Adds under the UTF-8 names with the same bump name and diffuse as above. Extracting by the key
  // of the Windows-1252 names then succeeds only if add derives that same key.
  RunResult r = RunVmtool({"tex", "add", file("l.pid"), file("l.swp"), file("a.bmp"), "--name", "Gr\xc3\xbcn",
                           "--bump", "Gr\xc3\xbcn-b\xc3\xbcmp", "--diffuse", "0.5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunVmtool({"tex", "extract", file("l.pid"), file("l.swp"), key, file("back.bmp")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(FileExists(file("back.bmp")));
}

TEST_F(TexVerbs, AnImageLargerThanAPageNamesTheFileAndTheLimit) {
  MakeLevel();
  const Files before = Snapshot();
  // The height of 64 would fit and just the width passes 256, so one side over the limit has to be
  // enough.
  WriteBytes(file("wide.bmp"), Bmp8(260, 64, Pattern(260, 64), Palette(4)));
  WriteBytes(file("big.bmp"), Bmp8(1024, 1024, Pattern(1024, 1024), Palette(4)));
  for (const auto& c : {std::make_pair("wide.bmp", "260 x 64"), std::make_pair("big.bmp", "1024 x 1024")}) {
    RunResult r = RunVmtool({"tex", "add", file("l.pid"), file("l.swp"), file(c.first), "--key", "77"});
    EXPECT_EQ(r.exitCode, 3);
    // The whole text is compared: first the line naming the file and its size, then the general
    // out-of-space text. RunningOutOfSpacePartWayChangesNoFile gets the general text alone,
    // because there the image itself would fit a page.
    EXPECT_EQ(r.err, "vmtool: " + file(c.first) + ": " + c.second +
                         " texels is larger than a texture page (256 x 256); it fits no page\n" + kFirstPackerText);
    EXPECT_TRUE(Snapshot() == before) << c.first;
  }
}

TEST_F(TexVerbs, RunningOutOfSpacePartWayChangesNoFile) {
  // No primary space at all: a mipped 64 x 64 texture places its two larger
  // levels in the overflow area, then finds no room for its 16 x 16 level.
  TextureDirectory none;
  // Saved with 0 bytes available in place of the 0x600000 that tex new records.
  none.available = 0;
  ASSERT_TRUE(none.Save(file("l.pid")));
  WriteBytes(file("l.swp"), Pattern(512, 256, 5));
  // Not a real compressed page file. It is here to show a patched size word: the first four bytes
  // would change if the length of l.swp were written over them.
  WriteBytes(file("l.spz"), {1, 2, 3, 4, 5});
  const Files before = Snapshot();
  WriteBytes(file("b.bmp"), Bmp8(64, 64, Pattern(64, 64, 2), Palette(16, 2)));
  RunResult r = RunVmtool({"tex", "add", file("l.pid"), file("l.swp"), file("b.bmp"), "--key", "b", "--mips",
                           "--spz", file("l.spz")});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err, kFirstPackerText);
  // Two levels had found a place before the third failed, so this shows that none of their texels
  // or entries reached the files.
  EXPECT_TRUE(Snapshot() == before);
}

TEST_F(TexVerbs, AWriteFailureChangesNoFile) {
  MakeLevel();
  // Also supplies the limit below. The same 128 x 128 mipped addition makes the page file longer
  // in ExpandForceWritesAnOutOfDateSpz, so it has to run into a limit set at the old size.
  const Files before = Snapshot();
  WriteBytes(file("c.bmp"), Bmp8(128, 128, Pattern(128, 128, 3), Palette(8, 3)));
  // The page file can be written up to its old size, but not past it.
  RunResult r = testsupport::RunVmtoolWithFileLimit(
      {"tex", "add", file("l.pid"), file("l.swp"), file("c.bmp"), "--key", "c", "--mips", "--spz", file("l.spz")},
      before.swp.size());
  EXPECT_EQ(r.exitCode, 1);
  // "File too large" is the system's text for EFBIG, the error for writing past a process's file
  // size limit.
  EXPECT_TRUE(Has(r.err, file("l.swp") + ": write failed: File too large")) << r.err;
  // Texels that land inside the old size can be written before the limit is met, so equality here
  // means that such a partial write does not remain in l.swp.
  EXPECT_TRUE(Snapshot() == before);
}

TEST_F(TexVerbs, RebuildNamesEachTextureItLeavesOut) {
  ASSERT_EQ(RunVmtool({"tex", "new", file("s.pid"), file("s.swp")}).exitCode, 0);
  // Add accepts sides that are not powers of two, such as 48 and 24, while rebuild leaves those
  // textures out. The good 32 x 32 one is added between them to show that rebuild carries on after
  // the first it skips.
  WriteBytes(file("odd.bmp"), Bmp8(48, 64, Pattern(48, 64), Palette(4)));
  WriteBytes(file("odd2.bmp"), Bmp8(24, 8, Pattern(24, 8), Palette(4)));
  WriteBytes(file("ok.bmp"), Bmp8(32, 32, Pattern(32, 32), Palette(4)));
  for (const auto& c : {std::make_pair("odd.bmp", "1234abcd"), std::make_pair("ok.bmp", "2"),
                        std::make_pair("odd2.bmp", "3")})
    ASSERT_EQ(RunVmtool({"tex", "add", file("s.pid"), file("s.swp"), file(c.first), "--key", c.second}).exitCode, 0);
  RunResult r = RunVmtool({"tex", "rebuild", file("s.pid"), file("s.swp"), file("d.pid"), file("d.swp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string src = file("s.pid");
  // Leaving textures out is reported but is not a failure: the exit code is 0. The lines follow
  // the order of addition, not of keys, and short keys are padded to eight digits, so "3" appears
  // as 00000003.
  EXPECT_EQ(r.err, "vmtool: " + src + ": left out texture 1234abcd (48 x 64): its sides are not powers of two\n" +
                       "vmtool: " + src + ": left out texture 00000003 (24 x 8): its sides are not powers of two\n" +
                       "vmtool: " + src + ": 2 textures left out\n");
  TextureDirectory d;
  ASSERT_TRUE(d.Load(file("d.pid")));
  EXPECT_EQ(d.entries.size(), 2u);  // ok.bmp and the marker
  // The refresh copies every texture and says nothing.
  r = RunVmtool({"tex", "refresh", file("s.pid"), file("s.swp"), file("d.pid"), file("d.swp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
}

TEST_F(TexVerbs, RebuildIntoAMissingSpzPointsToCompress) {
  MakeLevel();
  RunResult r = RunVmtool({"tex", "rebuild", file("l.pid"), file("l.swp"), file("n.pid"), file("n.swp"), "--spz",
                           file("n.spz")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(r.err, file("n.spz") + ": cannot open for update: No such file or directory")) << r.err;
  EXPECT_TRUE(Has(r.err, "vmtool tex compress SWP SPZ")) << r.err;
  // The SPZ is the last argument, yet its failure has to be found before the new directory and
  // page file are made.
  EXPECT_FALSE(FileExists(file("n.pid")));
  EXPECT_FALSE(FileExists(file("n.swp")));
}

TEST_F(TexVerbs, AFolderGivenAsAFileIsNamedAsSuch) {
  ASSERT_EQ(::mkdir(file("folder").c_str(), 0755), 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"tex", "list", file("folder")},
           {"tex", "expand", file("folder"), file("x.swp")},
           {"tex", "compress", file("folder"), file("x.spz")}}) {
    // Linux lets a folder be opened for reading and fails at the first read, which is why the
    // message says "cannot read" and not "cannot open".
    RunResult r = RunVmtool(args);
    EXPECT_EQ(r.exitCode, 1) << args[1];
    EXPECT_TRUE(Has(r.err, file("folder") + ": cannot read: Is a directory")) << r.err;
  }
}

// Two outputs of one command that are one new file under two spellings are
// refused before anything is written (the second file would have replaced
// the first).
TEST_F(TexVerbs, TwoSpellingsOfOneNewOutputAreRefused) {
  MakeLevel();
  // The system resolves "sub/.." only when sub exists, so without this folder those rows would not
  // name a usable second spelling.
  ASSERT_TRUE(std::filesystem::create_directory(file("sub")));
  // Relative names are resolved against the folder the tool is started in, dir.path(), which makes
  // the third row's absolute path the same file as well. The clashing outputs do not exist yet, so
  // they have no inode to compare and must be matched by where their paths lead.
  const std::vector<std::vector<std::string>> cases = {
      {"tex", "new", "d.pid", "./d.pid"},
      {"tex", "new", "d.pid", "sub/../d.pid"},
      {"tex", "new", "d.pid", file("d.pid")},
      {"tex", "rebuild", "l.pid", "l.swp", "g.pid", "./g.pid"},
      {"tex", "rebuild", "l.pid", "l.swp", "g.pid", "g.swp", "--spz", "./g.pid"},
      {"tex", "refresh", "l.pid", "l.swp", "g.pid", "sub/../g.pid"},
      {"tex", "refresh", "l.pid", "l.swp", "n.pid", "./n.pid", "--spz", "l.spz"},
  };
  // Taken after the level and sub are made, so that they belong to the expected state. The whole
  // folder is compared because Snapshot would miss a new d.pid, g.pid or n.pid.
  const auto before = testsupport::FolderFiles(dir.path());
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1] + " " + args[args.size() - 1]);
    RunResult r = RunVmtool(args, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, ": is the same file as ")) << r.err;
    EXPECT_TRUE(Has(r.err, "; nothing was written\n")) << r.err;
    EXPECT_TRUE(testsupport::FolderFiles(dir.path()) == before);
  }
  // Different names in one folder are different files.
  RunResult r = RunVmtool({"tex", "new", "d.pid", "./d.swp"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(TexVerbs, NewSwpKeepsAnExistingFileUnlessForce) {
  WriteBytes(file("old.swp"), {1, 2, 3});
  RunResult r = RunVmtool({"tex", "new-swp", file("old.swp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "vmtool: " + file("old.swp") + ": already exists (use --force to replace it); nothing was written\n");
  EXPECT_EQ(ReadBytes(file("old.swp")), (std::vector<uint8_t>{1, 2, 3}));
  r = RunVmtool({"tex", "new-swp", file("old.swp"), "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The three old bytes are gone and the length is exactly 0x600000, so the file was replaced, not
  // extended.
  EXPECT_EQ(ReadBytes(file("old.swp")), std::vector<uint8_t>(0x600000, 0));
  r = RunVmtool({"tex", "new-swp", file("new.swp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes(file("new.swp")), std::vector<uint8_t>(0x600000, 0));
}

// The rule of --force: the whole expansion the data decodes to is written,
// whatever the size word says; only a file with no size word (under 4 bytes)
// is refused, with its reason and no hint to give --force. Without --force
// every cut is refused, with the hint.
TEST_F(TexVerbs, ExpandForceWritesEveryDecodableByteOfACutSpz) {
  MakeLevel();
  const std::vector<uint8_t> spz = ReadBytes(file("l.spz"));
  const std::vector<uint8_t> swp = ReadBytes(file("l.swp"));
  const std::vector<uint8_t> victim = {9, 8, 7};
  const size_t n = spz.size();
  ASSERT_GT(n, 2000u);
  // Keep these ascending, since each output's length is compared with the one before. Cuts 0 to 3
  // lack a whole size word, 4 holds nothing else, 5 adds the first flag byte, and the later ones
  // end within or between items up to one byte short of the whole.
  const size_t cuts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 30, 101, 1000, n / 3, n / 2,
                         n - 3, n - 2, n - 1};
  size_t written = 0;  // what the previous cut gave: a longer cut never gives less
  for (const size_t cut : cuts) {
    SCOPED_TRACE(cut);
    WriteBytes(file("cut.spz"), std::vector<uint8_t>(spz.begin(), spz.begin() + long(cut)));
    // Restored for each cut, because the forced run of the previous one replaced it.
    WriteBytes(file("victim.swp"), victim);
    RunResult r = RunVmtool({"tex", "expand", file("cut.spz"), file("victim.swp")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.err, file("cut.spz") + ": ")) << r.err;
    // Checks both directions: the hint must appear from 4 bytes up and must be absent below that,
    // where --force would not help.
    EXPECT_EQ(Has(r.err, "give --force"), cut >= 4) << r.err;
    EXPECT_EQ(ReadBytes(file("victim.swp")), victim);

    r = RunVmtool({"tex", "expand", file("cut.spz"), file("victim.swp"), "--force"});
    EXPECT_FALSE(Has(r.err, "--force")) << r.err;
    if (cut < 4) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_TRUE(Has(r.err, "shorter than its 4-byte size word")) << r.err;
      EXPECT_EQ(ReadBytes(file("victim.swp")), victim);
      continue;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> out = ReadBytes(file("victim.swp"));
    // Has to come before the comparison below, which reads as many bytes of swp as out holds and
    // would run past its end if out were longer.
    ASSERT_LE(out.size(), swp.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), swp.begin())) << "not the start of the page file";
    EXPECT_GE(out.size(), written);
    written = out.size();
  }
  // Without this, a tool that wrote an empty file for each cut would pass the loop, as empty
  // output is a valid start of the page file and no shorter than the last.
  EXPECT_GT(written, 0u);
  // The whole file gives the whole page file, with or without --force.
  RunResult r = RunVmtool({"tex", "expand", file("l.spz"), file("victim.swp"), "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes(file("victim.swp")), swp);
}

TEST_F(TexVerbs, ADiffuseAFloatCannotHoldIsOutOfRange) {
  // The largest float is about 3.4e38. The first two values pass it on either side but fit a
  // double, so they show that the narrower range is checked; 1e999 is too large for a double as
  // well.
  for (const char* value : {"1e40", "-1e39", "1e999"}) {
    RunResult r = RunVmtool({"tex", "key", "leaf", "--diffuse", value});
    EXPECT_EQ(r.exitCode, 2) << value;
    EXPECT_TRUE(Has(r.err, std::string("--diffuse ") + value + " is out of range")) << r.err;
    EXPECT_EQ(r.out, "");
  }
  RunResult r = RunVmtool({"tex", "key", "leaf", "--diffuse", "junk"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(Has(r.err, "--diffuse needs a number")) << r.err;
  // Just under the float limit, so the range check must not refuse large values that still fit.
  EXPECT_EQ(RunVmtool({"tex", "key", "leaf", "--diffuse", "3e38"}).exitCode, 0);
}

}  // namespace
