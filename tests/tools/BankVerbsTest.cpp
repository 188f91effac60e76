// vmtool bank ... and vmtool sound id: outputs and exit codes.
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
using testsupport::RunResult;
using testsupport::RunVmtool;
using testsupport::WriteBytes;

namespace {

// Runs vmtool's bank and sound verbs as a separate program and checks exit codes, printed text and
// the bytes left on disk. SetUp puts two source waves in the test folder; a test then writes a
// bank there, calls Vm with names relative to that folder, and reads the bank again through Bank.
// The tests hold the tool to two kinds of failure: exit code 1 when the work cannot be done and 2
// when the command line is wrong. After a failure they compare files with their earlier bytes,
// since a refused command must leave existing files as they were.
class BankVerbs : public testsupport::FileTest {
 protected:
  void SetUp() override {
    std::vector<uint8_t> pcm;
    // A 16-bit sawtooth climbing by 7 from -6000 and staying below 6000: i = 1714 gives 5998, and
    // i = 1715 wraps to -5995. The cast through int16_t keeps negative samples in two's
    // complement.
    for (int i = 0; i < 4096; ++i) AppendU16(pcm, uint16_t(int16_t(i * 7 % 12000 - 6000)));
    WriteBytes(file("w16.wav"), PcmWave(16, 1, 22050, pcm));
    WriteBytes(file("w8.wav"), PcmWave(8, 1, 8000, SampleBytes(333)));
  }
  // The test folder becomes the tool's working directory, so the short names passed in are also
  // the ones expected back in messages.
  RunResult Vm(const std::vector<std::string>& args) { return RunVmtool(args, dir.path()); }
  // Reads the file anew on each call, so a copy taken before a command can be compared with the
  // state after it.
  std::vector<uint8_t> Bank() const { return ReadBytes(file("b.zsb")); }
};

// Eight lowercase digits with leading zeros, the form in which bank list and sound id print
// identifiers.
std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", unsigned(v));
  return text;
}

// One short block that keeps TestBlock's default format, and one compressed stereo block whose
// data is exactly one blockAlign of 2056 bytes. The sizes and formats reappear as literals in the
// list test, so change both together.
TestBank TwoBlocks() {
  TestBank bank;
  TestBlock a;
  a.id = 0x0000abcd;
  a.data = SampleBytes(10);
  TestBlock b;
  b.id = SoundNameId("Bird 01");
  b.data = SampleBytes(2056);
  b.compression = 1;
  b.channels = 2;
  b.sampleRate = 44100;
  b.blockAlign = 2056;
  bank.blocks = {a, b};
  return bank;
}

}  // namespace

