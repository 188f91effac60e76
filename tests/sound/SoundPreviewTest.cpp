// Loaded banks and sound previews, played through a stand-in player that
// records what it was given.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Status.h"
#include "core/SoundPlayer.h"
#include "sound/Adpcm.h"
#include "sound/SoundId.h"
#include "sound/SoundPreview.h"
#include "sound/Wave.h"
#include "tests/sound/SoundBankTestFiles.h"

using namespace banktest;
using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::ScopedEnv;
using testsupport::WriteBytes;
using testsupport::WriteText;

namespace {

// What the stand-in saw, in order: "stop", or "play" with the file's bytes at
// that moment (as the platform's player reads the file when asked to play).
struct PlayerLog {
  std::vector<std::string> events;
  // The paths in the order of the plays, parallel to `received`. A play refused for want of a
  // device adds to neither.
  std::vector<std::string> paths;
  std::vector<std::vector<uint8_t>> received;
  bool noDevice = false;
};

// Writes into a log owned by the test, since the player itself is handed over to the preview. The
// log must outlive the player.
class StandInPlayer : public SoundPlayer {
 public:
  explicit StandInPlayer(PlayerLog& log) : log_(log) {}
  void stop() override { log_.events.push_back("stop"); }
  Status play(const std::string& path) override {
    // Refused before anything is logged, so a missing device leaves no "play" event.
    if (log_.noDevice) return Refuse("", "no audio device can be opened: stand-in without one");
    log_.events.push_back("play");
    log_.paths.push_back(path);
    // The bytes are taken now because the preview writes its next sound to the same path.
    log_.received.push_back(ReadBytes(path));
    return Status();
  }
  void wait() override { log_.events.push_back("wait"); }

 private:
  PlayerLog& log_;
};

// Works in another folder for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& path) {
    char buffer[4096];
    // Should the current folder be unknown, the root folder is what the destructor goes back to.
    old_ = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
    EXPECT_EQ(::chdir(path.c_str()), 0);
  }
  ~ScopedCwd() { EXPECT_EQ(::chdir(old_.c_str()), 0); }

 private:
  std::string old_;
};

// The permission bits of the path itself, a link not being followed. A path that cannot be
// examined gives 0, which matches none of the modes the tests expect.
unsigned Mode(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return unsigned(st.st_mode & 07777);
}

