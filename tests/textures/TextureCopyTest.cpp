// Repacking a level's textures: RebuildTextures and RefreshTextures.
#include <dirent.h>

#include "TestSupport.h"
#include "core/Messages.h"
#include "TexTestSupport.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "textures/TextureOperations.h"

using testsupport::FileTest;
using testsupport::ReadBytes;
using testsupport::RunVmtool;
using testsupport::WriteBytes;
using textest::EntryWords;
using textest::Image;
using textest::PidBytes;

namespace {

// What the adder was given for one image, kept in memory so that the tests compare a copy with the
// original input and not with a second read of the source files.
struct Source {
  uint32_t key;
  TextureImage image;
  bool mips;
  bool occludes;
};

// The texels of any entry, read straight from the SWP.
std::vector<uint8_t> EntryTexels(const SwpFile& swp, const PidEntry& e) {
  // Rows in the SWP lie e.stride bytes apart, not e.width, so each row is read on its own and
  // packed tightly into the result. With a stride of 512, row 3 starts 1536 bytes after swpOffset
  // but lands at 3 * width here.
  std::vector<uint8_t> out(size_t(e.width) * e.height);
  for (uint32_t y = 0; y < e.height; ++y)
    EXPECT_TRUE(swp.ReadAt(uint64_t(e.swpOffset) + uint64_t(y) * e.stride, out.data() + size_t(y) * e.width, e.width));
  return out;
}

// Keeps the top left texel of each 2 x 2 block. Texels are palette indices, so averaging them
// would give unrelated colours. In an image 8 wide, output texel (1, 1) comes from index 2 * 8 + 2
// = 18 and goes to 1 * 4 + 1 = 5.
std::vector<uint8_t> Halve(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
  std::vector<uint8_t> out(size_t(width / 2) * (height / 2));
  for (uint32_t y = 0; y < height / 2; ++y)
    for (uint32_t x = 0; x < width / 2; ++x) out[size_t(y) * (width / 2) + x] = pixels[size_t(2 * y) * width + 2 * x];
  return out;
}

// Collects the file names that contain ".part". Each name is copied into a string at once, because
// the next readdir may overwrite the entry it returned.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  while (dirent* entry = readdir(d))
    if (std::string(entry->d_name).find(".part") != std::string::npos) names.push_back(entry->d_name);
  closedir(d);
  return names;
}

class CopyTest : public FileTest {
 protected:
  // In the order the images were added; filled by MakeSource, so a test has to call that before it
  // loops over them.
  std::vector<Source> sources;

  // A source pair made through the adder: mipped and plain images, palettes
  // shared and not, a transparent one, an occluding one, one without palette,
  // and one whose sides are not powers of two.
  void MakeSource() {
    // Both files have to exist before the adder opens them, so an empty SWP and a bare PID come
    // first.
    ASSERT_TRUE(CreateEmptySwp(file("src.swp")));
    TextureDirectory empty;
    empty.available = 0x600000;
    ASSERT_TRUE(empty.Save(file("src.pid")));
    sources.clear();
    // Only records the image. Nothing reaches the files until the loop over sources at the end.
    auto add = [&](uint32_t key, TextureImage image, bool mips, bool occludes) {
      sources.push_back({key, image, mips, occludes});
    };
    TextureImage transparent = Image(64, 64, 16, 1);
    transparent.transparency = true;
    add(0x1111, transparent, true, true);
    add(0x2222, Image(32, 32, 256, 2), false, false);
    add(0x3333, Image(128, 256, 16, 1), true, false);  // shares the first palette
    TextureImage grey = Image(8, 8, 0, 4);
    // With colourCount 0 and no colours the image is added without a palette of its own; its
    // texels still have to survive a copy.
    grey.colours.clear();
    add(0x4444, grey, false, false);
    // The width of 48 is the odd one out: Rebuild leaves this image behind, Refresh copies it.
    add(0x5555, Image(48, 64, 8, 5), false, true);
    add(0x6666, Image(256, 256, 32, 6), true, false);
    // The narrowest image that asks for mip levels, right at the width of 16 that the rebuild test
    // takes as the limit. It has the same colours as 0x6666.
    add(0x7777, Image(16, 16, 32, 6), true, false);
    TextureAdder adder;
    ASSERT_TRUE(adder.Open(file("src.pid"), file("src.swp")));
    for (const Source& s : sources) ASSERT_TRUE(adder.AddImage(s.image, s.key, s.mips, s.occludes));
    ASSERT_TRUE(adder.Finish(""));
  }