TEST_F(BankVerbs, CreateWritesAnEmptyBankAndKeepsExistingFiles) {
  RunResult r = Vm({"bank", "create", "b.zsb"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Bank(), EmptyBank());
  EXPECT_EQ(HeaderWord(Bank(), 0), 336u);

  // Three bytes that are no bank: create must refuse because the name is taken, whatever the file
  // holds, and only --force may replace it.
  WriteBytes(file("b.zsb"), {1, 2, 3});
  r = Vm({"bank", "create", "b.zsb"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("b.zsb"), std::string::npos) << r.err;
  EXPECT_EQ(Bank(), (std::vector<uint8_t>{1, 2, 3}));

  r = Vm({"bank", "create", "--force", "b.zsb"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Bank(), EmptyBank());

  r = Vm({"bank", "create", "no/such/folder/b.zsb"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Vm({"bank", "create"}).exitCode, 2);
  EXPECT_EQ(Vm({"bank", "create", "b.zsb", "--overwrite"}).exitCode, 2);
}

TEST_F(BankVerbs, ListPrintsOneLinePerBlock) {
  std::vector<uint8_t> bytes = MakeBank(TwoBlocks());
  WriteBytes(file("b.zsb"), bytes);
  RunResult r = Vm({"bank", "list", "b.zsb"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The third and fourth columns are a block's offset and length. The length is the data plus 36
  // bytes: 10 + 36 = 46 and 2056 + 36 = 2092. The second block follows the first directly, at 136
  // + 46 = 182. The identifier is computed from "bird 01" although the block was made from "Bird
  // 01", as case does not count.
  const std::string expected = "0 0000abcd 136 46 pcm 22050 1 16\n"
                               "1 " + Hex(SoundNameId("bird 01")) + " 182 2092 adpcm 44100 2 16\n";
  EXPECT_EQ(r.out, expected);
  WriteBytes(file("e.zsb"), EmptyBank());
  r = Vm({"bank", "list", "e.zsb"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(BankVerbs, ListRefusesWhatIsNotABank) {
  WriteBytes(file("w.zsb"), PcmWave(8, 1, 8000, SampleBytes(10)));
  std::vector<uint8_t> damaged = MakeBank(TwoBlocks());
  // Changes a header word so that it no longer fits the two blocks that follow. The list must be
  // refused as a whole, with no lines printed for blocks that could still be read.
  StoreU32(damaged.data() + 20, 1000);
  WriteBytes(file("d.zsb"), damaged);
  for (std::string bank : {"none.zsb", "w.zsb", "d.zsb"}) {
    RunResult r = Vm({"bank", "list", bank});
    EXPECT_EQ(r.exitCode, 1) << bank;
    EXPECT_NE(r.err.find(bank), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ReadBytes(file("d.zsb")), damaged);
}

TEST_F(BankVerbs, AddAndRenamePrintTheEditorsLines) {
  WriteBytes(file("b.zsb"), EmptyBank());
  // The option -c is accepted before the bank name here and after the sound name in the next call.
  RunResult r = Vm({"bank", "add", "-c", "b.zsb", "w16.wav", "Bird 01"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Loaded ZSB \"b.zsb\"\nAdded sound \"Bird 01\" from \"w16.wav\" (compressed)\nSaved ZSB.\n");
  // "bird 01" matches the stored "Bird 01", so the block is replaced and not added. An 8-bit wave
  // with -c is still stored, uncompressed, and the command succeeds with a remark.
  r = Vm({"bank", "add", "b.zsb", "w8.wav", "bird 01", "-c"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Loaded ZSB \"b.zsb\"\n(Ignored compress option, compression is only supported for 16-bit wave files.)\n"
            "Replaced sound \"bird 01\" with \"w8.wav\"\nSaved ZSB.\n");
  r = Vm({"bank", "add", "b.zsb", "w8.wav", "Other"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A block number may have leading zeros: "01" is block 1, the one just added as "Other".
  r = Vm({"bank", "rename", "b.zsb", "01", "Renamed"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Loaded ZSB \"b.zsb\"\nSet block 1 name to \"Renamed\"\nSaved ZSB.\n");
  EXPECT_EQ(EntryAt(Bank(), 1).id, SoundNameId("renamed"));
  // A wave named only with digits is still a wave for bank add.
  WriteBytes(file("123"), ReadBytes(file("w8.wav")));
  r = Vm({"bank", "add", "b.zsb", "123", "Digits"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Header word 5 counts the blocks: the replaced "Bird 01", "Renamed" and "Digits" make three.
  EXPECT_EQ(HeaderWord(Bank(), 5), 3u);
}

TEST_F(BankVerbs, FailedEditsExitOneAndLeaveTheBank) {
  TestBank wrong = TwoBlocks();
  wrong.version = 1;
  WriteBytes(file("v.zsb"), MakeBank(wrong));
  WriteBytes(file("b.zsb"), MakeBank(TwoBlocks()));
  WriteBytes(file("junk.wav"), SampleBytes(50));
  struct Case {
    std::vector<std::string> args;
    std::string err;  // part of the reason
  };
  // In each case args[3] is the wave or the block number, which labels a failing check. A number
  // too large for 32 bits is still a well-formed number, so it gives exit code 1 like any other
  // block the bank lacks, not a usage error.
  const Case cases[] = {
      {{"bank", "add", "none.zsb", "w8.wav", "x"}, "Could not find ZSB \"none.zsb\""},
      {{"bank", "add", "v.zsb", "w8.wav", "x"}, "Incorrect ZSB version number"},
      {{"bank", "add", "b.zsb", "none.wav", "x"}, "Wave file \"none.wav\" not found"},
      {{"bank", "add", "b.zsb", "junk.wav", "x"}, "Wave file \"junk.wav\" is not of supported type"},
      {{"bank", "rename", "b.zsb", "2", "x"}, "Invalid block number. ZSB contains blocks numbered 0 to 1"},
      {{"bank", "rename", "b.zsb", "99999999999", "x"}, "Invalid block number"},
      {{"bank", "rename", "v.zsb", "0", "x"}, "Incorrect ZSB version number"},
  };
  std::vector<uint8_t> b = Bank(), v = ReadBytes(file("v.zsb"));
  for (const Case& c : cases) {
    RunResult r = Vm(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[3];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Saved"), std::string::npos);
  }
  EXPECT_EQ(Bank(), b);
  EXPECT_EQ(ReadBytes(file("v.zsb")), v);
  // A failed add must not leave a new bank behind under the missing name.
  EXPECT_EQ(::access(file("none.zsb").c_str(), F_OK), -1);
}

TEST_F(BankVerbs, UsageErrorsExitTwo) {
  WriteBytes(file("b.zsb"), MakeBank(TwoBlocks()));
  // Missing arguments, an unknown option and block numbers that are not plain digits. A sign, an
  // empty text and a leading space all count as malformed, unlike a number that is merely out of
  // range, which exits with 1.
  const std::vector<std::vector<std::string>> cases = {
      {"bank", "add", "b.zsb", "w8.wav"},         {"bank", "add", "-x", "b.zsb", "w8.wav", "n"},
      {"bank", "rename", "b.zsb", "one", "n"},    {"bank", "rename", "b.zsb", "-1", "n"},
      {"bank", "rename", "b.zsb", "", "n"},       {"bank", "rename", "b.zsb", " 0", "n"},
      {"bank", "export", "b.zsb", "0"},           {"bank", "list"},
      {"sound", "id"},
  };
  for (const auto& args : cases) {
    RunResult r = Vm(args);
    EXPECT_EQ(r.exitCode, 2) << args[1] << " " << args.size();
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Bank(), MakeBank(TwoBlocks()));
}

TEST_F(BankVerbs, ExportByNumberOrNameWritesAWave) {
  WriteBytes(file("b.zsb"), EmptyBank());
  ASSERT_EQ(Vm({"bank", "add", "b.zsb", "w8.wav", "Eight"}).exitCode, 0);
  ASSERT_EQ(Vm({"bank", "add", "-c", "b.zsb", "w16.wav", "Sixteen"}).exitCode, 0);
  RunResult r = Vm({"bank", "export", "b.zsb", "0", "a.wav"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes(file("a.wav")), ReadBytes(file("w8.wav")));
  r = Vm({"bank", "export", "b.zsb", "EIGHT", "b.wav"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes(file("b.wav")), ReadBytes(file("w8.wav")));
  // 4096 samples compressed and decoded: 4096 samples again.
  r = Vm({"bank", "export", "b.zsb", "sixteen", "c.wav", "--decode", "--encode"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<uint8_t> c = ReadBytes(file("c.wav"));
  // A 44-byte header and 4096 samples of two bytes. The size is asserted first because the next
  // check reads the format tag at offset 20, where 1 means PCM.
  ASSERT_EQ(c.size(), 44u + 8192);
  EXPECT_EQ(LoadU16(c.data() + 20), 1);
  r = Vm({"bank", "export", "b.zsb", "0", "d.wav", "--encode"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes(file("d.wav")), ReadBytes(file("w8.wav")));  // 8-bit: the encoder declines
}

TEST_F(BankVerbs, ExportFailuresExitOne) {
  WriteBytes(file("b.zsb"), EmptyBank());
  ASSERT_EQ(Vm({"bank", "add", "b.zsb", "w8.wav", "Eight"}).exitCode, 0);
  WriteBytes(file("keep.wav"), {9, 9, 9});
  // The bank holds block 0 alone, so number 1 is the first one out of range. The cases aimed at
  // keep.wav must fail before that file is touched; the last one fails on the output folder
  // instead.
  const std::vector<std::vector<std::string>> cases = {
      {"bank", "export", "b.zsb", "1", "keep.wav"},
      {"bank", "export", "b.zsb", "99999999999", "keep.wav"},
      {"bank", "export", "b.zsb", "Nine", "keep.wav"},
      {"bank", "export", "none.zsb", "0", "keep.wav"},
      {"bank", "export", "b.zsb", "0", "no/such/folder/x.wav"},
  };
  for (const auto& args : cases) {
    RunResult r = Vm(args);
    EXPECT_EQ(r.exitCode, 1) << args[3];
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(ReadBytes(file("keep.wav")), (std::vector<uint8_t>{9, 9, 9}));
}

TEST_F(BankVerbs, SoundIdPrintsOneLinePerName) {
  // "abc" and "ABC" share an identifier, yet each line repeats the name as typed. An empty name
  // still gets its line, which ends in the space after the identifier.
  RunResult r = Vm({"sound", "id", "abc", "ABC", "a\\b", "", "OPTIONS - MAIN LOOP"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "352441c2 abc\n352441c2 ABC\n07f4401c a\\b\n00000000 \n58382169 OPTIONS - MAIN LOOP\n");
}

// Sound names typed in UTF-8 are the names in Windows-1252, as levels hold
// them: the identifier is that of the Windows-1252 bytes, whichever way the
// name is typed; a character Windows-1252 lacks becomes '?' with a note.
TEST_F(BankVerbs, Utf8NamesAreTheirWindows1252Names) {
  WriteBytes(file("b.zsb"), EmptyBank());
  // The bytes c3 bc are the UTF-8 form of the letter that Windows-1252 stores as fc. A hex escape
  // in C++ takes in every hex digit that follows it, so these literals work because the next
  // letter, n or l, is not one.
  RunResult r = Vm({"bank", "add", "b.zsb", "w8.wav", "Gr\xc3\xbcn"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(EntryAt(Bank(), 0).id, SoundNameId("Gr\xfcn"));
  // The second spelling is not valid UTF-8, so it is taken as Windows-1252 already. Both must find
  // the block stored above, and out.wav is removed each time so that an old export cannot satisfy
  // the check.
  for (const char* typed : {"gr\xc3\xbcn", "Gr\xfcn"}) {
    std::remove(file("out.wav").c_str());
    r = Vm({"bank", "export", "b.zsb", typed, "out.wav"});
    EXPECT_EQ(r.exitCode, 0) << typed << ": " << r.err;
    EXPECT_EQ(ReadBytes(file("out.wav")), ReadBytes(file("w8.wav"))) << typed;
  }
  // The euro sign takes three bytes in UTF-8 and the single byte 80 in Windows-1252.
  r = Vm({"bank", "rename", "b.zsb", "0", "Wasser f\xc3\xa4llt \xe2\x82\xac"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(EntryAt(Bank(), 0).id, SoundNameId("Wasser f\xe4llt \x80"));

  // The last name is one character of three bytes, so it becomes a single '?' and the note counts
  // 1. Standard output still shows the names as typed; only the identifiers come from the
  // converted bytes.
  r = Vm({"sound", "id", "Gr\xc3\xbcn", "Gr\xfcn", "\xe4\xb8\xad"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Hex(SoundNameId("Gr\xfcn")) + " Gr\xc3\xbcn\n" + Hex(SoundNameId("Gr\xfcn")) + " Gr\xfcn\n" +
                       Hex(SoundNameId("?")) + " \xe4\xb8\xad\n");
  EXPECT_EQ(r.err, "vmtool: NOTE: name '\xe4\xb8\xad': 1 character not in Windows-1252 replaced by '?'\n");
}

TEST_F(BankVerbs, AddToABankThatCannotGrowExitsOne) {
  WriteBytes(file("b.zsb"), MakeBank(TwoBlocks()));
  std::vector<uint8_t> before = Bank();
  // The file size limit is set in a child process so that it does not bind the test program.
  // Ignored signals and resource limits both survive execl, so vmtool starts with them in place.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child leaves through _exit, which skips the parent's exit handlers and buffered output.
    // Codes 120 and 127 mark a failed setup and cannot be mistaken for vmtool's expected 1.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // process. The limit allows 100 bytes more than the bank has, far less than the 8192 bytes of
    // samples in w16.wav.
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(before.size() + 100);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string program = testsupport::VmtoolPath();
    ::execl(program.c_str(), program.c_str(), "bank", "add", "b.zsb", "w16.wav", "New", (char*)nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A process ended by a signal has no exit code, so this must hold before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(Bank(), before);
}

TEST_F(BankVerbs, ExportNeverWritesOverTheBank) {
  WriteBytes(file("b.zsb"), MakeBank(TwoBlocks()));
  const std::vector<uint8_t> before = Bank();
  // The folder has to exist for "sub/../b.zsb" to resolve. The three spellings name one file, so
  // comparing the names as text would miss two of them.
  ASSERT_EQ(::mkdir(file("sub").c_str(), 0755), 0);
  for (const std::string& out : {std::string("b.zsb"), std::string("./b.zsb"), std::string("sub/../b.zsb")}) {
    RunResult r = Vm({"bank", "export", "b.zsb", "0", out});
    EXPECT_EQ(r.exitCode, 1) << out;
    EXPECT_EQ(r.err, "vmtool: " + out + ": is the same file as b.zsb; nothing was written\n");
    EXPECT_EQ(Bank(), before) << out;
  }
}

TEST_F(BankVerbs, FailuresCarryTheSystemsReason) {
  WriteBytes(file("b.zsb"), EmptyBank());
  ASSERT_EQ(Vm({"bank", "add", "b.zsb", "w16.wav", "Sixteen"}).exitCode, 0);
  WriteBytes(file("keep.wav"), {9, 9, 9});
  // The bank is made without a limit; only the export runs under 1024 bytes, too few for 8192
  // bytes of samples. The write therefore fails partway, and keep.wav must still hold its old
  // bytes. Full paths are used because this helper is not given the test folder.
  RunResult r = testsupport::RunVmtoolWithFileLimit({"bank", "export", file("b.zsb"), "0", file("keep.wav")}, 1024);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("keep.wav"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("write failed: File too large"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(file("keep.wav")), (std::vector<uint8_t>{9, 9, 9}));
  // A folder given as the bank.
  ASSERT_EQ(::mkdir(file("folder.zsb").c_str(), 0755), 0);
  // The reason must be the system's own text for a directory, not a general complaint that the
  // file is no bank.
  r = Vm({"bank", "list", "folder.zsb"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("folder.zsb"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Is a directory"), std::string::npos) << r.err;
  r = Vm({"bank", "list", "none.zsb"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("none.zsb: cannot open the sound bank: No such file or directory"), std::string::npos)
      << r.err;
}
