// The Windows programs, run under Wine, against the Linux programs on the same
// inputs: every run must give the same exit code, the same messages (line ends
// aside: a Windows console program writes CR LF) and byte-identical files.
#include <filesystem>
#include <map>

#include "../level/LevelTestFiles.h"
#include "../sound/SoundBankTestFiles.h"
#include "../textures/TexTestSupport.h"
#include "TestSupport.h"
#include "level/LevelFile.h"
#include "textures/TextureDirectory.h"

using testsupport::ReadBytes;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteBytes;

namespace {

const std::string kWine = std::string(VM_SOURCE_DIR) + "/cmake/wine-run.sh";

// Every regular file under `dir`, by its name relative to `dir`.
std::map<std::string, std::vector<uint8_t>> Files(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), dir).generic_string()] = ReadBytes(entry.path().string());
  return files;
}

class WindowsBuild : public ::testing::Test {
 protected:
  TempDir onLinux, onWindows;

  // The same input file in both folders.
  void Input(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteBytes(onLinux.file(name), bytes);
    WriteBytes(onWindows.file(name), bytes);
  }
  void CopyInput(const std::string& name) { Input(name, ReadBytes(onLinux.file(name))); }

  // Runs one program (vmtool, ZSBAdd, vm_lz_read) with `args` in both folders
  // and compares everything; returns the Linux run.
  RunResult Same(const std::vector<std::string>& args, const std::string& program = "vmtool") {
    std::vector<std::string> linux = {std::string(VM_BIN_DIR) + "/" + program};
    std::vector<std::string> windows = {kWine, std::string(VM_WINDOWS_BIN_DIR) + "/" + program + ".exe"};
    linux.insert(linux.end(), args.begin(), args.end());
    windows.insert(windows.end(), args.begin(), args.end());
    RunResult l = testsupport::Run(linux, std::string(), onLinux.path());
    RunResult w = testsupport::Run(windows, std::string(), onWindows.path());
    std::string what = program;
    for (const auto& a : args) what += " " + a;
    EXPECT_EQ(w.exitCode, l.exitCode) << what << "\nLinux: " << l.err << "\nWindows: " << w.err;
    EXPECT_EQ(testsupport::WithLfLineEnds(w.out), l.out) << what;
    EXPECT_EQ(testsupport::WithLfLineEnds(w.err), l.err) << what;
    auto lf = Files(onLinux.path()), wf = Files(onWindows.path());
    EXPECT_EQ(wf.size(), lf.size()) << what;
    for (const auto& [name, bytes] : lf) {
      auto it = wf.find(name);
      if (it == wf.end()) {
        ADD_FAILURE() << what << ": the Windows run has no " << name;
      } else {
        EXPECT_TRUE(it->second == bytes) << what << ": " << name << " differs";
      }
    }
    return l;
  }

  void MakeLevel(const std::string& name) {
    Level level;
    leveltest::MakeSampleLevel(level);
    ASSERT_TRUE(WriteLevel(level, onLinux.file(name)));
    CopyInput(name);
  }

  void MakeTextureFiles(const std::string& pid) {
    TextureDirectory empty;
    ASSERT_TRUE(empty.Save(onLinux.file(pid)));
    CopyInput(pid);
    std::vector<uint8_t> rows(32 * 32);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t((i * 7 + i / 32) % 16);
    Input("wall.bmp", textest::Bmp8(32, 32, rows, textest::Palette(16)));
    std::vector<uint8_t> small(8 * 8);
    for (size_t i = 0; i < small.size(); ++i) small[i] = uint8_t(i % 4);
    Input("dot.bmp", textest::Bmp8(8, 8, small, textest::Palette(4, 3)));
  }
};

TEST_F(WindowsBuild, BankVerbsAndZSBAdd) {
  Input("mono8.wav", banktest::PcmWave(8, 1, 11025, banktest::SampleBytes(3001, 2)));
  Input("stereo16.wav", banktest::PcmWave(16, 2, 22050, banktest::SampleBytes(8000, 3)));
  Input("mono16.wav", banktest::PcmWave(16, 1, 22050, banktest::SampleBytes(5002, 4)));
  Same({"bank", "create", "b.zsb"});
  Same({"bank", "create", "b.zsb"});  // refused: the bank exists
  Same({"bank", "add", "b.zsb", "mono8.wav", "Sounds\\Boom"});
  Same({"bank", "add", "-c", "b.zsb", "stereo16.wav", "Shot"});
  Same({"bank", "add", "b.zsb", "mono16.wav", "sounds/BOOM"});
  Same({"bank", "rename", "b.zsb", "1", "Renamed"});
  Same({"bank", "rename", "b.zsb", "7", "Nowhere"});
  Same({"bank", "list", "b.zsb"});
  Same({"bank", "export", "b.zsb", "0", "zero.wav"});
  Same({"bank", "export", "b.zsb", "Renamed", "one.wav", "--decode"});
  EXPECT_EQ(Same({"bank", "export", "b.zsb", "0", "./b.zsb"}).exitCode, 1) << "the output is the bank";
  Same({"bank", "list", "missing.zsb"});
  Same({"bank", "add", "b.zsb", "missing.wav", "X"});
  Same({"sound", "id", "Sounds\\Boom", "sounds/boom", "Kaboom"});
  Same({"b.zsb", "mono16.wav", "Third"}, "ZSBAdd");
  Same({"-c", "b.zsb", "mono16.wav", "Fourth"}, "ZSBAdd");
  Same({"b.zsb", "0", "First"}, "ZSBAdd");
  Same({"b.zsb", "9", "First"}, "ZSBAdd");
  Same({}, "ZSBAdd");
  Same({"--version"});
}

