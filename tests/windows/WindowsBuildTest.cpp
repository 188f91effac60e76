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

// Text files (the exports, the terrain's texts) are written with the
// platform's line ends: CR LF on Windows, LF alone on Linux.
bool IsText(const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0; }

// The Linux text with every LF made CR LF: what the Windows build writes.
std::vector<uint8_t> WithCrLf(const std::vector<uint8_t>& text) {
  std::vector<uint8_t> out;
  for (uint8_t c : text) {
    EXPECT_NE(c, '\r') << "a CR in a Linux text file";
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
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

  // What the Windows run should print where the Linux run printed `text`: the
  // two runs start in different folders, and a program that prints its start
  // folder (level mini) prints it as Windows names it, the drive Z: standing
  // for the Linux root under Wine.
  std::string ForWindows(const std::string& text) const {
    return Replaced(text, onLinux.path(), "Z:" + Replaced(onWindows.path(), "/", "\\"));
  }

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
    EXPECT_EQ(testsupport::WithLfLineEnds(w.out), ForWindows(l.out)) << what;
    EXPECT_EQ(testsupport::WithLfLineEnds(w.err), ForWindows(l.err)) << what;
    auto lf = testsupport::FolderFiles(onLinux.path()), wf = testsupport::FolderFiles(onWindows.path());
    EXPECT_EQ(wf.size(), lf.size()) << what;
    for (const auto& [name, bytes] : lf) {
      auto it = wf.find(name);
      if (it == wf.end()) {
        ADD_FAILURE() << what << ": the Windows run has no " << name;
      } else {
        EXPECT_TRUE(it->second == (IsText(name) ? WithCrLf(bytes) : bytes)) << what << ": " << name << " differs";
      }
    }
    return l;
  }

  void MakeLevel(const std::string& name) {
    Level level;
    leveltest::MakeSampleLevel(level);
    ASSERT_TRUE(WriteLevel(level, onLinux.file(name), SilentMessages()));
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
  Same({"bank", "list", "b.zsb", "--names"});
  Same({"sound", "names"});
  // A sound no loaded bank holds is refused before anything is played.
  Same({"bank", "play", "Nowhere", "b.zsb"});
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
  EXPECT_NE(r.out.find("Not in this build:\r\n"
                       "  3ds import (needs lib3ds)\r\n"
                       "  level gltf (needs assimp, libpng, nlohmann-json)\r\n"
                       "  model import (needs assimp)\r\n"
                       "  tex add and terrain create of PNG, JPEG and TGA pictures, tex add of more than 256 colours "
                       "(needs libpng, libjpeg-turbo, stb_image, libimagequant)\r\n"
                       "  PNG pictures from tex extract, tex picture and terrain export (needs libpng)\r\n"),
            std::string::npos)
      << r.out;
  // Nor are they offered as verbs.
  RunResult gltf = testsupport::Run({kWine, std::string(VM_WINDOWS_BIN_DIR) + "/vmtool.exe", "level", "gltf"});
  EXPECT_EQ(gltf.exitCode, 2);
  EXPECT_NE(gltf.err.find("unknown verb 'gltf' for 'level'"), std::string::npos) << gltf.err;
  EXPECT_EQ(testsupport::RunVmtool({"--help"}).out.find("Not in this build"), std::string::npos);
}

TEST_F(WindowsBuild, LevelVerbs) {
  MakeLevel("rode.grf");
  Same({"level", "info", "rode.grf"});
  Same({"level", "copy", "rode.grf", "copy.grf"});
  EXPECT_EQ(Same({"level", "copy", "rode.grf", "./rode.grf"}).exitCode, 1) << "the output is the input";
  Same({"level", "scn", "rode.scn", "levels\\rode.grf"});
  Same({"level", "info", "missing.grf"});
  Input("bad.grf", {1, 2, 3});
  Same({"level", "copy", "bad.grf", "copy.grf"});  // refused; copy.grf kept
  // The verb list is the Linux one less the glTF export, which the Windows
  // build leaves out.
  RunResult l = testsupport::RunVmtool({"level", "--help"});
  RunResult w = testsupport::Run({kWine, std::string(VM_WINDOWS_BIN_DIR) + "/vmtool.exe", "level", "--help"});
  const size_t gltf = l.out.find("  vmtool level gltf ");
  ASSERT_NE(gltf, std::string::npos) << l.out;
  const size_t next = l.out.find("  vmtool level ", gltf + 1);
  ASSERT_NE(next, std::string::npos) << l.out;
  EXPECT_EQ(w.exitCode, 0);
  EXPECT_EQ(testsupport::WithLfLineEnds(w.out), l.out.substr(0, gltf) + l.out.substr(next));
}

TEST_F(WindowsBuild, TextureVerbs) {
  MakeTextureFiles("t.pid");
  Same({"tex", "new", "n.pid", "n.swp"});
  Same({"tex", "new", "n.pid", "n.swp"});  // refused: the files exist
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
  Same({"tex", "compress", "t.swp", "c.spz"});
  Same({"tex", "expand", "c.spz", "c.swp"});
  EXPECT_TRUE(ReadBytes(onWindows.file("c.swp")) == ReadBytes(onLinux.file("t.swp")));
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

// A scene with every section, imported, then carved and exported.
const char kScene[] =
    "// A hut with a door joint, a crate and a ball\n"
    "[file info]\n"
    "fileversion = \"0.21\"\n"
    "[materials]\n"
    "m = \"Thatch\", \"thatch.bmp\", \"\", \"\"\n"
    "[joints]\n"
    "j = \"$JHut0\", (0, 1, 2), 3, 4, 0.25, 0.75\n"
    "[geometry]\n"
    "m = \"Hut\", (0, 0, 0), (1, 0, 0)\n"
    "v = -1, 0, 0\n"
    "v = 1, 0, 0, 0\n"
    "v = 0, 2, 0, 0\n"
    "t = 0, 0\n"
    "t = 1, 0\n"
    "t = 0.5, 1\n"
    "n = 0, 0, 1\n"
    "f = 1, 2, 3, 1, 2, 3, 1, 1, 1, \"Thatch\"\n"
    "f = 9, 2, 3, 1, 2, 3, 1, 1, 1, 1\n"
    "[objects]\n"
    "o = \"Hut-00\", \"Hut\", (10, 0, 5), (0, 90, 0), 1\n"
    "o = \"Hut-01\", \"Hut\", (20, 0, 5), (0, -90, 0), 1.5\n"
    "o = \"Crate\", box, (3, 0, 3), (0, 0, 45), (1, 2, 3)\n"
    "o = \"Ball\", sphere, (-3, 1, 0), (0, 0, 0), 0.5\n"
    "[values]\n"
    "group Hut = {\n"
    "    string Class = \"CInstance\"\n"
    "    int Mass = 40\n"
    "    float Height = 2.5\n"
    "    string Sound = \"hut creak\"\n"
    "}\n"
    "group Crate = { string Class = \"CInstance\" }\n";

// The text scene (read line by line, CR LF or LF alike), the level verbs that
// carve it, and the text exports: "wt" files, CR LF on Windows, LF on Linux.
TEST_F(WindowsBuild, SceneAndLevelTextVerbs) {
  Input("hut.scene", std::vector<uint8_t>(kScene, kScene + sizeof kScene - 1));
  Same({"scene", "import", "hut.scene", "hut.grf"});
  Same({"scene", "import", "missing.txt", "x.grf"});
  Same({"level", "extract", "hut.grf", "some.grf", "Hut-01", "Crate", "Nobody"});
  Same({"level", "strip", "hut.grf", "stripped.grf"});
  Same({"bank", "list", "missing.zsb", "--names", "hut.grf"});
  Same({"sound", "names", "hut.grf"});

  // The exports differ only in their line ends (Same() accounts for them).
  for (const char* base : {"hut", "some"}) {
    EXPECT_EQ(Same({"level", "export", std::string(base) + ".grf", base}).exitCode, 0);
    for (const char* part : {".values.txt", ".region.txt"}) {
      const std::string name = std::string(base) + part;
      const std::string onL = testsupport::ReadText(onLinux.file(name));
      const std::string onW = testsupport::ReadText(onWindows.file(name));
      ASSERT_FALSE(onL.empty()) << name;
      EXPECT_EQ(onL.find('\r'), std::string::npos) << name << ": LF alone on Linux";
      EXPECT_NE(onW.find("\r\n"), std::string::npos) << name << ": CR LF on Windows";
      EXPECT_EQ(testsupport::WithLfLineEnds(onW), onL) << name;
    }
  }
  // Each side's own export, CR LF on Windows, gives the same level.
  Same({"level", "values", "hut.grf", "hut.values.txt", "valued.grf"});
  Same({"level", "merge", "hut.grf", "some.grf", "merged.grf"});
}

// A mini level made of the imported scene: the verbs write the level, its
// texture files and the text exports in both builds alike.
TEST_F(WindowsBuild, MiniLevel) {
  Input("hut.scene", std::vector<uint8_t>(kScene, kScene + sizeof kScene - 1));
  std::filesystem::create_directories(onLinux.file("src"));
  std::filesystem::create_directories(onWindows.file("src"));
  std::filesystem::create_directories(onLinux.file("out"));
  std::filesystem::create_directories(onWindows.file("out"));
  Same({"scene", "import", "hut.scene", "src/big.grf"});
  Same({"tex", "new", "src/big-130.pid", "src/big-130.swp"});
  Same({"level", "mini", "big", "src", "small", "out", "--game-folder", "C:\\Veldmark\\data"});
  Same({"level", "mini", "none", "src", "small2", "out"});
}

// Terrain: a heightmap to WTD and back, and the dump of its tree.
TEST_F(WindowsBuild, TerrainVerbs) {
  std::vector<uint8_t> heights(32 * 32);
  for (size_t i = 0; i < heights.size(); ++i) heights[i] = uint8_t((i % 32) * 5 + (i / 32) * 3);
  std::vector<uint8_t> grey(256 * 4);
  for (int i = 0; i < 256; ++i) grey[i * 4] = grey[i * 4 + 1] = grey[i * 4 + 2] = uint8_t(i);
  Input("height.bmp", textest::Bmp8(32, 32, heights, grey));
  Same({"terrain", "create", "t.wtd", "height.bmp", "--origin", "-100", "50", "--extent", "1000", "--scale", "0.5"});
  Same({"terrain", "export", "t.wtd", "back.bmp"});
  Same({"terrain", "export", "t.wtd", "small.bmp", "--levels", "3"});
  Same({"terrain", "dump", "t.wtd", "tree.txt"});
  Same({"terrain", "dump", "missing.wtd", "none.txt"});
  Same({"terrain", "create", "bad.wtd", "hut.bmp", "--origin", "0", "0", "--extent", "1", "--scale", "1"});
}

// A file compressed by mscompress reads through the system's LZ service under
// Wine to the same bytes as through our own expander on Linux, piece by piece
// and whole, and a compressed level reads like the plain one.
TEST_F(WindowsBuild, MscompressFilesReadThroughTheSystemLzService) {
  REQUIRE_PEER("/usr/bin/mscompress");
  std::vector<uint8_t> content;
  for (uint32_t i = 0; i < 200000; ++i) content.push_back(uint8_t(i % 251 < 120 ? i % 7 : (i * 2654435761u) >> 24));
  Input("data.bin", content);
  MakeLevel("rode.grf");
  for (const char* name : {"data.bin", "rode.grf"}) {
    ASSERT_EQ(testsupport::Run({"/usr/bin/mscompress", onLinux.file(name)}).exitCode, 0);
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
