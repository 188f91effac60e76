// The verification run as a whole: the order of its phases, the presence and
// name checks of the level's files, what ends a run, the by-name entry.
#include <filesystem>

#include "VerifyScenario.h"
#include "level/LevelFile.h"
#include "textures/TextureDirectory.h"

namespace verifytest {
namespace {

class VerifyDriver : public VerifyTest {};

// GrfOnly only makes up a path and VerifyInMemory writes no level, so nothing exists at paths.grf.
// The level has its required objects, yet neither a phase line nor the closing line follows: the
// error ends the run.
TEST_F(VerifyDriver, MissingGrfEndsTheRunAfterItsError) {
  LevelPaths paths = GrfOnly("lvl");
  Level level;
  AddRequiredObjects(level);
  EXPECT_EQ(VerifyInMemory(level, paths),
            Join({Banner(paths), {"ERROR: GRF not found at \"" + paths.grf + "\""}}));
}

// A missing SCN does not stop the run, so its error comes first and the one for the GRF then ends
// it.
TEST_F(VerifyDriver, MissingScnIsReportedBeforeTheMissingGrf) {
  LevelPaths paths = GrfOnly("lvl");
  paths.scn = file("lvl.scn");
  paths.pid = file("lvl-130.pid");  // missing too, but the run has ended
  Level level;
  EXPECT_EQ(VerifyInMemory(level, paths),
            Join({Banner(paths),
                  {"ERROR: SCN not found at \"" + paths.scn + "\"", "ERROR: GRF not found at \"" + paths.grf + "\""}}));
}

// Something does exist at the path here, so asking only whether the path exists would not be
// enough to pass.
TEST_F(VerifyDriver, AFolderIsNoGrf) {
  LevelPaths paths = GrfOnly("lvl");
  ASSERT_TRUE(std::filesystem::create_directory(paths.grf));
  Level level;
  EXPECT_EQ(VerifyInMemory(level, paths),
            Join({Banner(paths), {"ERROR: GRF not found at \"" + paths.grf + "\""}}));
}

// An empty path counts as not given, so no file is reported as not found. VerifyThroughGrf stores
// the level as stored.grf, but the verifier still gets the empty GRF path, and the names error
// follows from that. The PID phase and the SWP and SPZ phase are left out.
TEST_F(VerifyDriver, OnlyTheNameGivenRunsTheLevelPhases) {
  LevelPaths paths;
  paths.name = "lvl";
  Level level;
  AddRequiredObjects(level);
  EXPECT_EQ(VerifyThroughGrf(level, paths),
            Join({Banner(paths),
                  {"ERROR: GRF, PID and SWP names don't match.", "  Verifying instances...", "  Verifying meshes...",
                   "  Verifying values...", "Finished verification."}}));
}

// The SPZ path is given but its file is not written, and no line of the run says so. The saved
// texture directory has no entries, hence 0.0MB and 0 palettes.
TEST_F(VerifyDriver, EveryPhaseOfACompleteLevelInOrder) {
  LevelPaths paths = WithPid();
  paths.scn = file("lvl.scn");
  paths.swp = file("lvl-130.swp");
  paths.spz = file("lvl-130.spz");
  ASSERT_TRUE(WriteSceneFile(paths.scn, paths.grf, SilentMessages()));
  testsupport::WriteBytes(paths.swp, std::vector<uint8_t>(1000, 0));
  Level level;
  AddRequiredObjects(level);
  EXPECT_EQ(VerifyThroughGrf(level, paths),
            Join({Banner(paths),
                  {"  Verifying instances...", "  Verifying meshes...", "  Verifying values...", "  Verifying PID...",
                   "    Used 0.0MB of 0.0MB available primary texture space", "    Used 0 of 98 available palettes",
                   "  Verifying SWP and SPZ...", "Finished verification."}}));
}

// VerifyThroughGrf writes the GRF, so the run gets past the presence checks. Without a PID file
// there is no PID phase, while the SWP and SPZ phase is still announced. The names error stays
// away because the paths fit the level's name, whether or not the files exist.
TEST_F(VerifyDriver, MissingScnPidAndSwpAreReportedAndTheRunGoesOn) {
  LevelPaths paths = GrfOnly("lvl");
  paths.scn = file("lvl.scn");
  paths.pid = file("lvl-130.pid");
  paths.swp = file("lvl-130.swp");
  Level level;
  AddRequiredObjects(level);
  EXPECT_EQ(VerifyThroughGrf(level, paths),
            Join({Banner(paths),
                  {"ERROR: SCN not found at \"" + paths.scn + "\"", "ERROR: PID not found at \"" + paths.pid + "\"",
                   "ERROR: SWP not found at \"" + paths.swp + "\"", "  Verifying instances...",
                   "  Verifying meshes...", "  Verifying values...", "  Verifying SWP and SPZ...",
                   "Finished verification."}}));
}

// The eight bytes pass the presence check, so no error is said, but they do not load as a texture
// directory. The verifier then goes on as if there were no PID, and the texture named by Anim00
// gets a NOTE instead of a lookup.
TEST_F(VerifyDriver, APidThatDoesNotLoadSkipsThePidPhase) {
  LevelPaths paths = GrfOnly("lvl");
  paths.pid = file("lvl-130.pid");
  testsupport::WriteBytes(paths.pid, {1, 2, 3, 4, 5, 6, 7, 8});
  Level level;
  AddRequiredObjects(level);
  Mesh& torch = AddObject(level, "Torch", "CInstance");
  AddString(Group(torch), "Anim00", "fire.bmp");
  // AddRequiredObjects placed only the meshes that were there when it ran; Torch came later and
  // still needs an instance.
  PlaceEveryMesh(level);
  EXPECT_EQ(VerifyThroughGrf(level, paths),
            Join({Banner(paths),
                  {"  Verifying instances...", "  Verifying meshes...", "  Verifying values...",
                   "NOTE: No PID, couldn't check if texture \"fire.bmp\" exists, used in CInstance \"Torch\", value "
                   "Anim00",
                   "Finished verification."}}));
}

// An empty string for a file leaves its path empty, which means not given. The match flag is true
// when the names error must stay away.
struct NameCase {
  const char* name;
  const char* grf;
  const char* pid;
  const char* swp;
  bool match;
};

TEST_F(VerifyDriver, NamesOfTheFilesMustMatchTheLevelName) {
  const NameCase cases[] = {
      {"rode", "rode.grf", "rode-130.pid", "", true},
      {"rode", "rode.grf", "rode-130.pid", "rode-130.swp", true},
      {"rode", "RODE.GRF", "Rode-130.PID", "ROde-130.swp", true},
      {"rode", "rode.grf", "rode-130.pid", "other-130.swp", false},
      {"rode", "other.grf", "rode-130.pid", "", false},
      {"rode", "rode.grf", "other-130.pid", "", false},
      {"rode", "rode.grf", "", "", false},
      {"Rode", "Rode.grf", "Rode-130.pid", "", false},
      // A '-' in a folder's name is no part of the level's name.
      {"rode", "sub-dir/rode.grf", "rode-130.pid", "", true},
      {"rode", "sub-dir/other.grf", "rode-130.pid", "", false},
  };
  // One empty level serves all rows. Whatever is said about its missing objects comes after the
  // names check, so it cannot take the place of the line looked at below.
  Level empty;
  for (const auto& c : cases) {
    LevelPaths paths;
    paths.name = c.name;
    // The first pair spells out the element type and the other two take it from there. The
    // pointers let one loop body fill three fields of paths.
    for (auto [field, given] : {std::pair<std::string*, const char*>{&paths.grf, c.grf}, {&paths.pid, c.pid},
                                {&paths.swp, c.swp}}) {
      if (!*given) continue;
      *field = file(given);
      // The folder is made before the file is written into it. In the second sub-dir row it
      // already exists; create_directory then just returns false, which is ignored.
      if (std::string(given).find('/') != std::string::npos) std::filesystem::create_directory(file("sub-dir"));
      // A single byte makes the file present, which is all the names check needs.
      testsupport::WriteBytes(*field, {0});
    }
    auto lines = VerifyInMemory(empty, paths);
    ASSERT_GT(lines.size(), 8u) << c.grf;
    bool reported = lines[8] == "ERROR: GRF, PID and SWP names don't match.";
    EXPECT_EQ(reported, !c.match) << c.name << " " << c.grf << " " << c.pid << " " << c.swp;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR: GRF, PID and SWP names don't match."), c.match ? 0 : 1);
  }
}

// Text from the level must not be used as a format string, where %s and %n would reach for
// arguments that were not passed. The mesh is placed by hand under a name that does not fit it,
// which brings the instance line; Target names no instance, which brings the warning.
TEST_F(VerifyDriver, LevelDataWithPercentSignsIsPrintedLiterally) {
  LevelPaths paths = WithPid();
  Level level;
  AddRequiredObjects(level);
  Mesh& odd = AddObject(level, "Odd%s%n", "CInstance");
  AddInstance(level, "Bad%s%d-00", &odd);
  AddString(Group(odd), "Target", "%s%s%s%n");
  EXPECT_EQ(VerifyThroughGrf(level, paths),
            Expected(paths, {"Instance name Bad%s%d-00 does not match its mesh name Odd%s%n"}, {},
                     {"WARNING: Missing instance \"%s%s%s%n\", used in \"Odd%s%n\", value Target"}));
}

// Sky2 is a second CSky beside the one from AddRequiredObjects, so each run must say the NOTE
// once. Both runs use the same lvl.grf path; the second leaves the PID path empty, which also
// brings the names error.
TEST_F(VerifyDriver, EachRunStartsAfresh) {
  LevelPaths withPid = WithPid();
  Level level;
  AddRequiredObjects(level);
  AddObject(level, "Sky2", "CSky");
  PlaceEveryMesh(level);
  std::vector<std::string> first = VerifyThroughGrf(level, withPid);
  EXPECT_EQ(first, Expected(withPid, {}, {}, {"NOTE: Multiple classes CSky found"}));
  // The same level again, now without its PID: counters restart, no PID phase.
  LevelPaths noPid = GrfOnly("lvl");
  std::vector<std::string> second = VerifyThroughGrf(level, noPid);
  EXPECT_EQ(second, Join({Banner(noPid),
                          {"ERROR: GRF, PID and SWP names don't match.", "  Verifying instances...",
                           "  Verifying meshes...", "  Verifying values...", "NOTE: Multiple classes CSky found",
                           "Finished verification."}}));
}

// Tests the entry that gets a level name and works out the GRF and PID paths itself. It also reads
// the GRF on its own, so the tests put files in the folder instead of handing over a Level.
class VerifyInFolder : public VerifyTest {
 protected:
  // Writes NAME.grf and NAME-130.pid in the folder and verifies by name.
  std::vector<std::string> VerifyByName(const std::string& name) {
    Level level;
    AddRequiredObjects(level);
    EXPECT_TRUE(WriteLevel(level, file(name + ".grf"), SilentMessages()));
    TextureDirectory empty;
    EXPECT_TRUE(empty.Save(file(name + "-130.pid")));
    options.dataFolder = dir.path() + "/";
    // The captured text is shared by the whole process, so it is cleared right before the run that
    // is to be checked.
    Captured().clear();
    const VerifyCounts counts = VerifyLevelInFolder(name, Capture(), options);
    std::vector<std::string> lines = Lines(Captured());
    int errors = 0;
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    for (const std::string& line : lines) errors += line.rfind("ERROR:", 0) == 0 ? 1 : 0;
    EXPECT_EQ(counts.errors, errors);
    return lines;
  }
  // The level reader's lines (the whole list when the GRF is there, its first
  // line when it is not), then the verifier's banner: both through the sink
  // the caller gives.
  std::vector<std::string> Header(const std::string& name, bool found = true) {
    // SCN, SWP and SPZ stay empty because the by-name entry is expected to fill in only the GRF
    // and the PID.
    LevelPaths paths;
    paths.name = name;
    paths.grf = file(name + ".grf");
    paths.pid = file(name + "-130.pid");
    return Join({ReaderLines(paths.grf, found), Banner(paths)});
  }
  // Takes a finished path instead of a name, so the test with relative folders can use it where
  // Header, tied to the test's own folder, would not fit.
  static std::vector<std::string> ReaderLines(const std::string& grf, bool found) {
    std::vector<std::string> lines = {"Loading: '" + grf + "'"};
    if (found)
      for (const char* part : {"name table", "data dir", "meshes", "values", "instances"})
        lines.push_back(std::string("Reading ") + part);
    return lines;
  }
};

TEST_F(VerifyInFolder, LowerCaseNameMatchesItsFiles) {
  EXPECT_EQ(VerifyByName("rode"),
            Join({Header("rode"),
                  {"  Verifying instances...", "  Verifying meshes...", "  Verifying values...", "  Verifying PID...",
                   "    Used 0.0MB of 0.0MB available primary texture space", "    Used 0 of 98 available palettes",
                   "Finished verification."}}));
}

// The files are spelled exactly like the name, and the names error still comes. It does not end
// the run: the PID phase follows as usual.
TEST_F(VerifyInFolder, UpperCaseNameNeverMatches) {
  EXPECT_EQ(VerifyByName("Rode"),
            Join({Header("Rode"),
                  {"ERROR: GRF, PID and SWP names don't match.", "  Verifying instances...", "  Verifying meshes...",
                   "  Verifying values...", "  Verifying PID...",
                   "    Used 0.0MB of 0.0MB available primary texture space", "    Used 0 of 98 available palettes",
                   "Finished verification."}}));
}

// Neither file is written, but the run ends at the GRF, so the absent PID adds no second error to
// the count.
TEST_F(VerifyInFolder, MissingLevelIsReportedAsAMissingGrf) {
  options.dataFolder = dir.path() + "/";
  Captured().clear();
  const VerifyCounts counts = VerifyLevelInFolder("gone", Capture(), options);
  EXPECT_EQ(Lines(Captured()),
            Join({Header("gone", false), {"ERROR: GRF not found at \"" + file("gone.grf") + "\""}}));
  EXPECT_EQ(counts.errors, 1);
  EXPECT_EQ(counts.warnings, 0);
}

// The same run is made twice, first straight into the recorder, then through a redirect to the
// trace channel. Each time one channel must hold the whole text and the other nothing.
TEST_F(VerifyInFolder, TheMessagesGoToTheCallersSinkOnTheOutputChannelOrWhereARedirectSendsThem) {
  options.dataFolder = dir.path() + "/";
  std::string expected;
  for (const auto& line : Join({Header("gone", false), {"ERROR: GRF not found at \"" + file("gone.grf") + "\""}}))
    expected += line + "\n";
  for (const MessageChannel channel : {MessageChannel::kOutput, MessageChannel::kTrace}) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // A fresh recorder for each turn, or the output text of the first would still be there when
    // the second expects that channel to be empty.
    MessageRecorder recorder;
    if (channel == MessageChannel::kOutput) {
      (void)VerifyLevelInFolder("gone", recorder, options);
    } else {
      ChannelRedirect toTrace(recorder, MessageChannel::kTrace);
      (void)VerifyLevelInFolder("gone", toTrace, options);
    }
    // Fetching the text ends the capture. Doing so before the checks lets a failure report reach
    // the console instead of the captured text.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const MessageChannel other = channel == MessageChannel::kOutput ? MessageChannel::kTrace : MessageChannel::kOutput;
    EXPECT_EQ(recorder.Text(channel), expected);
    EXPECT_EQ(recorder.Text(other), "");
    // Neither the verifier nor the level reader writes to a standard stream.
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
  }
}

TEST_F(VerifyInFolder, TheDataFolderDefaultsToTheCurrentFolder) {
  EXPECT_EQ(VerifyOptions().dataFolder, "");
  // The folder is joined to the file names as text.
  for (const std::string& folder : {std::string(), std::string("levels/")}) {
    VerifyOptions given;
    given.dataFolder = folder;
    Captured().clear();
    (void)VerifyLevelInFolder("gone", Capture(), given);
    LevelPaths paths;
    paths.name = "gone";
    paths.grf = folder + "gone.grf";
    paths.pid = folder + "gone-130.pid";
    EXPECT_EQ(Lines(Captured()), Join({ReaderLines(paths.grf, false), Banner(paths),
                                       {"ERROR: GRF not found at \"" + folder + "gone.grf\""}}));
  }
}

}  // namespace
}  // namespace verifytest
