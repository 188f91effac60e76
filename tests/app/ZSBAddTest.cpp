// ZSBAdd as a user runs it: the built program, its exact output, and the bank
// file's bytes afterwards.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "sound/SoundId.h"
#include "tests/sound/SoundBankTestFiles.h"

using namespace banktest;
using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::RunResult;
using testsupport::WriteBytes;

namespace {

// Compared as a whole with what the program prints, so each space and line break counts.
const char kUsage[] =
    "ZSBAdd v0.0\n"
    " Utility to add sound data to Veldmark audio (.zsb) files.\n"
    "\nCommand Line Usage:\n"
    " To Add/Replace wave:  ZSBAdd [-c] \"zsbfile.zsb\" \"wavefile.wav\" \"SOUND ID\"\n"
    " To Rename ZSB block:  ZSBAdd \"zsbfile.zsb\" blocknumber \"SOUND ID\"\n"
    "\nNotes:\n"
    " - Square brackets denote optional parameters.\n"
    " - If a parameter doesn't contain a space, the quotes are optional.\n"
    " - Wave file format must be Windows PCM, or 4-bit IMA/DVI ADPCM\n"
    "   Compressed (4:1) (not Microsoft ADPCM).\n"
    " - Block numbers start at zero (0).\n"
    " - [Experimental] For Add/Replace, can specify '-c' to compress 16 bit\n"
    "   wave files that are not already in ADPCM compressed format.\n"
    "\nPress any key to exit.\n";

const char kInvalid[] = "Invalid arguments.\n\nPress any key to exit.\n";

// Makes interleaved samples from -15000 to 14999. The subtraction wraps in size_t, and the cast to
// int16_t brings the value back: i = 0 gives -15000, i = 1 gives -14947.
std::vector<uint8_t> Pcm16(size_t frames, int channels) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < frames * size_t(channels); ++i) AppendU16(out, uint16_t(int16_t((i * 53) % 30000 - 15000)));
  return out;
}

// Builds blocks named "sound 0", "sound 1" and so on. Their sizes grow by one from 200 bytes, so
// data that ends up under the wrong block shows.
TestBank BankOf(size_t count) {
  TestBank bank;
  for (size_t i = 0; i < count; ++i) {
    TestBlock b;
    b.id = SoundNameId("sound " + std::to_string(i));
    b.data = SampleBytes(200 + i, uint32_t(i));
    bank.blocks.push_back(b);
  }
  return bank;
}

// Puts one wave of each kind in the test's folder and runs the built program there. The bank is
// not made in SetUp: a test that needs one calls PutBank first, and Bank() reads the file afresh
// at each call, so a copy taken earlier stays as the "before" state.
class ZSBAddRun : public testsupport::FileTest {
 protected:
  void SetUp() override {
    WriteBytes(file("w16.wav"), PcmWave(16, 2, 22050, Pcm16(3000, 2)));
    WriteBytes(file("w8.wav"), PcmWave(8, 1, 11025, SampleBytes(777)));
    WriteBytes(file("ima.wav"), AdpcmWave(1, 22050, 512, 1000, SampleBytes(1024)));
    // Starts as a PCM wave and has only its format tag changed. The tag is at byte 20, after 12
    // bytes of RIFF header and 8 of chunk header.
    std::vector<uint8_t> ms = PcmWave(4, 1, 22050, SampleBytes(64));
    ms[20] = 2;  // Microsoft ADPCM
    WriteBytes(file("ms.wav"), ms);
  }
  // Runs ZSBAdd in the test's folder; ZSBAdd never writes to standard error
  // and always ends with status 0.
  std::string Zsb(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {testsupport::ZsbAddPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = testsupport::Run(argv, std::string(), dir.path());
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    return r.out;
  }
  std::vector<uint8_t> Bank() const { return ReadBytes(file("b.zsb")); }
  void PutBank(const std::vector<uint8_t>& bytes) const { WriteBytes(file("b.zsb"), bytes); }
};

}  // namespace

TEST_F(ZSBAddRun, WrongArgumentCountsPrintTheUsage) {
  // All arguments count here, options too: none, one, two or five print the usage, even when the
  // five are all "-c".
  const std::vector<std::vector<std::string>> cases = {
      {}, {"b.zsb"}, {"b.zsb", "w16.wav"}, {"b.zsb", "w16.wav", "x", "y", "z"}, {"-c", "-c", "-c", "-c", "-c"}};
  for (const auto& args : cases) EXPECT_EQ(Zsb(args), kUsage) << args.size();
}

