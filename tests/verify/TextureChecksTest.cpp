// The PID and page-file phases: texture space and palettes, PID entries, the
// textures the meshes name, and entries that run past the SWP or SPZ.
#include "VerifyScenario.h"
#include "core/Endian.h"

namespace verifytest {
namespace {

// Fixture for runs in which only the lines from the PID phase on are in question. A test saves a
// texture directory, builds a level and compares the tail of the run's output with the lines it
// expects.
class TextureChecks : public VerifyTest {
 protected:
  // The run's lines from the PID heading to the closing line, after checking
  // that the earlier phases said nothing.
  std::vector<std::string> TextureLines(Level& level, const LevelPaths& paths,
                                        const std::vector<std::string>& meshLines = {}) {
    // The whole verification runs each time. The value heading serves as the cut: what stands
    // before it is checked here, what follows goes back to the test.
    std::vector<std::string> lines = VerifyThroughGrf(level, paths);
    auto values = std::find(lines.begin(), lines.end(), "  Verifying values...");
    EXPECT_NE(values, lines.end());
    // EXPECT_NE does not end the function, so without this return a missing heading would make
    // values + 1 step past the end.
    if (values == lines.end()) return lines;
    // The range ends after the value heading, so a stray line from the value phase is not caught
    // here but turns up in the returned lines and fails the caller's comparison.
    std::vector<std::string> before(lines.begin(), values + 1);
    EXPECT_EQ(before, Join({Banner(paths), {"  Verifying instances...", "  Verifying meshes..."}, meshLines,
                            {"  Verifying values..."}}));
    return std::vector<std::string>(values + 1, lines.end());
  }