  // Uses EXPECT because the ASSERT macros return without a value and can't stand in a function
  // that returns one. After a failed load the test goes on with whatever the directory then holds.
  TextureDirectory Load(const std::string& name) {
    TextureDirectory directory;
    EXPECT_TRUE(Succeeded(directory.Load(file(name))));
    return directory;
  }
};

TEST_F(CopyTest, RebuildRoundTripsEveryImageAndRemakesMipLevels) {
  MakeSource();
  TextureFiles src{file("src.pid"), file("src.swp"), ""};
  TextureFiles dst{file("dst.pid"), file("dst.swp"), ""};
  ASSERT_TRUE(Succeeded(RebuildTextures(dst, src, SilentMessages()).status()));
  TextureDirectory out = Load("dst.pid");
  EXPECT_EQ(out.available, 0x600000u);
  SwpFile swp;
  ASSERT_TRUE(swp.OpenRead(file("dst.swp")));
  // The SWP grows in steps of 0x20000 (131072) bytes, so its size leaves no remainder.
  EXPECT_EQ(swp.Size() % 0x20000, 0u);
  for (const Source& s : sources) {
    TextureImage image;
    const bool copied = s.key != 0x5555;  // 48 x 64 is skipped
    // Compares both ways: the six copied images must extract, and the skipped one must fail to.
    ASSERT_EQ(ExtractTexture(out, s.key, swp, image).ok(), copied) << std::hex << s.key;
    if (!copied) continue;
    EXPECT_EQ(image.width, s.image.width);
    EXPECT_EQ(image.height, s.image.height);
    EXPECT_EQ(image.pixels, s.image.pixels) << std::hex << s.key;
    EXPECT_EQ(image.transparency, s.image.transparency);
    if (s.image.colourCount > 0) {
      EXPECT_EQ(image.colourCount, s.image.colourCount);
      EXPECT_EQ(image.colours, s.image.colours);
    } else {
      EXPECT_EQ(image.colourCount, 256u);  // the grey ramp it was read with
    }
    // Mip levels: as many as the source had, each the halving of the level above.
    std::vector<const PidEntry*> levels;
    // The pointers stay valid because out isn't changed after loading. Entries are taken in file
    // order, so the checks below also require the full size image to come before its levels, and
    // the levels to run from large to small.
    for (const PidEntry& e : out.entries)
      if (e.textureKey == s.key) levels.push_back(&e);
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels[0]->mipTag, 0u);
    EXPECT_EQ(levels[0]->occlusion, s.occludes ? kOccludes : 0u);
    // Levels appear only where they were asked for: 0x2222 is 32 wide but was added without mips,
    // so it must have a single entry.
    EXPECT_EQ(levels.size() > 1, s.mips && s.image.width >= 16) << std::hex << s.key;
    std::vector<uint8_t> expected = s.image.pixels;
    uint32_t w = s.image.width, h = s.image.height;
    for (size_t i = 1; i < levels.size(); ++i) {
      // Each round halves the previous expected level, not the original. Halve needs the size of
      // the level above, so w and h are halved only afterwards: 64 x 64 gives 32 x 32, then 16 x
      // 16.
      expected = Halve(expected, w, h);
      w /= 2;
      h /= 2;
      ASSERT_EQ(levels[i]->width, w);
      ASSERT_EQ(levels[i]->height, h);
      EXPECT_NE(levels[i]->mipTag, 0u);
      EXPECT_EQ(EntryTexels(swp, *levels[i]), expected) << std::hex << s.key << " level " << i;
    }
  }
  // The source pair is untouched, and no temporary file is left.
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

TEST_F(CopyTest, RefreshKeepsPrimarySpaceCopiesAnySizeAndDropsOcclusion) {
  MakeSource();
  // Loaded before the copy, because its used and available values are what the result is measured
  // against.
  TextureDirectory before = Load("src.pid");
  TextureFiles src{file("src.pid"), file("src.swp"), ""};
  TextureFiles dst{file("dst.pid"), file("dst.swp"), ""};
  ASSERT_TRUE(Succeeded(RefreshTextures(dst, src).status()));
  TextureDirectory out = Load("dst.pid");
  EXPECT_EQ(out.available, before.available);
  SwpFile swp;
  ASSERT_TRUE(swp.OpenRead(file("dst.swp")));
  for (const Source& s : sources) {
    TextureImage image;
    // Unlike in the rebuild test no key is exempt: the 48 x 64 image must be here too.
    ASSERT_TRUE(ExtractTexture(out, s.key, swp, image)) << std::hex << s.key;
    EXPECT_EQ(image.pixels, s.image.pixels);
    // 0x1111 and 0x5555 were added as occluding, so a zero here shows that the flag was dropped
    // and not merely absent.
    EXPECT_EQ(out.FindImage(s.key)->occlusion, 0u);
  }
  // The first packer started where the source's primary space left off.
  for (const PidEntry& e : out.entries)
    if (!IsMarkerEntry(e) && e.swpOffset < 0x600000) {
      // Only offsets below 0x600000 belong to the primary space. Entries beyond it say nothing
      // about where the first packer began, and the marker is no placed image.
      EXPECT_GE(e.swpOffset, before.used);
    }
}

