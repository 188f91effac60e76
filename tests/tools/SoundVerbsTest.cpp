// vmtool sound names, bank list --names and bank play.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "TestSupport.h"
#include "level/Level.h"
#include "level/LevelFile.h"
#include "sound/SoundId.h"
#include "sound/SoundNames.h"
#include "tests/sound/SoundBankTestFiles.h"

using namespace banktest;
using testsupport::ReadBytes;
using testsupport::RunResult;
using testsupport::RunVmtool;
using testsupport::ScopedEnv;
using testsupport::WriteBytes;

namespace {

// Gives eight lower-case digits with leading zeros, the form in which the play command's messages
// show a sound's id, so expected messages can be built from SoundNameId.
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", unsigned(v));
  return text;
}

// Commands run with the test's own folder as working directory, so a bare "b.zsb" in the arguments
// and file("b.zsb") in the test name the same file.
class SoundVerbs : public testsupport::FileTest {
 protected:
  RunResult Vm(const std::vector<std::string>& args) { return RunVmtool(args, dir.path()); }

  // A level with one placed mesh carrying the given sound names under "Sample"
  // (and one under "A16", which carries none).
  std::string Level(const std::string& name, const std::vector<std::string>& sounds) {
    ::Level level;
    auto mesh = std::make_unique<Mesh>("m");
    mesh->values = std::make_unique<Value>(ValueKind::Group, "");
    for (const std::string& s : sounds) mesh->values->append(std::make_unique<Value>(ValueKind::String, "Sample")).text = s;
    // A string value under another name than "Sample". The listing test checks that its text never
    // turns up among the sound names.
    mesh->values->append(std::make_unique<Value>(ValueKind::String, "A16")).text = "Not A Sound";
    auto instance = std::make_unique<Instance>();
    instance->name = "m-00";
    // The instance keeps a plain pointer, so it is taken before the mesh's unique_ptr is moved
    // into the level. The move hands over ownership but leaves the Mesh where it is, and the
    // pointer stays good.
    instance->mesh = mesh.get();
    level.instances.push_back(std::move(instance));
    level.meshes.push_back(std::move(mesh));
    ::testing::internal::CaptureStdout();
    // Standard output is captured around the write and thrown away. The check is an EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(WriteLevel(level, file(name), SilentMessages()));
    ::testing::internal::GetCapturedStdout();
    return file(name);
  }

  // Joins the catalogue's pieces into one text, to be compared with the end of the program's
  // output.
  static std::string Listing(const SoundNameCatalogue& catalogue) {
    std::string text;
    for (const auto& piece : catalogue.listing()) text += piece;
    return text;
  }
};

}  // namespace