// With three or four arguments the usage check is passed, and what remains after the options must
// be exactly three. A lone "-" counts as an option, so "-" "b.zsb" "w16.wav" leaves only two.
TEST_F(ZSBAddRun, PositionalCountOtherThanThreeIsInvalidAndTouchesNothing) {
  PutBank(MakeBank(BankOf(2)));
  std::vector<uint8_t> before = Bank();
  const std::vector<std::vector<std::string>> cases = {
      {"-c", "b.zsb", "w16.wav"},          {"b.zsb", "w16.wav", "x", "y"}, {"-c", "-c", "b.zsb", "w16.wav"},
      {"-", "b.zsb", "w16.wav"},           {"b.zsb", "1", "x", "-c"} /* three positionals: fine */};
  // Stops before the last case, which is valid and changes the bank; it is checked on its own
  // below.
  for (size_t i = 0; i + 1 < cases.size(); ++i) {
    EXPECT_EQ(Zsb(cases[i]), kInvalid) << i;
    EXPECT_EQ(Bank(), before) << i;
  }
  EXPECT_EQ(Zsb(cases.back()), "Loaded ZSB \"b.zsb\"\nSet block 1 name to \"x\"\nSaved ZSB.\n");
}

TEST_F(ZSBAddRun, AMissingBankIsNotCreated) {
  EXPECT_EQ(Zsb({"none.zsb", "w16.wav", "x"}), "Could not find ZSB \"none.zsb\"\n");
  EXPECT_EQ(Zsb({"none.zsb", "0", "x"}), "Could not find ZSB \"none.zsb\"\n");
  // The failed runs must not leave a new file behind.
  EXPECT_EQ(::access(file("none.zsb").c_str(), F_OK), -1);
  ::mkdir(file("folder.zsb").c_str(), 0755);
  EXPECT_EQ(Zsb({"folder.zsb", "0", "x"}), "Could not find ZSB \"folder.zsb\"\n");
}

TEST_F(ZSBAddRun, AWrongVersionLeavesTheBankUnchanged) {
  TestBank layout = BankOf(2);
  // The version is looked at after the file is loaded, so "Loaded" is still printed before the
  // refusal, for adding and renaming alike.
  layout.version = 337;
  PutBank(MakeBank(layout));
  std::vector<uint8_t> before = Bank();
  for (auto args : std::vector<std::vector<std::string>>{{"b.zsb", "w16.wav", "x"}, {"b.zsb", "0", "x"}}) {
    EXPECT_EQ(Zsb(args), "Loaded ZSB \"b.zsb\"\nIncorrect ZSB version number.\n");
    EXPECT_EQ(Bank(), before);
  }
}

TEST_F(ZSBAddRun, ADamagedBankIsRefusedAndLeftUnchanged) {
  std::vector<uint8_t> bytes = MakeBank(BankOf(3));
  // Byte 20 is header word 5, the block count. Forty entries of 56 bytes after the 24-byte header
  // would need 2264 bytes, more than this file of three small blocks has.
  StoreU32(bytes.data() + 20, 40);  // a directory of 40 blocks
  PutBank(bytes);
  EXPECT_EQ(Zsb({"b.zsb", "w16.wav", "x"}),
            "Loaded ZSB \"b.zsb\"\nDamaged ZSB \"b.zsb\": the directory of 40 blocks runs past the end of the file.\n");
  EXPECT_EQ(Bank(), bytes);
  bytes = MakeBank(BankOf(3));
  // 24 bytes of header, 56 to step over block 0's entry, then 36 to the size field: byte 116.
  StoreU32(bytes.data() + 24 + 56 + 36, 100000);  // block 1's data size
  PutBank(bytes);
  EXPECT_EQ(Zsb({"-c", "b.zsb", "w16.wav", "x"}),
            "Loaded ZSB \"b.zsb\"\nDamaged ZSB \"b.zsb\": block 1's data runs past the end of the file.\n");
  EXPECT_EQ(Bank(), bytes);
}