bool IsLink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Names in the folder, hidden ones included, so that a leftover under any name shows up.
std::vector<std::string> Entries(const std::string& folder) {
  testsupport::RunResult r = testsupport::Run({"/bin/ls", "-A", folder});
  std::vector<std::string> names;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    names.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// An 8-bit mono block at 11025 Hz. Its preview should equal PcmWave(8, 1, 11025, ...) over the
// same SampleBytes, which is how the tests below recognise the block that was played.
TestBlock Pcm8(const std::string& name, uint32_t seed, size_t n = 300) {
  TestBlock b;
  b.id = SoundNameId(name);
  b.data = SampleBytes(n, seed);
  b.bits = 8;
  b.sampleRate = 11025;
  return b;
}

// A 16-bit mono block compressed to the banks' IMA ADPCM.
TestBlock Adpcm(const std::string& name) {
  std::vector<uint8_t> pcm;
  // A sawtooth climbing by 37 from -10000: sample 540 is 9980, and sample 541 drops back to -9983.
  for (int i = 0; i < 5000; ++i) AppendU16(pcm, uint16_t(int16_t((i * 37) % 20000 - 10000)));
  SoundBlock block;
  block.bitsPerSample = 16;
  block.channels = 1;
  block.sampleRate = 22050;
  block.dataSize = uint32_t(pcm.size());
  block.sourceSize = block.dataSize;
  block.blockAlign = 2;
  std::vector<uint8_t> code;
  EXPECT_TRUE(AdpcmEncode(block, pcm, code));
  TestBlock b;
  b.id = SoundNameId(name);
  b.data = code;
  // Bit depth and block alignment are read back from `block` after encoding, so the bank states
  // whatever the encoder left there.
  b.bits = block.bitsPerSample;
  b.channels = 1;
  b.sampleRate = 22050;
  b.compression = 1;
  b.blockAlign = block.blockAlign;
  return b;
}

// Each test gets an empty "tmp" folder, which TMPDIR names, and an empty "work" folder to use as
// the current one. All previews of a test share one recorder and one player log.
class Preview : public testsupport::FileTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(file("tmp").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(file("work").c_str(), 0755), 0);
  }
  std::string Bank(const std::string& name, const std::vector<TestBlock>& blocks) {
    TestBank bank;
    bank.blocks = blocks;
    WriteBytes(file(name), MakeBank(bank));
    return file(name);
  }
  std::unique_ptr<SoundPreview> NewPreview() {
    return std::make_unique<SoundPreview>(said, std::make_unique<StandInPlayer>(log));
  }
  // Loads, then forgets what the open operation said ("Loaded ZSB ...").
  void Load(SoundPreview& preview, const std::vector<std::string>& banks) {
    for (const auto& b : banks) EXPECT_TRUE(preview.loadBank(b)) << b;
    // Dropping the opening messages lets a later Said() return only what playing produced.
    said.Clear();
  }
  // What the previews said on their output channel since the last call; the
  // trace channel is to stay empty, and so is standard output (checked by
  // the callers that capture it).
  std::string Said() {
    EXPECT_EQ(said.Text(MessageChannel::kTrace), "");
    const std::string text = said.Text(MessageChannel::kOutput);
    said.Clear();
    return text;
  }

  MessageRecorder said;
  PlayerLog log;
  // Set while the fixture is constructed, before SetUp makes the folder. That order does no harm
  // because previews are created only in the test bodies.
  ScopedEnv tmpdir{"TMPDIR", file("tmp")};
};

}  // namespace

TEST_F(Preview, TheBankLoadedFirstWinsWhateverTheNameCase) {
  // "other" comes first so that the search has to go beyond a bank's first block.
  const std::string a = Bank("a.zsb", {Pcm8("other", 9), Pcm8("Door 1", 1)});
  const std::string b = Bank("b.zsb", {Pcm8("DOOR 1", 2, 500)});
  for (bool aFirst : {true, false}) {
    auto preview = NewPreview();
    // Both loading orders are tried. The two blocks differ in length and seed (300 bytes from seed
    // 1, 500 from seed 2), so the received file shows which bank was used.
    Load(*preview, aFirst ? std::vector<std::string>{a, b} : std::vector<std::string>{b, a});
    for (const char* name : {"Door 1", "door 1", "DOOR 1"}) {
      // Emptied for each spelling, so that entry 0 is the play just made.
      log.received.clear();
      EXPECT_EQ(preview->play(name), kSoundPlayed) << name;
      ASSERT_EQ(log.received.size(), 1u);
      EXPECT_EQ(log.received[0], PcmWave(8, 1, 11025, SampleBytes(aFirst ? 300 : 500, aFirst ? 1 : 2))) << name;
    }
  }
}