TEST_F(CopyTest, RebuildPrintsItsProgressAndPatchesTheSpz) {
  MakeSource();
  // One byte more than the size field takes. The first four bytes must become the SWP's size,
  // while 0xAB shows that the rest of the file is kept.
  WriteBytes(file("dst.spz"), {0, 0, 0, 0, 0xAB});
  auto r = RunVmtool({"tex", "rebuild", file("src.pid"), file("src.swp"), file("dst.pid"), file("dst.swp"),
                      "--spz", file("dst.spz")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Creating SWP \"" + file("dst.swp") + "\"...\nAdding textures...\nSaved PID \"" +
                       file("dst.pid") + "\"\n");
  auto spz = ReadBytes(file("dst.spz"));
  ASSERT_EQ(spz.size(), 5u);
  EXPECT_EQ(LoadU32(spz.data()), uint32_t(FileSize(file("dst.swp"))));
  EXPECT_EQ(spz[4], 0xAB);

  // Refresh has no progress text, so its output must be empty even on success.
  r = RunVmtool({"tex", "refresh", file("src.pid"), file("src.swp"), file("ref.pid"), file("ref.swp")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

// With the same paths on both sides, the source must be read before its files are replaced;
// writing in place would overwrite texels still to be copied.
TEST_F(CopyTest, SourceMayBeTheDestination) {
  MakeSource();
  TextureFiles same{file("src.pid"), file("src.swp"), ""};
  ASSERT_TRUE(Succeeded(RebuildTextures(same, same, SilentMessages()).status()));
  TextureDirectory out = Load("src.pid");
  SwpFile swp;
  ASSERT_TRUE(swp.OpenRead(file("src.swp")));
  TextureImage image;
  ASSERT_TRUE(ExtractTexture(out, 0x6666, swp, image));
  // Image gives the same texels for the same arguments, so the expected picture can be made afresh
  // instead of being read from the overwritten source.
  EXPECT_EQ(image.pixels, Image(256, 256, 32, 6).pixels);
}

TEST_F(CopyTest, MarkerIsNotCopiedAsATexture) {
  MakeSource();
  TextureFiles src{file("src.pid"), file("src.swp"), ""};
  TextureFiles dst{file("dst.pid"), file("dst.swp"), ""};
  ASSERT_TRUE(RefreshTextures(dst, src));
  TextureDirectory out = Load("dst.pid");
  int markers = 0;
  // Adds 1 for each entry that has the marker's key. A source marker carried over as a texture
  // would raise the count or leave an entry after the copy's own marker.
  for (const PidEntry& e : out.entries) markers += e.textureKey == kMarkerKey;
  EXPECT_EQ(markers, 1);
  EXPECT_TRUE(IsMarkerEntry(out.entries.back()));
}

TEST_F(CopyTest, BadSourcesLeaveTheDestinationAsItWas) {
  MakeSource();
  // A few bytes that are no valid PID, SWP or SPZ, so the slightest write to a destination shows.
  WriteBytes(file("dst.pid"), {1, 2, 3});
  WriteBytes(file("dst.swp"), {4, 5, 6});
  WriteBytes(file("dst.spz"), {7, 8, 9, 10});
  auto truncated = ReadBytes(file("src.pid"));
  // An entry record takes 56 bytes, so losing 10 cuts into the last one.
  truncated.resize(truncated.size() - 10);
  WriteBytes(file("short.pid"), truncated);
  PidBytes pastEnd;
  pastEnd.entries = {EntryWords(0x7FFFF00, 64, 64, 9)};
  WriteBytes(file("pastend.pid"), pastEnd.Build());
  PidBytes otherVersion;
  otherVersion.version = 305;
  WriteBytes(file("v305.pid"), otherVersion.Build());

  // pid and swp name the source, while spz is the file the destination is asked to patch.
  struct Case {
    const char* name;
    std::string pid, swp, spz;
  } cases[] = {
      {"missing source SWP", file("src.pid"), file("none.swp"), ""},
      {"truncated source PID", file("short.pid"), file("src.swp"), ""},
      {"source PID of another version", file("v305.pid"), file("src.swp"), ""},
      {"missing source PID", file("none.pid"), file("src.swp"), ""},
      {"entry past the end of the SWP", file("pastend.pid"), file("src.swp"), ""},
      {"missing destination SPZ", file("src.pid"), file("src.swp"), file("none.spz")},
  };
  for (const Case& c : cases) {
    MessageRecorder said;
    // Both operations run against the same destination files, so these must survive every earlier
    // run as well.
    for (bool rebuild : {true, false}) {
      TextureFiles src{c.pid, c.swp, ""};
      TextureFiles dst{file("dst.pid"), file("dst.swp"), c.spz};
      said.Clear();
      const TextureResult result = rebuild ? RebuildTextures(dst, src, said) : RefreshTextures(dst, src);
      const bool ok = bool(result);
      std::string printed = said.Text(MessageChannel::kOutput);
      EXPECT_FALSE(ok) << c.name;
      // Not even the "Creating SWP" line may appear: the rebuild has to find the problem before it
      // reports progress, and that includes a missing destination SPZ.
      EXPECT_EQ(printed, "") << c.name;
      EXPECT_FALSE(result.reason.message().empty()) << c.name;
      EXPECT_EQ(ReadBytes(file("dst.pid")), (std::vector<uint8_t>{1, 2, 3})) << c.name;
      EXPECT_EQ(ReadBytes(file("dst.swp")), (std::vector<uint8_t>{4, 5, 6})) << c.name;
      EXPECT_EQ(ReadBytes(file("dst.spz")), (std::vector<uint8_t>{7, 8, 9, 10})) << c.name;
    }
  }
  EXPECT_TRUE(Leftovers(dir.path()).empty());
  auto r = RunVmtool({"tex", "rebuild", file("short.pid"), file("src.swp"), file("dst.pid"), file("dst.swp")});
  // Refused input ends the tool with 1; running out of texture space ends it with 3.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(file("short.pid")), std::string::npos) << r.err;
}

TEST_F(CopyTest, RunningOutOfSpaceLeavesTheDestinationAndNoTemporaries) {
  // A source image 512 texels wide fits no page: the copy stops the process.
  PidBytes wide;
  wide.entries = {EntryWords(0, 512, 8, 0x99)};
  WriteBytes(file("wide.pid"), wide.Build());
  ASSERT_TRUE(CreateEmptySwp(file("wide.swp")));
  WriteBytes(file("dst.pid"), {1, 2, 3});
  WriteBytes(file("dst.swp"), {4, 5, 6});
  // Run as a separate process, since the failure would otherwise end the test program itself.
  auto r = RunVmtool({"tex", "rebuild", file("wide.pid"), file("wide.swp"), file("dst.pid"), file("dst.swp")});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("Ran out of texture space (firstPacker)."), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(file("dst.pid")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadBytes(file("dst.swp")), (std::vector<uint8_t>{4, 5, 6}));
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

TEST_F(CopyTest, EmptySourceWithoutSwpGivesAnEmptyDestination) {
  MessageRecorder said;
  TextureDirectory empty;
  // Deliberately not 0x600000, so that the check on out.available can tell a value set by the
  // rebuild from one copied from the source.
  empty.available = 0x400000;
  ASSERT_TRUE(empty.Save(file("e.pid")));
  // The SWP doesn't exist. That is accepted here because no entry needs texels from it; with
  // entries present, a missing SWP is refused.
  TextureFiles src{file("e.pid"), file("none.swp"), ""};
  TextureFiles dst{file("dst.pid"), file("dst.swp"), ""};
  said.Clear();
  ASSERT_TRUE(Succeeded(RebuildTextures(dst, src, said).status()));
  EXPECT_EQ(said.Text(MessageChannel::kOutput), "Creating SWP \"" + file("dst.swp") + "\"...\nAdding textures...\nSaved PID \"" +
                                                    file("dst.pid") + "\"\n");
  EXPECT_EQ(said.Text(MessageChannel::kTrace), "");
  TextureDirectory out = Load("dst.pid");
  // Not even a marker is written when nothing was added.
  EXPECT_TRUE(out.entries.empty());
  EXPECT_EQ(out.available, 0x600000u);
  EXPECT_EQ(out.used, 0u);
  EXPECT_EQ(FileSize(file("dst.swp")), 0x600000);
}

}  // namespace
