// Damaged files of every kind that claim huge sizes or counts: vmtool either
// reads them (a field that means nothing much) or refuses them with exit 1 and
// a message naming the file, and never takes more memory than twice the
// file's size plus a fixed amount. Each reader gets its good file with one
// 32-bit field after another of its first bytes set to a huge number, run
// through vmtool in a child process under a memory limit.
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "objects/Objects.h"

namespace {

using testsupport::FileTest;
using testsupport::ReadBytes;
using testsupport::RunResult;
using testsupport::RunVmtool;
using testsupport::RunVmtoolWithMemoryLimit;
using testsupport::WriteBytes;
using testsupport::WriteText;

// What any run may take besides twice its input: the program, its libraries'
// data and the buffers of a small level.
constexpr uint64_t kFixedAllowance = uint64_t(64) << 20;
// The fields the damage reaches: every 16-bit-aligned 32-bit word of the
// first bytes of the file (headers, first directory entries, chunk lengths).
constexpr size_t kDamagedPrefix = 64;
constexpr uint32_t kHugeNumbers[] = {0xFFFFFFF0u, 0x40000000u};

const std::string kCorpus = std::string(VM_SOURCE_DIR) + "/fuzz/corpus/";
constexpr const char* kKey = "00001234";

struct ReaderCase {
  const char* reader;
  // The good file: a corpus seed, or a companion the fixture makes ("@pid").
  std::string good;
  const char* extension;
  // Each command's words; "IN" is the damaged file, "OUT" an output path,
  // "PID", "SWP" and "LEVEL" the fixture's good companions.
  std::vector<std::vector<std::string>> commands;
  // Address space the reader reserves whatever its input: the stack of the
  // thread the 3DS and model libraries run on, which a data limit counts
  // though it is used only as deep as the file nests.
  uint64_t reserved = 0;
};

std::string Replaced(const std::string& word, const std::string& in, const std::string& out,
                     const std::string& pid, const std::string& swp, const std::string& level) {
  if (word == "IN") return in;
  if (word.rfind("OUT", 0) == 0) return out + word.substr(3);
  if (word == "PID") return pid;
  if (word == "SWP") return swp;
  if (word == "LEVEL") return level;
  return word;
}

class ReaderMemory : public FileTest, public ::testing::WithParamInterface<ReaderCase> {
 protected:
  void SetUp() override {
    pid = file("good.pid");
    swp = file("good.swp");
    level = file("good.grf");
    ASSERT_EQ(RunVmtool({"tex", "new", pid, swp, "--force"}).exitCode, 0);
    auto added = RunVmtool({"tex", "add", pid, swp, kCorpus + "bmp/seed-16.bmp", "--key", kKey, "--mips"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    auto imported = RunVmtool({"scene", "import", kCorpus + "scene/seed-scene.txt", level});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
  }

  std::vector<uint8_t> GoodBytes(const std::string& good) const {
    if (good == "@pid") return ReadBytes(pid);
    if (good == "@swp") return ReadBytes(swp);
    return ReadBytes(kCorpus + good);
  }

  // Runs every command on `bytes` under the memory limit; returns false (with
  // failures recorded) when one misbehaves.
  bool Check(const ReaderCase& c, const std::vector<uint8_t>& bytes, const std::string& what) {
    const std::string in = file(std::string("damaged") + c.extension);
    WriteBytes(in, bytes);
    const uint64_t limit = kFixedAllowance + c.reserved + 2 * uint64_t(bytes.size());
    bool good = true;
    for (const auto& command : c.commands) {
      std::vector<std::string> args;
      for (const std::string& word : command) args.push_back(Replaced(word, in, file("out"), pid, swp, level));
      const RunResult run = RunVmtoolWithMemoryLimit(args, limit);
      std::string line;
      for (const std::string& a : command) line += a + " ";
      if (run.exitCode != 0 && run.exitCode != 1) {
        ADD_FAILURE() << c.reader << ", " << what << ": vmtool " << line << "ended with " << run.exitCode << "\n"
                      << run.err.substr(0, 3000);
        good = false;
      } else if (run.exitCode == 1 && command[1] != "verify" && run.err.find("damaged") == std::string::npos) {
        // (A verification's exit 1 is its report of the problems it found, on
        // standard output.)
        ADD_FAILURE() << c.reader << ", " << what << ": vmtool " << line << "refused without naming the file:\n"
                      << run.err;
        good = false;
      }
    }
    return good;
  }

  std::string pid, swp, level;
};

TEST_P(ReaderMemory, HugeFieldsAreRefusedWithinTwiceTheFileSize) {
  const ReaderCase& c = GetParam();
  const std::vector<uint8_t> goodBytes = GoodBytes(c.good);
  ASSERT_GE(goodBytes.size(), 8u) << c.good;
  ASSERT_TRUE(Check(c, goodBytes, "the good file"));
  int failures = 0;
  for (size_t at = 0; at + 4 <= goodBytes.size() && at < kDamagedPrefix && failures < 5; at += 2) {
    // The two numbers take turns: each reaches every field at one of the two
    // offsets that overlap it.
    const uint32_t huge = kHugeNumbers[(at / 2) % 2];
    std::vector<uint8_t> bytes = goodBytes;
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(huge >> (8 * i));
    if (!Check(c, bytes, "bytes " + std::to_string(at) + "-" + std::to_string(at + 3) + " = " + std::to_string(huge)))
      ++failures;
  }
}

const ReaderCase kReaders[] = {
    {"bank", "bank/seed-two.zsb", ".zsb",
     {{"bank", "list", "IN"}, {"bank", "export", "IN", "0", "OUT.wav", "--decode"}}},
    {"wave", "wave/seed-stereo.wav", ".wav", {{"bank", "create", "OUT.zsb", "--force"}, {"bank", "add", "-c", "OUT.zsb", "IN", "s"}}},
    {"bmp", "bmp/seed-16.bmp", ".bmp",
     {{"terrain", "create", "OUT.wtd", "IN", "--origin", "0", "0", "--extent", "64", "--scale", "1"},
      {"tex", "new", "OUT.pid", "OUT.swp", "--force"},
      {"tex", "add", "OUT.pid", "OUT.swp", "IN", "--key", "00005678", "--mips"}}},
    {"szdd", "szdd/seed-level.gr_", ".gr_", {{"level", "info", "IN"}}},
    {"spz", "spz/seed-head.spz", ".spz", {{"tex", "expand", "IN", "OUT.swp", "--force"}}},
    {"grf", "grf/seed-level.grf", ".grf",
     {{"level", "info", "IN"}, {"level", "copy", "IN", "OUT.grf"}, {"level", "verify", "IN", "--pid", "PID", "--swp", "SWP"}}},
    {"scn", "grf/seed-level.scn", ".scn", {{"level", "verify", "LEVEL", "--name", "good", "--scn", "IN"}}},
    {"pid", "@pid", ".pid",
     {{"tex", "list", "IN"}, {"tex", "picture", "IN", "OUT.bmp"}, {"tex", "extract", "IN", "SWP", kKey, "OUT.bmp"}}},
    {"swp", "@swp", ".swp", {{"tex", "extract", "PID", "IN", kKey, "OUT.bmp"}, {"tex", "rebuild", "PID", "IN", "OUT.pid", "OUT.swp"}}},
    {"threeds", "threeds/seed-tri.3ds", ".3ds", {{"3ds", "import", "IN", "OUT.grf"}}, kModelReaderStack},
    {"glb", "model/seed-level.glb", ".glb", {{"model", "import", "IN", "OUT.grf"}}, kModelReaderStack},
    {"ply", "model/seed-tri.ply", ".ply", {{"model", "import", "IN", "OUT.grf"}}, kModelReaderStack},
    {"off", "model/seed-tri.off", ".off", {{"model", "import", "IN", "OUT.grf"}}, kModelReaderStack},
    {"wtd", "wtd/seed-16.wtd", ".wtd", {{"terrain", "dump", "IN", "OUT.txt"}, {"terrain", "export", "IN", "OUT.bmp", "--levels", "-4"}}},
};

INSTANTIATE_TEST_SUITE_P(EveryReader, ReaderMemory, ::testing::ValuesIn(kReaders),
                         [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.reader); });

// Text readers: value sections and scenes whose numbers, nesting and lengths
// claim far more than the text holds.
class TextReaderMemory : public FileTest {};

TEST_F(TextReaderMemory, HugeNumbersAreReadWithinTwiceTheFileSize) {
  const std::string head =
      "[geometry]\nm = \"rock\", (1, 1, 1), (0, 0, 0)\nv = 0, 0, 0\nv = 1, 0, 0\nv = 0, 1, 0\n"
      "f = 1, 2, 3, 1, 2, 3, 1, 1, 1\n[values]\n";
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "group g = {\n";
  const std::string texts[] = {
      head + "group rock = {\n  int mass = 99999999999999999999\n  float f = 1e999\n}\n",
      head + "group rock = {\n  string s = \"" + std::string(200000, 'x') + "\"\n}\n",
      head + deep,
      head + "group rock = {\n  int mass[4294967295] = 1\n  string name[2147483647] = \"a\"\n}\n",
      "[geometry]\nm = \"rock\", (1, 1, 1), (0, 0, 0)\nf = 4294967295, 2147483647, 99999999999\n",
  };
  int n = 0;
  for (const std::string& text : texts) {
    const std::string in = file("damaged" + std::to_string(n++) + ".txt");
    WriteText(in, text);
    const RunResult run = RunVmtoolWithMemoryLimit({"scene", "import", in, file("out.grf")},
                                                   kFixedAllowance + 2 * uint64_t(text.size()));
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << "text " << n << ": " << run.exitCode << "\n"
                                                        << run.err.substr(0, 3000);
    if (run.exitCode == 1) {
      EXPECT_NE(run.err.find(in), std::string::npos) << "text " << n << ": " << run.err;
    }
  }
}

}  // namespace