TEST_F(Preview, AnAdpcmBlockIsDecodedAsBankExportDecodeWritesIt) {
  const std::string bank = Bank("a.zsb", {Pcm8("x", 1), Adpcm("Engine Loop")});
  // The command-line tool's decoded export serves as the reference, and the preview must match it
  // byte for byte, header included.
  testsupport::RunResult r =
      testsupport::RunVmtool({"bank", "export", bank, "engine loop", file("exported.wav"), "--decode"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto preview = NewPreview();
  Load(*preview, {bank});
  bool playing = false;
  EXPECT_EQ(preview->play("ENGINE LOOP", &playing), kSoundDecodedPlayed);
  EXPECT_TRUE(playing);
  ASSERT_EQ(log.received.size(), 1u);
  const std::vector<uint8_t> exported = ReadBytes(file("exported.wav"));
  EXPECT_EQ(log.received[0], exported);
  EXPECT_EQ(WaveData(exported).size(), 10000u);  // 5000 samples decoded to 16-bit PCM
}

TEST_F(Preview, NoLoadedBankHoldingTheNameReturns1AndTouchesNothing) {
  auto preview = NewPreview();
  // The first play is asked with no bank loaded at all, the second with a bank that lacks the
  // name.
  EXPECT_EQ(preview->play("anything"), kSoundNotFound);
  Load(*preview, {Bank("a.zsb", {Pcm8("one", 1)})});
  EXPECT_EQ(preview->play("two"), kSoundNotFound);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(preview->previewPath(), "");
  // The private folder is not made until there is a sound to write, so a failed search leaves
  // nothing behind.
  EXPECT_TRUE(Entries(file("tmp")).empty());
}

TEST_F(Preview, PrivateFolderAndFileOnlyTheUserMayReachRemovedAtTheEnd) {
  auto preview = NewPreview();
  Load(*preview, {Bank("a.zsb", {Pcm8("one", 1), Pcm8("two", 2)})});
  EXPECT_EQ(preview->play("one"), kSoundPlayed);
  const std::string path = preview->previewPath();
  const std::string folder = path.substr(0, path.rfind('/'));
  // Only the start of the folder's name is compared, since the rest is chosen when the folder is
  // made.
  EXPECT_EQ(folder.substr(0, file("tmp/vmedit-").size()), file("tmp/vmedit-"));
  EXPECT_EQ(path.substr(folder.size()), "/vmedit877712.wav");
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(Mode(path), 0600u);
  // Reused for the next preview, the player stopped before the file is rewritten.
  EXPECT_EQ(preview->play("two"), kSoundPlayed);
  EXPECT_EQ(preview->previewPath(), path);
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"stop", "play", "stop", "play"}));
  // Both sounds have the same length, so only the contents can prove that the file was rewritten.
  EXPECT_EQ(log.received[1], PcmWave(8, 1, 11025, SampleBytes(300, 2)));
  EXPECT_EQ(Entries(folder), (std::vector<std::string>{"vmedit877712.wav"}));
  // Destroying the preview removes its file and then leaves no folder either; `path` names nothing
  // from here on.
  preview.reset();
  EXPECT_TRUE(Entries(file("tmp")).empty());
}

TEST_F(Preview, PlantedLinksAtThePredictablePathsAreNeverFollowed) {
  WriteText(file("victim"), "precious");
  // A link waits under the fixed file name in both places a preview might use, the temporary
  // folder and the current one. Writing through either would change "victim".
  ASSERT_EQ(::symlink(file("victim").c_str(), file("tmp/vmedit877712.wav").c_str()), 0);
  ASSERT_EQ(::symlink(file("victim").c_str(), file("work/vmedit877712.wav").c_str()), 0);
  ScopedCwd cwd(file("work"));
  {
    // The inner block ends the preview before the checks, so they cover its removal of files as
    // well as its writing.
    auto preview = NewPreview();
    Load(*preview, {Bank("a.zsb", {Pcm8("one", 1)})});
    EXPECT_EQ(preview->play("one"), kSoundPlayed);
    ASSERT_EQ(log.received.size(), 1u);
    EXPECT_NE(preview->previewPath(), file("tmp/vmedit877712.wav"));
  }
  EXPECT_EQ(ReadText(file("victim")), "precious");
  // The links themselves must survive too, neither replaced by a file nor removed with the
  // preview.
  EXPECT_TRUE(IsLink(file("tmp/vmedit877712.wav")));
  EXPECT_TRUE(IsLink(file("work/vmedit877712.wav")));
}