TEST_F(ZSBAddRun, RenameChangesOnlyTheIdentifierOfThatBlock) {
  struct Case {
    std::string number;
    size_t block;
    std::string printed;
  };
  // The value counts, not the text: leading zeros are dropped in the printed number, a long run of
  // zeros does not overflow, and an empty text means block 0.
  const Case cases[] = {{"007", 7, "7"}, {"", 0, "0"}, {"3", 3, "3"}, {"0000000000000000001", 1, "1"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> before = MakeBank(BankOf(8));
    PutBank(before);
    EXPECT_EQ(Zsb({"b.zsb", c.number, "New Name\\X"}),
              "Loaded ZSB \"b.zsb\"\nSet block " + c.printed + " name to \"New Name\\X\"\nSaved ZSB.\n");
    std::vector<uint8_t> after = Bank();
    // The name was typed as "New Name\X", so the identifier ignores case and treats both slashes
    // alike.
    EXPECT_EQ(EntryAt(after, c.block).id, SoundNameId("new name/x"));
    // Puts the old identifier back at the start of the entry, byte 416 for block 7, so that
    // comparing the whole file finds a change anywhere else.
    StoreU32(after.data() + 24 + 56 * c.block, EntryAt(before, c.block).id);
    EXPECT_EQ(after, before) << "only the identifier changes";
  }
}

TEST_F(ZSBAddRun, RenameDoesNotCheckForAnExistingIdentifier) {
  PutBank(MakeBank(BankOf(3)));
  EXPECT_EQ(Zsb({"b.zsb", "2", "SOUND 0"}), "Loaded ZSB \"b.zsb\"\nSet block 2 name to \"SOUND 0\"\nSaved ZSB.\n");
  // "SOUND 0" gives the same identifier as "sound 0", so after the rename two blocks share it.
  EXPECT_EQ(EntryAt(Bank(), 2).id, EntryAt(Bank(), 0).id);
}

TEST_F(ZSBAddRun, BlockNumbersOutOfRangeLeaveTheBankUnchanged) {
  struct Case {
    size_t blocks;
    std::string number;
    std::string last;
  };
  // The last valid number is the block count less one, which makes it -1 for an empty bank.
  // 2147483647 is still read as a number; one more would be taken as a wave path.
  const Case cases[] = {{3, "3", "2"}, {3, "99", "2"}, {0, "0", "-1"}, {0, "", "-1"}, {1, "2147483647", "0"}};
  for (const Case& c : cases) {
    PutBank(MakeBank(BankOf(c.blocks)));
    std::vector<uint8_t> before = Bank();
    EXPECT_EQ(Zsb({"b.zsb", c.number, "x"}),
              "Loaded ZSB \"b.zsb\"\nInvalid block number. ZSB contains blocks numbered 0 to " + c.last + "\n");
    EXPECT_EQ(Bank(), before);
  }
}

TEST_F(ZSBAddRun, TextsThatAreNotBlockNumbersAreWavePaths) {
  PutBank(MakeBank(BankOf(2)));
  std::vector<uint8_t> before = Bank();
  // A block number is made of digits only and is at most 2147483647. No file has any of these
  // names, so the "not found" message shows that the text was taken as a path.
  for (std::string second : {"7a", "1.wav", "2147483648", "99999999999999999999", " 1", "+1"}) {
    EXPECT_EQ(Zsb({"b.zsb", second, "x"}), "Loaded ZSB \"b.zsb\"\nWave file \"" + second + "\" not found.\n");
    EXPECT_EQ(Bank(), before);
  }
}

TEST_F(ZSBAddRun, AddThenReplaceTheSameSound) {
  PutBank(MakeBank(BankOf(2)));
  EXPECT_EQ(Zsb({"b.zsb", "w8.wav", "Bird 01"}),
            "Loaded ZSB \"b.zsb\"\nAdded sound \"Bird 01\" from \"w8.wav\"\nSaved ZSB.\n");
  std::vector<uint8_t> after = Bank();
  // Word 5 is the block count. It goes from 2 to 3 with the add and must stay 3 after the replace.
  EXPECT_EQ(HeaderWord(after, 5), 3u);
  EXPECT_EQ(EntryAt(after, 2).id, SoundNameId("Bird 01"));
  EXPECT_EQ(BlockData(after, 2), WaveData(ReadBytes(file("w8.wav"))));
  // The name differs only in case, so it finds the same block. The new data is far longer than the
  // old 777 bytes, so the block has to grow in place.
  EXPECT_EQ(Zsb({"b.zsb", "w16.wav", "BIRD 01"}),
            "Loaded ZSB \"b.zsb\"\nReplaced sound \"BIRD 01\" with \"w16.wav\"\nSaved ZSB.\n");
  after = Bank();
  EXPECT_EQ(HeaderWord(after, 5), 3u);
  EXPECT_EQ(BlockData(after, 2), WaveData(ReadBytes(file("w16.wav"))));
}

TEST_F(ZSBAddRun, OptionsAndCompressionLines) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string loaded = "Loaded ZSB \"b.zsb\"\n";
  const std::string notice = "(Ignored compress option, compression is only supported for 16-bit wave files.)\n";
  // An option may stand anywhere, only its first letter counts and in either case, and unknown
  // ones are ignored. IMA waves are reported as compressed with or without -c, since they already
  // are.
  const Case cases[] = {
      {{"-q", "b.zsb", "w16.wav", "n"}, loaded + "Added sound \"n\" from \"w16.wav\"\nSaved ZSB.\n"},
      {{"b.zsb", "w16.wav", "n", "-C"}, loaded + "Added sound \"n\" from \"w16.wav\" (compressed)\nSaved ZSB.\n"},
      {{"-cfoo", "b.zsb", "w16.wav", "n"}, loaded + "Added sound \"n\" from \"w16.wav\" (compressed)\nSaved ZSB.\n"},
      {{"b.zsb", "-c", "w16.wav", "n"}, loaded + "Added sound \"n\" from \"w16.wav\" (compressed)\nSaved ZSB.\n"},
      {{"-c", "b.zsb", "w8.wav", "n"}, loaded + notice + "Added sound \"n\" from \"w8.wav\"\nSaved ZSB.\n"},
      {{"b.zsb", "ima.wav", "n"}, loaded + "Added sound \"n\" from \"ima.wav\" (compressed)\nSaved ZSB.\n"},
      {{"-c", "b.zsb", "ima.wav", "n"}, loaded + "Added sound \"n\" from \"ima.wav\" (compressed)\nSaved ZSB.\n"},
  };
  for (const Case& c : cases) {
    // A fresh bank for each case, or the second "n" would be reported as replaced instead of
    // added.
    PutBank(MakeBank(BankOf(1)));
    EXPECT_EQ(Zsb(c.args), c.out) << c.args[0] << " " << c.args[1];
  }
}