TEST_F(SoundVerbs, SoundNamesAloneListsTheBuiltInNames) {
  RunResult r = Vm({"sound", "names"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The heading is 17 characters long (a line end, 15 characters of text, a line end), so the 18th
  // is the first digit of the first entry, which the next check expects at offset 17.
  EXPECT_EQ(r.out.substr(0, 18), "\n54 sound names:\n2");
  EXPECT_EQ(r.out.find("2f3d7ff2      \"BIRD 01\"\n"), 17u);
  EXPECT_NE(r.out.find("\n58382169      \"OPTIONS - MAIN LOOP\"\n"), std::string::npos);
  const std::string last = "fb3314da      \"Water\"\n";
  EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
  // The heading's number is not the number of entry lines: two line ends belong to the heading and
  // 24 to the entries.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2 + 24);
  EXPECT_EQ(r.err, "");
}

TEST_F(SoundVerbs, SoundNamesAddsTheLevelsInOrderAndListsLast) {
  const std::string one = Level("one.grf", {"Door 2", "Creak"});
  // "CREAK" repeats a name of the first level and "water" a built-in one, both in another letter
  // case. The later spelling is the one expected in the listing.
  const std::string two = Level("two.grf", {"CREAK", "water"});
  RunResult r = Vm({"sound", "names", one, two});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  SoundNameCatalogue expected;
  expected.addBuiltIns();
  // The names go in by the order of the levels on the command line, since a later spelling
  // replaces an earlier one. The literal checks further down pin the contents apart from the
  // catalogue's own code.
  for (const char* name : {"Door 2", "Creak", "CREAK", "water"}) expected.add(name);
  const std::string listing = Listing(expected);
  // Keeps the unsigned subtraction below from wrapping round when the output is shorter than the
  // listing.
  ASSERT_GT(r.out.size(), listing.size());
  EXPECT_EQ(r.out.substr(r.out.size() - listing.size()), listing);
  const std::string before = r.out.substr(0, r.out.size() - listing.size());
  EXPECT_LT(before.find("Loading: '" + one + "'"), before.find("Loading: '" + two + "'"));
  // The heading must not appear before the final listing, so the names are listed once, after both
  // levels are read.
  EXPECT_EQ(before.find("sound names"), std::string::npos);
  EXPECT_NE(listing.find("\"CREAK\""), std::string::npos);
  EXPECT_NE(listing.find("\"water\""), std::string::npos);
  EXPECT_EQ(listing.find("Not A Sound"), std::string::npos);
  EXPECT_NE(listing.find("\n65 sound names:\n"), std::string::npos);
}

TEST_F(SoundVerbs, AnUnreadableLevelFailsNamingIt) {
  testsupport::WriteText(file("bad.grf"), "nonsense");
  // One file exists but holds no level, the other does not exist; both must give the same message
  // start and no listing, not even of the built-in names.
  for (const auto& args : std::vector<std::vector<std::string>>{{"sound", "names", file("bad.grf")},
                                                                 {"sound", "names", file("missing.grf")}}) {
    RunResult r = Vm(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("vmtool: cannot read level " + args.back()), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("sound names:"), std::string::npos);
  }
}

TEST_F(SoundVerbs, BankListNamesShowsTheNameTheCatalogueKnows) {
  TestBank bank;
  // One block for each case: "bird 03" and "water" are built-in names, "creak" is known only
  // through the level, and "Unknown Sound" is known to neither. The lower-case spellings show that
  // the catalogue's spelling is printed, not the one the id was made from.
  for (const char* name : {"bird 03", "Unknown Sound", "creak", "water"}) {
    TestBlock b;
    b.id = SoundNameId(name);
    b.data = SampleBytes(8);
    bank.blocks.push_back(b);
  }
  WriteBytes(file("b.zsb"), MakeBank(bank));
  const std::string level = Level("l.grf", {"Creak"});
  RunResult plain = Vm({"bank", "list", "b.zsb"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  RunResult r = Vm({"bank", "list", "b.zsb", "--names", level});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines;
  // Cuts the plain listing into lines without their line ends. The loop steps past each line end,
  // so it relies on the listing ending with one.
  for (size_t at = 0; at < plain.out.size();) {
    size_t end = plain.out.find('\n', at);
    lines.push_back(plain.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u);
  const std::string expected =
      lines[0] + " BIRD 03\n" + lines[1] + "\n" + lines[2] + " Creak\n" + lines[3] + " Water\n";
  // Only the end is compared, because the level's loading message comes first.
  EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected);
  EXPECT_NE(r.out.find("Loading: '" + level + "'"), std::string::npos);
  // Without a level, the built-in names alone.
  r = Vm({"bank", "list", "--names", "b.zsb"});
  EXPECT_EQ(r.out, lines[0] + " BIRD 03\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + " Water\n");
  // Levels belong to --names.
  r = Vm({"bank", "list", "b.zsb", level});
  // A wrong command line ends with 2, a file that cannot be read with 1.
  EXPECT_EQ(r.exitCode, 2);
  r = Vm({"bank", "list", "b.zsb", "--names", file("missing.grf")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("missing.grf"), std::string::npos);
}

namespace {

// bank play heard through SDL's disk driver, with the preview's private
// folder made in a folder of the test's own.
class BankPlay : public SoundVerbs {
 protected:
  void SetUp() override { ASSERT_EQ(::mkdir(file("tmp").c_str(), 0755), 0); }
  std::vector<uint8_t> Captured() const { return ReadBytes(file("device.raw")); }
  // The -A option also lists names that begin with a dot, so empty output means that nothing at
  // all is left.
  bool TmpIsEmpty() const { return testsupport::Run({"/bin/ls", "-A", file("tmp")}).out.empty(); }

  // These are members so that the variables are set for the whole test and inherited by each
  // vmtool it starts. The base class is built before them, so file() can already be used here.
  ScopedEnv driver{"SDL_AUDIODRIVER", "disk"};
  ScopedEnv output{"SDL_DISKAUDIOFILE", file("device.raw")};
  ScopedEnv tmp{"TMPDIR", file("tmp")};
};

// Values run from 2000 to 13999 (sample 0 is 2000, sample 1 is 2091, sample 132 is 2012), so no
// sample can be mistaken for silence. Each takes two bytes.
std::vector<uint8_t> Tone16(size_t samples) {
  std::vector<uint8_t> pcm;
  for (size_t i = 0; i < samples; ++i) AppendU16(pcm, uint16_t(int16_t(2000 + (i * 91) % 12000)));
  return pcm;
}

}  // namespace

TEST_F(BankPlay, PcmPlaysExactlyAndTheCommandWaitsForTheEnd) {
  const std::vector<uint8_t> samples = Tone16(5513);  // half a second at 11025 Hz
  WriteBytes(file("t.wav"), PcmWave(16, 1, 11025, samples));
  ASSERT_EQ(Vm({"bank", "create", "b.zsb"}).exitCode, 0);
  ASSERT_EQ(Vm({"bank", "add", "b.zsb", "t.wav", "Tone 1"}).exitCode, 0);
  const auto started = std::chrono::steady_clock::now();
  RunResult r = Vm({"bank", "play", "TONE 1", "b.zsb"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Loaded ZSB \"b.zsb\"\n");
  // The sound lasts 5513 / 11025, about 0.5 s; a command that returned without waiting for its end
  // would fall below this slightly lower bound.
  EXPECT_GE(seconds, 0.45);
  EXPECT_TRUE(PlayedBetweenSilence(Captured(), samples, 0));
  EXPECT_TRUE(TmpIsEmpty());  // the private folder went at exit
}

TEST_F(BankPlay, AdpcmPlaysWhatBankExportDecodeWrites) {
  // No time is measured here, so the disk driver need not write at playing speed.
  ScopedEnv fast("SDL_DISKAUDIODELAY", "1");
  WriteBytes(file("t.wav"), PcmWave(16, 2, 22050, Tone16(9000)));
  ASSERT_EQ(Vm({"bank", "create", "b.zsb"}).exitCode, 0);
  ASSERT_EQ(Vm({"bank", "add", "-c", "b.zsb", "t.wav", "Engine"}).exitCode, 0);
  // ADPCM loses detail, so the played sound is compared with this decoded export and not with
  // t.wav.
  ASSERT_EQ(Vm({"bank", "export", "b.zsb", "engine", "decoded.wav", "--decode"}).exitCode, 0);
  // The first bank holds no such sound, the second is damaged and skipped.
  WriteBytes(file("other.zsb"), EmptyBank());
  std::vector<uint8_t> damaged = ReadBytes(file("b.zsb"));
  damaged.resize(300);
  WriteBytes(file("damaged.zsb"), damaged);
  // The bank that can be played comes last, so the sound is reached only if the search goes on
  // past the other two.
  RunResult r = Vm({"bank", "play", "Engine", "other.zsb", "damaged.zsb", "b.zsb"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Loaded ZSB \"damaged.zsb\"\nDamaged ZSB \"damaged.zsb\": "), std::string::npos) << r.out;
  const std::vector<uint8_t> decoded = WaveData(ReadBytes(file("decoded.wav")));
  ASSERT_EQ(decoded.size(), 18000u);  // 4500 stereo frames
  EXPECT_TRUE(PlayedBetweenSilence(Captured(), decoded, 0));
  EXPECT_TRUE(TmpIsEmpty());
}

TEST_F(BankPlay, NoBankHoldingTheNameOrNoDeviceExits1) {
  WriteBytes(file("t.wav"), PcmWave(8, 1, 8000, SampleBytes(800)));
  ASSERT_EQ(Vm({"bank", "create", "b.zsb"}).exitCode, 0);
  ASSERT_EQ(Vm({"bank", "add", "b.zsb", "t.wav", "Bell"}).exitCode, 0);
  RunResult r = Vm({"bank", "play", "Gong", "b.zsb", "missing.zsb"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Loaded ZSB \"b.zsb\"\nCould not find ZSB \"missing.zsb\"\n");
  EXPECT_NE(r.err.find("vmtool: no loaded bank holds the sound \"Gong\" (" + Hex(SoundNameId("gong")) + ")"),
            std::string::npos)
      << r.err;
  // A name typed in UTF-8 is looked for in Windows-1252 and shown as typed.
  r = Vm({"bank", "play", "Gl\xc3\xbc" "ck", "b.zsb"});
  EXPECT_EQ(r.exitCode, 1);
  // The literals are split before "ck" because c is a hexadecimal digit and would be read as part
  // of the escape. The message keeps the two UTF-8 bytes, while the id is made from the single
  // byte fc.
  EXPECT_NE(r.err.find("vmtool: no loaded bank holds the sound \"Gl\xc3\xbc" "ck\" (" +
                       Hex(SoundNameId("gl\xfc" "ck")) + ")"),
            std::string::npos)
      << r.err;
  {
    // The bank loads and holds the name, so opening the device is the only step left to fail.
    ScopedEnv none("SDL_AUDIODRIVER", "no-such-driver");
    r = Vm({"bank", "play", "bell", "b.zsb"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("vmtool: cannot play \"bell\": no audio device can be opened"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(TmpIsEmpty());
  EXPECT_EQ(Vm({"bank", "play", "bell"}).exitCode, 2);
}

// A folder given as a bank is named as a folder ("Is a directory"), as the
// file system says, and skipped like a bank that cannot be opened.
TEST_F(BankPlay, AFolderGivenAsABankIsSaidToBeAFolder) {
  WriteBytes(file("t.wav"), PcmWave(8, 1, 8000, SampleBytes(800)));
  ASSERT_EQ(Vm({"bank", "create", "b.zsb"}).exitCode, 0);
  ASSERT_EQ(Vm({"bank", "add", "b.zsb", "t.wav", "Bell"}).exitCode, 0);
  const auto before = testsupport::FolderFiles(dir.path());
  RunResult r = Vm({"bank", "play", "Water", "."});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "Could not find ZSB \".\"\n");
  EXPECT_EQ(r.err, "vmtool: .: cannot open the sound bank: Is a directory; skipped\n"
                   "vmtool: no loaded bank holds the sound \"Water\" (" + Hex(SoundNameId("water")) + ")\n");
  // The other banks are still loaded and played.
  r = Vm({"bank", "play", "Bell", "tmp", "missing.zsb", "b.zsb"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Could not find ZSB \"tmp\"\nCould not find ZSB \"missing.zsb\"\nLoaded ZSB \"b.zsb\"\n");
  EXPECT_NE(r.err.find("vmtool: tmp: cannot open the sound bank: Is a directory; skipped\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("vmtool: missing.zsb: cannot open the sound bank: No such file or directory; skipped\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(TmpIsEmpty());
  auto after = testsupport::FolderFiles(dir.path());
  // The disk driver's recording is the one new file allowed; everything else must be as it was
  // before the two runs.
  after.erase("device.raw");
  EXPECT_EQ(after, before);
}

TEST_F(BankPlay, APreviewThatCannotBeWrittenPlaysNothingAndExits1) {
  WriteBytes(file("t.wav"), PcmWave(8, 1, 8000, SampleBytes(800)));
  ASSERT_EQ(Vm({"bank", "create", "b.zsb"}).exitCode, 0);
  ASSERT_EQ(Vm({"bank", "add", "b.zsb", "t.wav", "Bell"}).exitCode, 0);
  ASSERT_EQ(::mkdir(file("work").c_str(), 0755), 0);
  // The link's target does not exist, so a write through the link would create "victim" and be
  // noticed.
  ASSERT_EQ(::symlink(file("victim").c_str(), file("work/vmedit877712.wav").c_str()), 0);
  ScopedEnv noFolder("TMPDIR", file("missing"));
  // Runs in "work", where the link lies, and not in the test's folder as Vm does; hence the bank's
  // full path.
  RunResult r = RunVmtool({"bank", "play", "Bell", file("b.zsb")}, file("work"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\nFailure opening file!"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("vmtool: cannot write the preview of \"Bell\""), std::string::npos) << r.err;
  struct stat st;
  EXPECT_NE(::lstat(file("victim").c_str(), &st), 0);  // the link was not followed
  // lstat looks at the link itself; stat would follow it to the absent target and fail.
  EXPECT_EQ(::lstat(file("work/vmedit877712.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(::stat(file("device.raw").c_str(), &st), 0);  // no device was opened
}

TEST_F(BankPlay, InterruptedWhilePlayingItLeavesNoPreviewBehind) {
  WriteBytes(file("t.wav"), PcmWave(8, 1, 8000, SampleBytes(80000)));  // 10 s
  ASSERT_EQ(Vm({"bank", "create", "b.zsb"}).exitCode, 0);
  ASSERT_EQ(Vm({"bank", "add", "b.zsb", "t.wav", "Long"}).exitCode, 0);
  const std::string vmtool = testsupport::VmtoolPath();
  const std::string bank = file("b.zsb");
  // The test starts the program itself because it has to send a signal while the program is still
  // running.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl(vmtool.c_str(), vmtool.c_str(), "bank", "play", "long", bank.c_str(), (char*)nullptr);
    ::_exit(127);
  }
  // Playing once the preview is in the private folder.
  bool started = false;
  // Looks every 20 ms, for about 4 s at least, which together with the pause below stays well
  // inside the 10 s of sound.
  for (int i = 0; i < 200 && !started; ++i) {
    ::usleep(20000);
    started = !TmpIsEmpty();
  }
  ::usleep(300000);
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(started);
  // The program must end by the signal itself, not by an exit code, so that its caller can tell it
  // was interrupted.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(TmpIsEmpty());
}