TEST_F(Preview, WithoutAPrivateFolderANewFileInTheCurrentFolderServes) {
  // TMPDIR now names a folder that does not exist, so no private folder can be made inside it.
  ScopedEnv noFolder("TMPDIR", file("missing"));
  ScopedCwd cwd(file("work"));
  {
    auto preview = NewPreview();
    Load(*preview, {Bank("a.zsb", {Pcm8("one", 1)})});
    EXPECT_EQ(preview->play("one"), kSoundPlayed);
    // This path is relative, so the current folder must not change while the preview lives. `cwd`
    // is declared outside the block for that reason and goes last.
    EXPECT_EQ(preview->previewPath(), "vmedit877712.wav");
    EXPECT_EQ(Mode(file("work/vmedit877712.wav")), 0600u);
    ASSERT_EQ(log.received.size(), 1u);
    EXPECT_EQ(log.received[0], PcmWave(8, 1, 11025, SampleBytes(300, 1)));
    EXPECT_EQ(preview->play("one"), kSoundPlayed);  // the file it made itself is reused
    EXPECT_EQ(log.received.size(), 2u);
  }
  EXPECT_TRUE(Entries(file("work")).empty());
}

TEST_F(Preview, WithoutAPrivateFolderAnExistingFileOrLinkMeansNothingPlays) {
  ScopedEnv noFolder("TMPDIR", file("missing"));
  ScopedCwd cwd(file("work"));
  WriteText(file("victim"), "precious");
  for (bool link : {true, false}) {
    // Clears what the previous round left. In the first round there is nothing to remove, and the
    // result is ignored. For a link this removes the link and not "victim".
    std::remove(file("work/vmedit877712.wav").c_str());
    if (link)
      ASSERT_EQ(::symlink(file("victim").c_str(), file("work/vmedit877712.wav").c_str()), 0);
    else
      WriteText(file("work/vmedit877712.wav"), "someone's");
    auto preview = NewPreview();
    Load(*preview, {Bank("a.zsb", {Pcm8("one", 1)})});
    ::testing::internal::CaptureStdout();
    Status why;
    // A file the preview did not create is not its own to overwrite, so the sound is found but
    // nothing is written or played.
    EXPECT_EQ(preview->play("one", nullptr, &why), kSoundPreviewNotWritten);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Said(), "\nFailure opening file!");
    EXPECT_NE(why.message().find("vmedit877712.wav"), std::string::npos);
    EXPECT_TRUE(log.received.empty());
    EXPECT_EQ(ReadText(file("victim")), "precious");
    if (link) EXPECT_TRUE(IsLink(file("work/vmedit877712.wav")));
    else EXPECT_EQ(ReadText(file("work/vmedit877712.wav")), "someone's");
  }
}

TEST_F(Preview, APreviewThatCannotBeWrittenPlaysNothingAndReturns3) {
  const std::string bank = Bank("a.zsb", {Pcm8("one", 1, 4000)});
  auto preview = NewPreview();
  Load(*preview, {bank});
  // The bank loses its sample data after it was loaded.
  ASSERT_EQ(::truncate(bank.c_str(), 200), 0);
  Status why;
  EXPECT_EQ(preview->play("one", nullptr, &why), kSoundPreviewNotWritten);
  EXPECT_TRUE(log.received.empty());
  EXPECT_NE(why.message(), "");
}

TEST_F(Preview, NoAudioDeviceStillReportsTheSoundFoundButNotPlaying) {
  log.noDevice = true;
  auto preview = NewPreview();
  Load(*preview, {Bank("a.zsb", {Adpcm("one")})});
  // Starts as true, so the check below proves that play() sets it to false.
  bool playing = true;
  Status why;
  // The result tells that the sound was found and decoded; whether it is heard is reported only
  // through `playing`, and the reason through `why`.
  EXPECT_EQ(preview->play("one", &playing, &why), kSoundDecodedPlayed);
  EXPECT_FALSE(playing);
  EXPECT_NE(why.message().find("no audio device"), std::string::npos);
}