TEST_F(ZSBAddRun, RejectedWavesChangeNothing) {
  PutBank(MakeBank(BankOf(2)));
  std::vector<uint8_t> before = Bank();
  WriteBytes(file("junk.wav"), SampleBytes(100));
  for (std::string wave : {"ms.wav", "junk.wav"}) {
    // "sound 0" is already in the bank, so a replace that started before the wave was checked
    // would show as a change.
    EXPECT_EQ(Zsb({"-c", "b.zsb", wave, "sound 0"}),
              "Loaded ZSB \"b.zsb\"\nWave file \"" + wave + "\" is not of supported type.\n");
    EXPECT_EQ(Bank(), before);
  }
  ::mkdir(file("folder.wav").c_str(), 0755);
  std::string out = Zsb({"b.zsb", "folder.wav", "x"});
  // The 19 characters are the whole "Loaded" line. The message that follows for a folder is left
  // open; only "Saved" must not appear.
  EXPECT_EQ(out.substr(0, 19), "Loaded ZSB \"b.zsb\"\n");
  EXPECT_EQ(out.find("Saved"), std::string::npos);
  EXPECT_EQ(Bank(), before);
}

TEST_F(ZSBAddRun, NamesArePrintedAsTypedEvenWithPercentSigns) {
  PutBank(MakeBank(BankOf(1)));
  // If the name were used as a printf format, these marks would read or write through arguments
  // that were never passed.
  EXPECT_EQ(Zsb({"b.zsb", "w8.wav", "%s%n %d"}),
            "Loaded ZSB \"b.zsb\"\nAdded sound \"%s%n %d\" from \"w8.wav\"\nSaved ZSB.\n");
  EXPECT_EQ(Zsb({"b.zsb", "0", "%x%n"}), "Loaded ZSB \"b.zsb\"\nSet block 0 name to \"%x%n\"\nSaved ZSB.\n");
}

// ZSBAdd under a file size limit (SIGXFSZ ignored): the disk-full stand-in.
TEST_F(ZSBAddRun, ABankThatCannotGrowIsReportedAndKept) {
  PutBank(MakeBank(BankOf(3)));
  std::vector<uint8_t> before = Bank();
  // "new" needs another directory entry and "sound 1" needs more room for its data, so both ways
  // of growing the bank are tried.
  for (std::string name : {"new", "sound 1"}) {
    // The limit is set in a child process, since it would otherwise hold for the rest of the test
    // program.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child leaves through _exit, so it never runs the test program's own exit work. The
      // codes 120 and 127 tell a failed setup from ZSBAdd's status 0.
      if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
      int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = ::open("/dev/null", O_RDONLY);
      ::dup2(out, 1);
      ::dup2(in, 0);
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit;
      // Leaves room for the old bank and 40 more bytes. A new entry alone takes 56 and the wave's
      // data 12000, so the save must fail. With SIGXFSZ ignored, which lasts through exec, the
      // write returns an error instead of ending the process.
      limit.rlim_cur = limit.rlim_max = rlim_t(before.size() + 40);
      ::setrlimit(RLIMIT_FSIZE, &limit);
      std::string program = testsupport::ZsbAddPath();
      ::execl(program.c_str(), program.c_str(), "b.zsb", "w16.wav", name.c_str(), (char*)nullptr);
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadText(file("out.txt")), "Loaded ZSB \"b.zsb\"\nCould not save ZSB \"b.zsb\"\n") << name;
    EXPECT_EQ(Bank(), before) << name;
  }
}
