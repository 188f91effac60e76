// vmtool level verify and level verify-folder: the verifier's messages on
// standard output, the exit status from its errors, the ignored textures.
#include "VerifyScenario.h"
#include "level/LevelFile.h"

namespace verifytest {
namespace {

using testsupport::RunVmtool;

// Each test lays out its files in the fixture folder, runs vmtool as a process of its own and
// compares what it printed. The expected paths are built with the same file() calls as the
// arguments, because the banner repeats them.
class VerifyVerbs : public VerifyTest {
 protected:
  // A clean level "rode" with an empty PID, and optionally a mesh with
  // `texture` that the PID lacks.
  void MakeLevel(const std::string& texture = std::string(), bool spareMesh = false) {
    // An ASSERT that fails in this helper returns from the helper only. The test is marked failed,
    // but its body still goes on to run vmtool.
    Level level;
    AddRequiredObjects(level);
    if (!texture.empty()) {
      Mesh& house = AddMesh(level, "House");
      house.materials = {{texture, "", ""}};
    }
    PlaceEveryMesh(level);
    // Added after PlaceEveryMesh, so it gets no instance, which is what draws the "is not used"
    // message. Adding it earlier would place it and leave nothing to report.
    if (spareMesh) AddMesh(level, "Spare");
    ASSERT_TRUE(WriteLevel(level, file("rode.grf"), SilentMessages()));
    TextureDirectory empty;
    ASSERT_TRUE(empty.Save(file("rode-130.pid")));
  }
  // The verifier's part of the output (the level reader's progress lines
  // come first).
  static std::string VerifierPart(const std::string& out) {
    // The match takes in the newline before the heading, so the part begins with an empty line,
    // just as the banner does. When the heading is absent the result is empty and the comparison
    // fails, whereas substr(npos) would throw.
    size_t start = out.find("\nVerifying level...\n");
    return start == std::string::npos ? std::string() : out.substr(start);
  }
  static std::string Text(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
  }
  // The paths of a run given the GRF and PID only. The SCN, SWP and SPZ stay empty, and the name
  // is the GRF's stem, which the verb uses when there is no --name.
  LevelPaths RodePaths() const {
    LevelPaths paths;
    paths.name = "rode";
    paths.grf = file("rode.grf");
    paths.pid = file("rode-130.pid");
    return paths;
  }
};

// What follows the banner when nothing is wrong and no SWP is given. The closing line must stay
// last, since the ignored-textures test inserts its note just before it.
const std::vector<std::string> kCleanPhases = {
    "  Verifying instances...", "  Verifying meshes...", "  Verifying values...", "  Verifying PID...",
    "    Used 0.0MB of 0.0MB available primary texture space", "    Used 0 of 98 available palettes",
    "Finished verification."};

TEST_F(VerifyVerbs, CleanLevelExitsZeroWithEveryMessageOnStandardOutput) {
  MakeLevel();
  auto r = RunVmtool({"level", "verify", file("rode.grf"), "--pid", file("rode-130.pid")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // rfind from position 0 can match only at the very start, so this checks that the output begins
  // with the reader's line.
  EXPECT_EQ(r.out.rfind("Loading: '" + file("rode.grf") + "'\n", 0), 0u) << r.out;
  EXPECT_EQ(VerifierPart(r.out), Text(Join({Banner(RodePaths()), kCleanPhases})));
}

TEST_F(VerifyVerbs, WarningsAloneDoNotFailTheRun) {
  MakeLevel("", true);
  auto r = RunVmtool({"level", "verify", file("rode.grf"), "--pid", file("rode-130.pid"), "--name", "rode"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(VerifierPart(r.out),
            Text(Join({Banner(RodePaths()),
                       {"  Verifying instances...", "  Verifying meshes...", "Mesh Spare is not used",
                        "  Verifying values...", "  Verifying PID...",
                        "    Used 0.0MB of 0.0MB available primary texture space",
                        "    Used 0 of 98 available palettes", "Finished verification."}})));
}

// The whole output is compared, not just the verifier's part: no loading line comes first and no
// phase or closing line follows. The missing SCN is reported but does not keep the GRF from being
// checked.
TEST_F(VerifyVerbs, MissingGrfIsTheWholeOutputAndFails) {
  auto r = RunVmtool({"level", "verify", file("Gone.grf"), "--scn", file("gone.scn")});
  EXPECT_EQ(r.exitCode, 1);
  LevelPaths paths;
  paths.name = "gone";  // the lower-case stem of the GRF path
  paths.grf = file("Gone.grf");
  paths.scn = file("gone.scn");
  EXPECT_EQ(r.out, Text(Join({Banner(paths),
                              {"ERROR: SCN not found at \"" + paths.scn + "\"",
                               "ERROR: GRF not found at \"" + paths.grf + "\""}})));
}

TEST_F(VerifyVerbs, PathsArePassedOnAsGiven) {
  MakeLevel();
  testsupport::WriteBytes(file("rode-130.swp"), std::vector<uint8_t>(64, 0));
  // The relative names resolve because the run starts in the fixture folder. The messages must
  // show them as typed, not made absolute.
  auto r = RunVmtool({"level", "verify", "rode.grf", "--pid", "rode-130.pid", "--swp", "rode-130.swp", "--spz",
                      "none.spz", "--scn", "rode.scn", "--name", "Rode"},
                     dir.path());
  // Unlike a missing GRF, a missing SCN lets the phases run, but its error still decides the exit
  // status. The absent none.spz draws no line of its own.
  EXPECT_EQ(r.exitCode, 1);
  LevelPaths paths{"Rode", "rode.scn", "rode.grf", "rode-130.pid", "rode-130.swp", "none.spz"};
  EXPECT_EQ(VerifierPart(r.out),
            Text(Join({Banner(paths),
                       {"ERROR: SCN not found at \"rode.scn\"", "ERROR: GRF, PID and SWP names don't match."},
                       {"  Verifying instances...", "  Verifying meshes...", "  Verifying values...",
                        "  Verifying PID...", "    Used 0.0MB of 0.0MB available primary texture space",
                        "    Used 0 of 98 available palettes", "  Verifying SWP and SPZ...",
                        "Finished verification."}})));
}

TEST_F(VerifyVerbs, IgnoredTexturesComeFromAFile) {
  MakeLevel("glass.bmp");
  // The list has CR LF ends, an empty line and a name the level does not use. None of these may
  // keep glass.bmp from being matched.
  testsupport::WriteText(file("ignore.txt"), "stone.bmp\r\n\r\nglass.bmp\r\n");
  auto r = RunVmtool({"level", "verify", file("rode.grf"), "--pid", file("rode-130.pid"), "--ignore-textures",
                      file("ignore.txt")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> phases = kCleanPhases;
  // The note belongs between the PID summary and the closing line, hence end() - 1. The file name
  // in it is fixed text, not the path given to --ignore-textures.
  phases.insert(phases.end() - 1,
                "NOTE: Some textures known to cause verification problems were ignored. (see file "
                "\"RodeVar.ignoretextures.txt\")");
  EXPECT_EQ(VerifierPart(r.out), Text(Join({Banner(RodePaths()), phases})));

  // The same level without the list, to show that the texture would otherwise be reported. It is a
  // warning, so the exit status stays 0.
  auto without = RunVmtool({"level", "verify", file("rode.grf"), "--pid", file("rode-130.pid")});
  EXPECT_EQ(without.exitCode, 0);
  EXPECT_NE(without.out.find("WARNING: PID might be missing texture \"glass.bmp\" in mesh House\n"),
            std::string::npos);
}

// A file of texture names saved as UTF-8 names the level's Windows-1252
// textures; one that is not UTF-8 is read byte for byte.
TEST_F(VerifyVerbs, IgnoredTexturesInUtf8NameTheLevelsTextures) {
  MakeLevel("gr\xfcn.bmp");
  // In Windows-1252 the u umlaut is the single byte FC, and in UTF-8 it is C3 BC. The first list
  // must be converted to match the level's name. The second is not valid UTF-8, as FC cannot occur
  // there, so its bytes must match unchanged.
  for (const char* list : {"gr\xc3\xbcn.bmp\n", "gr\xfcn.bmp\n"}) {
    testsupport::WriteText(file("ignore.txt"), list);
    auto r = RunVmtool({"level", "verify", file("rode.grf"), "--pid", file("rode-130.pid"), "--ignore-textures",
                        file("ignore.txt")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("might be missing texture"), std::string::npos) << list << "\n" << r.out;
    // The missing warning alone would not prove a match, so the note must be there too.
    EXPECT_NE(r.out.find("Some textures known to cause verification problems were ignored"), std::string::npos)
        << list << "\n" << r.out;
  }
}

TEST_F(VerifyVerbs, UnreadableIgnoreFileFailsBeforeVerifying) {
  MakeLevel();
  auto r = RunVmtool({"level", "verify", file("rode.grf"), "--ignore-textures", file("none.txt")});
  EXPECT_EQ(r.exitCode, 1);
  // Even the reader's loading line is missing, so the list is read before the level.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("none.txt"), std::string::npos) << r.err;
}

// The file exists but does not parse. The reader's complaint goes to standard error, and
// verification goes on over a level with no objects, hence the three missing classes. Without a
// PID there is no PID phase.
TEST_F(VerifyVerbs, UnreadableGrfIsStillVerified) {
  testsupport::WriteText(file("junk.grf"), "this is no level");
  auto r = RunVmtool({"level", "verify", file("junk.grf")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("junk.grf"), std::string::npos) << r.err;
  LevelPaths paths;
  paths.name = "junk";
  paths.grf = file("junk.grf");
  EXPECT_EQ(VerifierPart(r.out),
            Text(Join({Banner(paths),
                       {"ERROR: GRF, PID and SWP names don't match.", "  Verifying instances...",
                        "  Verifying meshes...", "  Verifying values...", "ERROR: No class CSky found",
                        "ERROR: No class TerrainPlacement found", "ERROR: No class Player found",
                        "Finished verification."}})));
}

TEST_F(VerifyVerbs, FolderVerificationByName) {
  MakeLevel();
  // With or without the trailing slash the banner must show the same paths, with no doubled
  // separator.
  for (std::string folder : {dir.path(), dir.path() + "/"}) {
    auto r = RunVmtool({"level", "verify-folder", "rode", "--data-folder", folder});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(VerifierPart(r.out), Text(Join({Banner(RodePaths()), kCleanPhases}))) << folder;
  }
  // Without a data folder, the current one.
  auto here = RunVmtool({"level", "verify-folder", "rode"}, dir.path());
  EXPECT_EQ(here.exitCode, 0) << here.err;
  // The relative paths carry no folder prefix. Files the folder lacks (SCN, SWP, SPZ) are left
  // empty rather than reported as missing.
  LevelPaths relative{"rode", "", "rode.grf", "rode-130.pid", "", ""};
  EXPECT_EQ(VerifierPart(here.out), Text(Join({Banner(relative), kCleanPhases})));

  // The case of the name matters: over the same folder "rode" passes and "Rode" fails.
  auto upper = RunVmtool({"level", "verify-folder", "Rode"}, dir.path());
  EXPECT_EQ(upper.exitCode, 1);
}

// Status 2 means a bad command line, 1 a failed run. No a.grf exists here, so getting 2 also shows
// that the arguments are checked before the file is looked for.
TEST_F(VerifyVerbs, UsageErrors) {
  EXPECT_EQ(RunVmtool({"level", "verify"}).exitCode, 2);
  EXPECT_EQ(RunVmtool({"level", "verify", "a.grf", "b.grf"}).exitCode, 2);
  EXPECT_EQ(RunVmtool({"level", "verify", "a.grf", "--bogus"}).exitCode, 2);
  EXPECT_EQ(RunVmtool({"level", "verify-folder"}).exitCode, 2);
  EXPECT_EQ(RunVmtool({"level", "verify", "a.grf", "--name"}).exitCode, 2);
}

}  // namespace
}  // namespace verifytest