TEST_F(Preview, BanksThatFailToOpenAreSkippedWithTheOpenMessage) {
  const std::string good = Bank("good.zsb", {Pcm8("one", 1)});
  std::vector<uint8_t> damaged = MakeBank(TestBank{});
  TestBank one;
  one.blocks = {Pcm8("one", 2)};
  damaged = MakeBank(one);
  // The whole image has 80 + 336 = 416 bytes, so the cut falls inside the block's own header.
  damaged.resize(100);  // the block runs past the end
  WriteBytes(file("damaged.zsb"), damaged);
  std::vector<uint8_t> wrong = MakeBank(one);
  // The version is stored low byte first: 336 is 0x0150, and this makes it 0x0101, or 257.
  wrong[0] = 1;
  WriteBytes(file("wrong.zsb"), wrong);
  auto preview = NewPreview();
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(preview->loadBank(file("damaged.zsb")));
  EXPECT_FALSE(preview->loadBank(file("wrong.zsb")));
  EXPECT_FALSE(preview->loadBank(file("missing.zsb")));
  EXPECT_TRUE(preview->loadBank(good));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  const std::string out = Said();
  // "Loaded ZSB" is said before the contents are checked, so a rejected bank has that line as
  // well, followed by the reason.
  EXPECT_NE(out.find("Loaded ZSB \"" + file("damaged.zsb") + "\"\nDamaged ZSB \"" + file("damaged.zsb") + "\": "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Loaded ZSB \"" + file("wrong.zsb") + "\"\nIncorrect ZSB version number.\n"), std::string::npos);
  EXPECT_NE(out.find("Could not find ZSB \"" + file("missing.zsb") + "\"\n"), std::string::npos);
  ASSERT_EQ(preview->banks().size(), 1u);
  EXPECT_EQ(preview->play("one"), kSoundPlayed);
  // The damaged and wrong banks hold "one" with seed 2. Receiving seed 1 proves that neither of
  // them took part in the search.
  EXPECT_EQ(log.received.at(0), PcmWave(8, 1, 11025, SampleBytes(300, 1)));
  preview->releaseAll();
  EXPECT_TRUE(preview->banks().empty());
  EXPECT_EQ(preview->play("one"), kSoundNotFound);
}

TEST_F(Preview, StandardBanksLoadFromTheTwoFoldersInOrder) {
  ASSERT_EQ(::mkdir(file("first").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(file("second").c_str(), 0755), 0);
  // The first four are the banks expected, in loading order. The last two are the same names in
  // the other folder, which must not be picked up.
  const char* names[] = {"first/Menu.zsb", "first/Ambient.zsb", "first/Effects.zsb", "second/Stream.zsb",
                         "second/Menu.zsb", "first/Stream.zsb"};
  // Each block is named after its own path, so its identifier tells which file was loaded.
  for (uint32_t i = 0; i < 6; ++i) Bank(names[i], {Pcm8(names[i], i + 1)});
  auto preview = NewPreview();
  ::testing::internal::CaptureStdout();
  preview->loadStandardBanks(file("first/"), file("second/"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  std::string out = Said();
  ASSERT_EQ(preview->banks().size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(preview->banks()[i].blocks.at(0)->id, SoundNameId(names[i]));
  EXPECT_EQ(out, "Loaded ZSB \"" + file("first/Menu.zsb") + "\"\nLoaded ZSB \"" + file("first/Ambient.zsb") +
                     "\"\nLoaded ZSB \"" + file("first/Effects.zsb") + "\"\nLoaded ZSB \"" +
                     file("second/Stream.zsb") + "\"\n");
  // Without the trailing separator the paths run on and nothing opens.
  auto other = NewPreview();
  ::testing::internal::CaptureStdout();
  other->loadStandardBanks(file("first"), file("second"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  out = Said();
  EXPECT_TRUE(other->banks().empty());
  // Folder and file name are joined as they stand, so "first" and "Menu.zsb" become
  // "firstMenu.zsb".
  EXPECT_NE(out.find("Could not find ZSB \"" + file("firstMenu.zsb") + "\"\n"), std::string::npos);
  EXPECT_NE(out.find("Could not find ZSB \"" + file("secondStream.zsb") + "\"\n"), std::string::npos);
}