// The Windows build leaves out the verbs whose libraries Debian does not
// build for Windows, and its help says so.
TEST_F(WindowsBuild, HelpNamesWhatTheBuildLeavesOut) {
  RunResult r = testsupport::Run({kWine, std::string(VM_WINDOWS_BIN_DIR) + "/vmtool.exe", "--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("Not in this build:\r\n  3ds import (needs lib3ds)\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(testsupport::RunVmtool({"--help"}).out.find("Not in this build"), std::string::npos);
}

TEST_F(WindowsBuild, LevelVerbs) {
  MakeLevel("rode.grf");
  Same({"level", "info", "rode.grf"});
  Same({"level", "copy", "rode.grf", "copy.grf"});
  Same({"level", "copy", "rode.grf", "./rode.grf"});  // read whole first, so the file survives
  Same({"level", "scn", "rode.scn", "levels\\rode.grf"});
  Same({"level", "info", "missing.grf"});
  Input("bad.grf", {1, 2, 3});
  Same({"level", "copy", "bad.grf", "copy.grf"});  // refused; copy.grf kept
  Same({"level", "--help"});
}

TEST_F(WindowsBuild, TextureVerbs) {
  MakeTextureFiles("t.pid");
  Same({"tex", "new-swp", "t.swp"});
  Same({"tex", "key", "wall.bmp", "--diffuse", "0.5"});
  Same({"tex", "add", "t.pid", "t.swp", "wall.bmp", "--name", "wall.bmp", "--mips"});
  Same({"tex", "add", "t.pid", "t.swp", "dot.bmp", "--key", "0x12345678", "--spz", "t.spz"});
  Same({"tex", "list", "t.pid"});
  Same({"tex", "check", "t.pid"});
  Same({"tex", "extract", "t.pid", "t.swp", "12345678", "dot-out.bmp"});
  Same({"tex", "picture", "t.pid", "pid.bmp"});
  EXPECT_EQ(Same({"tex", "picture", "t.pid", "t.pid"}).exitCode, 1) << "the output is the directory";
  EXPECT_EQ(Same({"tex", "extract", "t.pid", "t.swp", "12345678", "t.swp"}).exitCode, 1) << "the output is the pages";
  Same({"tex", "rebuild", "t.pid", "t.swp", "r.pid", "r.swp", "--spz", "r.spz"});
  Same({"tex", "refresh", "t.pid", "t.swp", "f.pid", "f.swp"});
  Same({"tex", "expand", "r.spz", "e.swp"});
  EXPECT_EQ(Same({"tex", "expand", "r.spz", "r.spz"}).exitCode, 1) << "the output is the input";
  Same({"tex", "list", "missing.pid"});
}

TEST_F(WindowsBuild, VerifyVerbs) {
  MakeLevel("rode.grf");
  MakeTextureFiles("rode-130.pid");
  Same({"tex", "new-swp", "rode-130.swp"});
  Same({"level", "verify", "rode.grf", "--pid", "rode-130.pid", "--swp", "rode-130.swp"});
  Same({"level", "verify", "missing.grf"});
  Same({"level", "verify-folder", "rode", "--data-folder", "."});
}

// A file compressed by mscompress reads through the system's LZ service under
// Wine to the same bytes as through our own expander on Linux, piece by piece
// and whole, and a compressed level reads like the plain one.
TEST_F(WindowsBuild, MscompressFilesReadThroughTheSystemLzService) {
  REQUIRE_PEER("mscompress");
  std::vector<uint8_t> content;
  for (uint32_t i = 0; i < 200000; ++i) content.push_back(uint8_t(i % 251 < 120 ? i % 7 : (i * 2654435761u) >> 24));
  Input("data.bin", content);
  MakeLevel("rode.grf");
  for (const char* name : {"data.bin", "rode.grf"}) {
    ASSERT_EQ(testsupport::Run({"mscompress", onLinux.file(name)}).exitCode, 0);
    CopyInput(std::string(name) + "_");
  }
  Same({"data.bin_", "streamed.bin", "whole.bin"}, "vm_lz_read");
  EXPECT_TRUE(ReadBytes(onWindows.file("streamed.bin")) == content);
  EXPECT_TRUE(ReadBytes(onWindows.file("whole.bin")) == content);
  Same({"level", "copy", "rode.grf_", "from-compressed.grf"});
  EXPECT_TRUE(ReadBytes(onWindows.file("from-compressed.grf")) == ReadBytes(onLinux.file("rode.grf")));
  Same({"level", "info", "rode.grf_"});
  // A damaged compressed file is refused alike.
  std::vector<uint8_t> cut = ReadBytes(onLinux.file("data.bin_"));
  cut.resize(cut.size() / 2);
  Input("cut.bin_", cut);
  Same({"cut.bin_", "cut-streamed.bin", "cut-whole.bin"}, "vm_lz_read");
}

}  // namespace