  // The PID has to be on disk before the verifier runs, so a test fills its directory completely
  // and then calls this. The suffix -130 drops out of the stem, which leaves lvl.
  LevelPaths SavePid(const TextureDirectory& directory) {
    LevelPaths paths = GrfOnly("lvl");
    paths.pid = file("lvl-130.pid");
    EXPECT_TRUE(directory.Save(paths.pid));
    return paths;
  }
};

// The three summary lines for a directory with no space recorded and no palettes. Tests that do
// not care about the summary join their own lines after these.
const std::vector<std::string> kEmptySummary = {"  Verifying PID...",
                                                "    Used 0.0MB of 0.0MB available primary texture space",
                                                "    Used 0 of 98 available palettes"};

TEST_F(TextureChecks, SummaryOfSpaceAndPalettes) {
  TextureDirectory directory;
  // A megabyte is 1000000 bytes here: 4194304 prints as 4.2MB, where a divisor of 1048576 would
  // give 4.0MB.
  directory.used = 3500000;
  directory.available = 4194304;
  // The colours differ in their first byte, so each call adds a palette instead of finding the
  // last one, and the summary says 3.
  for (int i = 0; i < 3; ++i) {
    uint8_t colour[4] = {uint8_t(i), 0, 0, 0};
    directory.FindOrAddPalette(1, colour);
  }
  LevelPaths paths = SavePid(directory);
  Level level;
  AddRequiredObjects(level);
  EXPECT_EQ(TextureLines(level, paths),
            (std::vector<std::string>{"  Verifying PID...", "    Used 3.5MB of 4.2MB available primary texture space",
                                      "    Used 3 of 98 available palettes", "Finished verification."}));
}

TEST_F(TextureChecks, UnexpectedOcclusionValues) {
  TextureDirectory directory;
  // Entries are numbered from 0 in the warnings. 0 and 0x2000000 pass; 0x1000000 in entry 2 and 5
  // in entry 3 are reported, and the last 0 passes again.
  for (uint32_t occlusion : {0u, 0x2000000u, 0x1000000u, 5u, 0u}) {
    directory.entries.push_back(Entry(occlusion + 1));
    directory.entries.back().occlusion = occlusion;
  }
  LevelPaths paths = SavePid(directory);
  Level level;
  AddRequiredObjects(level);
  EXPECT_EQ(TextureLines(level, paths),
            Join({kEmptySummary,
                  {"WARNING: Unexpected PID occlusion value in entry 2.",
                   "WARNING: Unexpected PID occlusion value in entry 3.", "Finished verification."}}));
}

TEST_F(TextureChecks, MaterialsAreLookedUpByTheirFullKey) {
  TextureDirectory directory;
  // A key is made of the texture name, the bump map name and the diffuse factor. A texture stored
  // under one combination does not answer for another, which is what the meshes below probe.
  directory.entries = {Entry(KeyOf("rock.bmp", "", 0.5f)), Entry(KeyOf("moss.bmp", "", 0.5f)),
                       Entry(KeyOf("wall.bmp", "wallbump.bmp")), Entry(KeyOf("tile.bmp")),
                       Entry(KeyOf("bark.bmp", "", 2.0f))};
  directory.entries.back().mipTag = 0x07620080;  // a mip level's key counts too
  LevelPaths paths = SavePid(directory);
  Level level;
  AddRequiredObjects(level);
  Mesh& rock = AddMesh(level, "Rock");  // no Diffuse: 1.0
  // The PID holds rock.bmp only with the factor 0.5, so at 1.0 it is missing. The material without
  // a name asks for nothing, and other.bmp plays no part in the look-up, since tile.bmp is still
  // found.
  rock.materials = {{"rock.bmp", "", ""}, {"", "", ""}, {"tile.bmp", "other.bmp", ""}};
  Mesh& moss = AddObject(level, "Moss", "CInstance");
  AddFloat(Group(moss), "Diffuse", 0.5f);
  // The group's Diffuse of 0.5 applies to all materials of the mesh, so here even rock.bmp is
  // found, though the same name fails for Rock.
  moss.materials = {{"moss.bmp", "", ""}, {"rock.bmp", "", ""}};
  Mesh& wall = AddMesh(level, "Wall");
  // The first material matches in both names. The second asks for tile.bmp with a bump map, while
  // the PID has it only without one, so the warning names both.
  wall.materials = {{"wall.bmp", "", "wallbump.bmp"}, {"tile.bmp", "", "tilebump.bmp"}};
  Mesh& tree = AddObject(level, "Tree", "CInstance");
  AddFloat(Group(tree), "Diffuse", 2.0f);
  tree.materials = {{"bark.bmp", "", ""}};
  // This has to come before $Spare is added, or that mesh would be placed as well and its line
  // from the mesh phase would not appear.
  PlaceEveryMesh(level);
  Mesh& spare = AddMesh(level, "$Spare");  // not placed: its materials are checked all the same
  spare.materials = {{"spare.bmp", "", ""}};
  std::vector<std::string> lines = TextureLines(level, paths, {"Mesh $Spare is not used"});
  EXPECT_EQ(lines, Join({kEmptySummary,
                         {"WARNING: PID might be missing texture \"rock.bmp\" in mesh Rock",
                          "WARNING: PID might be missing texture \"tile.bmp\" (bumpmap \"tilebump.bmp\") in mesh Wall",
                          "WARNING: PID might be missing texture \"spare.bmp\" in mesh $Spare",
                          "Finished verification."}}));
}

TEST_F(TextureChecks, IgnoredTexturesAreNotedOnce) {
  TextureDirectory directory;
  LevelPaths paths = SavePid(directory);
  Level level;
  AddRequiredObjects(level);
  Mesh& house = AddMesh(level, "House");
  // The directory has no entries, so every texture named here would be reported if it were not
  // ignored.
  house.materials = {{"glass.bmp", "", ""}, {"door.bmp", "", ""}, {"roof.bmp", "", "roofbump.bmp"}};
  Mesh& shed = AddMesh(level, "Shed");
  shed.materials = {{"glass.bmp", "", ""}};
  PlaceEveryMesh(level);
  // The match is by texture name and respects case: Door.bmp does not cover door.bmp, which is
  // still reported. The entry roof.bmp is enough for the material with a bump map. Three materials
  // are skipped, but one note stands for them all.
  options.ignoredTextures = {"glass.bmp", "roof.bmp", "Door.bmp"};
  EXPECT_EQ(TextureLines(level, paths),
            Join({kEmptySummary,
                  {"NOTE: Some textures known to cause verification problems were ignored. (see file "
                   "\"RodeVar.ignoretextures.txt\")",
                   "WARNING: PID might be missing texture \"door.bmp\" in mesh House", "Finished verification."}}));
  // The note comes again in the next run.
  EXPECT_EQ(TextureLines(level, paths),
            Join({kEmptySummary,
                  {"NOTE: Some textures known to cause verification problems were ignored. (see file "
                   "\"RodeVar.ignoretextures.txt\")",
                   "WARNING: PID might be missing texture \"door.bmp\" in mesh House", "Finished verification."}}));
  // Without the list each material gets its own warning, in the order of the meshes and of the
  // materials within them; glass.bmp is reported once for House and again for Shed.
  options.ignoredTextures.clear();
  EXPECT_EQ(TextureLines(level, paths),
            Join({kEmptySummary,
                  {"WARNING: PID might be missing texture \"glass.bmp\" in mesh House",
                   "WARNING: PID might be missing texture \"door.bmp\" in mesh House",
                   "WARNING: PID might be missing texture \"roof.bmp\" (bumpmap \"roofbump.bmp\") in mesh House",
                   "WARNING: PID might be missing texture \"glass.bmp\" in mesh Shed", "Finished verification."}}));
}

// An SPZ file: its size word (or `bytes` bytes of it) and a little payload.
void WriteSpz(const std::string& path, uint32_t sizeWord, size_t bytes = 4) {
  std::vector<uint8_t> data;
  AppendU32(data, sizeWord);
  // This cuts the word when fewer than four bytes are asked for. With bytes at 2 the file is 3
  // bytes long, payload included, and holds no complete size word.
  data.resize(bytes);
  data.push_back(0xFF);
  testsupport::WriteBytes(path, data);
}

// The two sizes are 64-bit and signed, so that -1 can mean no file while any 32-bit size word
// still fits.
struct PageCase {
  const char* label;
  long long swpSize;   // -1: no SWP file
  long long spzWord;   // -1: no SPZ file
  size_t spzBytes;     // bytes of the size word written
  std::vector<PidEntry> entries;
  // The lines expected between the SWP and SPZ heading and the closing line.
  std::vector<std::string> lines;
};

// Builds an entry whose last texel ends exactly at the given offset. At 8 bits the image spans 7 *
// 512 + 8 = 3592 bytes, so an end of 1000000 gives the start 996408. The end must not be smaller
// than the span, or the unsigned subtraction wraps.
PidEntry EndingAt(uint32_t end, uint32_t bitsPerPixel = 8) {
  // 8 rows of 8 texels, 512 bytes apart.
  uint32_t width = 8, height = 8, stride = 512;
  PidEntry entry = Entry(0x1234, end - ((height - 1) * stride + width * (bitsPerPixel / 8)), width, height);
  entry.bitsPerPixel = bitsPerPixel;
  return entry;
}

TEST_F(TextureChecks, EntriesMustFitInThePageFile) {
  const std::string overwritten1 = "WARNING: SWP file will be overwritten.";
  const std::string overwritten2 = "         (Size at beginning of SPZ does not match size of SWP file)";
  PidEntry empty = Entry(0x99, 1000, 8, 0);  // no rows: its end, in 32 bits, wraps to 496
  // At 16 bits the span is 3600 bytes and the start 996401. Counting one byte per texel would put
  // the end at 999993, inside the file, so the error depends on the texel size.
  PidEntry wide = EndingAt(1000001, 16);
  // An end equal to the size fits; one more does not. If there is an SPZ its size word is the
  // limit, so with 2000000 an entry ending at 1000001 passes. When the word cannot be read, or the
  // SWP is empty or missing, no entry is counted as too long.
  const std::vector<PageCase> cases = {
      {"ends at the end", 1000000, -1, 4, {EndingAt(1000000)}, {}},
      {"one past", 1000000, -1, 4, {EndingAt(1000001), EndingAt(999999), EndingAt(1000001)},
       {"ERROR: 2 PID entries extended past end of SWP"}},
      {"16-bit texels", 1000000, -1, 4, {wide}, {"ERROR: 1 PID entries extended past end of SWP"}},
      {"image without rows", 1000000, -1, 4, {empty}, {}},
      {"SPZ of the same size", 1000000, 1000000, 4, {EndingAt(1000001)},
       {"ERROR: 1 PID entries extended past end of SPZ"}},
      {"SPZ of another size", 1000000, 2000000, 4, {EndingAt(1000001), EndingAt(2000001)},
       {overwritten1, overwritten2, "ERROR: 1 PID entries extended past end of SPZ"}},
      {"SPZ too short for its size word", 1000000, 1000000, 2, {EndingAt(1000001)}, {overwritten1, overwritten2}},
      {"empty SWP", 0, -1, 4, {EndingAt(1000001)}, {}},
      {"missing SWP", -1, 1000000, 4, {EndingAt(1000001)}, {}},
  };
  for (const auto& c : cases) {
    TextureDirectory directory;
    directory.entries = c.entries;
    LevelPaths paths = SavePid(directory);
    paths.swp = file("lvl-130.swp");
    paths.spz = file("lvl-130.spz");
    // The cases share their file names, so files of the case before must go; otherwise a -1 would
    // still find one. A failed removal just means there was nothing to remove.
    std::remove(paths.swp.c_str());
    std::remove(paths.spz.c_str());
    // A size of 0 writes an empty file, which is a different case from no file at all.
    if (c.swpSize >= 0) testsupport::WriteBytes(paths.swp, std::vector<uint8_t>(size_t(c.swpSize), 0));
    if (c.spzWord >= 0) WriteSpz(paths.spz, uint32_t(c.spzWord), c.spzBytes);
    Level level;
    AddRequiredObjects(level);
    // TextureLines will not do here: a missing SWP puts its error between the banner and the
    // instance heading, where that helper accepts no extra line.
    std::vector<std::string> lines = VerifyThroughGrf(level, paths);
    std::vector<std::string> expected = Banner(paths);
    if (c.swpSize < 0) expected.push_back("ERROR: SWP not found at \"" + paths.swp + "\"");
    // The SWP and SPZ heading is expected in every case, even when the SWP is missing.
    expected = Join({expected, {"  Verifying instances...", "  Verifying meshes...", "  Verifying values..."},
                     {"  Verifying PID...", "    Used 0.0MB of 0.0MB available primary texture space",
                      "    Used 0 of 98 available palettes"},
                     {"  Verifying SWP and SPZ..."}, c.lines, {"Finished verification."}});
    EXPECT_EQ(lines, expected) << c.label;
  }
}

TEST_F(TextureChecks, PageFilesAreCheckedWithoutAPid) {
  LevelPaths paths = GrfOnly("lvl");
  paths.swp = file("lvl-130.swp");
  testsupport::WriteBytes(paths.swp, std::vector<uint8_t>(100, 0));
  paths.spz = file("lvl-130.spz");
  // The word 50 differs from the 100 bytes of the SWP, which brings the overwrite warning. With no
  // PID there are no entries to measure, so no error about the end of a file can follow, and the
  // summary lines are absent too.
  WriteSpz(paths.spz, 50);
  Level level;
  AddRequiredObjects(level);
  EXPECT_EQ(VerifyThroughGrf(level, paths),
            Join({Banner(paths),
                  {"ERROR: GRF, PID and SWP names don't match.", "  Verifying instances...", "  Verifying meshes...",
                   "  Verifying values...", "  Verifying SWP and SPZ...", "WARNING: SWP file will be overwritten.",
                   "         (Size at beginning of SPZ does not match size of SWP file)", "Finished verification."}}));
}

}  // namespace
}  // namespace verifytest
