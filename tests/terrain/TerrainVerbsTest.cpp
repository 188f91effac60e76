// vmtool terrain create / export / dump: arguments, exit codes and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "TerrainTestSupport.h"
#include "core/Messages.h"
#include "TestSupport.h"
#include "core/FileIO.h"

using namespace terraintest;
using testsupport::RunVmtool;

namespace {

class TerrainVerbs : public testsupport::FileTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteHeightmap(file("ramp.bmp"), 16, [](int x, int y) { return 8 * x + 7 * y; }));
  }
  testsupport::RunResult Create(const std::string& out, const std::string& in) {
    return RunVmtool({"terrain", "create", out, in, "--origin", "-100", "50", "--extent", "1000", "--scale", "0.5"});
  }
};

TEST_F(TerrainVerbs, CreateExportAndDumpWithNegativeNumbersAsValues) {
  auto r = Create(file("t.wtd"), file("ramp.bmp"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  WtdHeader header;
  WaveletTree tree;
  ASSERT_TRUE(ReadWtdFile(file("t.wtd"), &header, tree));
  EXPECT_EQ(header.originX, -100.0f);
  EXPECT_EQ(header.originY, 50.0f);
  EXPECT_EQ(header.extent, 1000.0f);
  EXPECT_EQ(header.heightQuant, 4.0f);
  EXPECT_EQ(header.size, 16u);

  const struct {
    std::vector<std::string> levels;
    int side;
  } cases[] = {{{}, 16}, {{"--levels", "-2"}, 4}, {{"--levels", "-5"}, 16}, {{"--levels", "3"}, 8}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"terrain", "export", file("t.wtd"), file("out.bmp")};
    args.insert(args.end(), c.levels.begin(), c.levels.end());
    r = RunVmtool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    BmpInfo info;
    ReadHeightmapPixels(file("out.bmp"), info);
    EXPECT_EQ(info.width, c.side);
    EXPECT_EQ(testsupport::ReadText(file("out.txt")).substr(0, 12), "-100 50 1000");
  }

  r = RunVmtool({"terrain", "dump", file("t.wtd"), file("dump.txt")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(testsupport::ReadText(file("dump.txt")).substr(0, 16), "*          pos: ");
}

TEST_F(TerrainVerbs, UsageErrorsExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"terrain", "create", "a.wtd", "b.bmp", "--extent", "1", "--scale", "1"},
      {"terrain", "create", "a.wtd", "b.bmp", "--origin", "0", "0", "--extent", "1"},
      {"terrain", "create", "a.wtd", "b.bmp", "--origin", "x", "0", "--extent", "1", "--scale", "1"},
      {"terrain", "create", "a.wtd", "b.bmp", "--origin", "0", "0", "--extent", "1", "--scale", "0"},
      {"terrain", "create", "a.wtd", "b.bmp", "--origin", "0", "0", "--extent", "nan", "--scale", "1"},
      {"terrain", "create", "a.wtd", "--origin", "0", "0", "--extent", "1", "--scale", "1"},
      {"terrain", "export", "a.wtd", "b.bmp", "--levels", "2.5"},
      {"terrain", "export", "a.wtd", "b.bmp", "--level", "2"},
      {"terrain", "dump", "a.wtd"},
  };
  for (const auto& args : cases) {
    auto r = RunVmtool(args, dir.path());
    EXPECT_EQ(r.exitCode, 2) << args[1] << " " << args.back() << ": " << r.err;
    EXPECT_NE(r.err.find("Try 'vmtool terrain --help'"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(FileExists(file("a.wtd")));
}

TEST_F(TerrainVerbs, CreateErrorsExitOneAndKeepTheOutput) {
  testsupport::WriteBytes(file("keep.wtd"), {7, 7, 7});
  ASSERT_TRUE(WriteGreyBmp8(file("wide.bmp"), BmpInfo{8, 4, 0}, std::vector<uint8_t>(32, 1), SilentMessages()));
  const struct {
    const char* input;
    const char* message;
  } cases[] = {
      {"wide.bmp", "Cannot load heightmap: Bitmap width and height don't match."},
      {"missing.bmp", "Cannot load heightmap: File not found, or not an 8bit palette .BMP"},
  };
  for (const auto& c : cases) {
    auto r = Create(file("keep.wtd"), file(c.input));
    EXPECT_EQ(r.exitCode, 1) << c.input;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.input), std::string::npos) << r.err;
    r = Create(file("new.wtd"), file(c.input));
    EXPECT_EQ(r.exitCode, 1);
  }
  EXPECT_EQ(testsupport::ReadBytes(file("keep.wtd")), (std::vector<uint8_t>{7, 7, 7}));
  EXPECT_FALSE(FileExists(file("new.wtd")));
}

TEST_F(TerrainVerbs, OutputsOverInputsAreRefused) {
  ASSERT_EQ(Create(file("t.wtd"), file("ramp.bmp")).exitCode, 0);
  const std::vector<uint8_t> wtd = testsupport::ReadBytes(file("t.wtd"));
  testsupport::WriteBytes(file("t.txt"), wtd);
  const std::vector<std::vector<std::string>> cases = {
      {"terrain", "create", "ramp.bmp", "./ramp.bmp", "--origin", "0", "0", "--extent", "1", "--scale", "1"},
      {"terrain", "export", "t.wtd", "./t.wtd"},
      {"terrain", "export", "t.txt", "t.bmp"},  // its text file would be the input
      {"terrain", "dump", "t.wtd", "t.wtd"},
  };
  for (const auto& args : cases) {
    auto r = RunVmtool(args, dir.path());
    EXPECT_EQ(r.exitCode, 1) << args[1];
    EXPECT_NE(r.err.find("is the same file as"), std::string::npos) << r.err;
  }
  EXPECT_EQ(testsupport::ReadBytes(file("t.wtd")), wtd);
  EXPECT_EQ(testsupport::ReadBytes(file("t.txt")), wtd);
  EXPECT_FALSE(FileExists(file("t.bmp")));
}

TEST_F(TerrainVerbs, BadWtdFilesExitOneAndWriteNothing) {
  ASSERT_EQ(Create(file("t.wtd"), file("ramp.bmp")).exitCode, 0);
  // Every node present: deeper than the 4 levels of a 16 x 16 terrain.
  auto allOnes = [&](size_t bytes) {
    std::vector<uint8_t> wtd = testsupport::ReadBytes(file("t.wtd"));
    wtd.resize(bytes, 0);
    testsupport::WriteBytes(file("deep.wtd"), WithField(wtd, kWtdHeaderBits, 0xFFFFFFFFu, 32, true));
  };
  allOnes(4000);
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"terrain", "export", "missing.wtd", "m.bmp"}, "missing.wtd"},
      {{"terrain", "dump", "missing.wtd", "m.txt"}, "missing.wtd"},
      {{"terrain", "export", "deep.wtd", "m.bmp"}, "deeper than 4 levels"},
      {{"terrain", "export", "t.wtd", "m.bmp", "--levels", "15"}, "larger than 16384 x 16384"},
      {{"terrain", "export", "t.wtd", "m.bmp", "--levels", "99999999999"}, "larger than 16384 x 16384"},
  };
  for (const auto& c : cases) {
    auto r = RunVmtool(c.args, dir.path());
    EXPECT_EQ(r.exitCode, 1) << c.args[2];
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
  for (const char* name : {"m.bmp", "m.txt"}) EXPECT_FALSE(FileExists(file(name))) << name;
  // The dump reads no header: it allows 16 levels, and this tree nests deeper.
  allOnes(200000);
  auto r = RunVmtool({"terrain", "dump", "deep.wtd", "d.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("deeper than 16 levels"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(file("d.txt")));
}

// A 92-byte file may claim a terrain of any side: a flat one is a small file
// (a 96-byte one whose few nodes are cut off is refused as cut, at once). Its
// picture is written as any other,
// within the memory of its grid (4 bytes a sample; the pixels are made band by
// band as they are written), and the time goes into the samples rather than
// into the missing parts of the tree.
TEST_F(TerrainVerbs, SmallFileOfALargeTerrainExportsInMemoryThatDoesNotGrowWithItsSide) {
  // A few bytes may rightly describe the largest terrain: its picture (up to
  // 256 MB) is written band by band from rows rebuilt one at a time, so
  // memory stays the same whatever the side.
  const std::string repro = std::string(VM_SOURCE_DIR) + "/fuzz/corpus/wtd/repro-4096-side-96-bytes.wtd";
  ASSERT_EQ(testsupport::ReadBytes(repro).size(), 96u);
  auto r = testsupport::RunVmtoolWithMemoryLimit({"terrain", "export", repro, file("cut.bmp")}, uint64_t(64) << 20);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("the file is cut short"), std::string::npos) << r.err;
  EXPECT_FALSE(FileExists(file("cut.bmp")));
  WtdHeader header;
  header.base = 300;
  header.extent = 1000;
  header.heightQuant = 2;
  WaveletTree flat;
  for (uint32_t side : {4096u, kWtdMaxSide}) {
    header.size = side;
    ASSERT_TRUE(WriteWtdFile(file("flat-" + std::to_string(side) + ".wtd"), header, flat));
    ASSERT_EQ(testsupport::ReadBytes(file("flat-" + std::to_string(side) + ".wtd")).size(), 92u);
  }

  const struct {
    std::string wtd;
    uint64_t side;
  } cases[] = {{file("flat-4096.wtd"), 4096}, {file("flat-16384.wtd"), kWtdMaxSide}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wtd);
    r = testsupport::RunVmtoolWithMemoryLimit({"terrain", "export", c.wtd, file("big.bmp")}, uint64_t(64) << 20);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::FILE* picture = std::fopen(file("big.bmp").c_str(), "rb");
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(std::fseek(picture, 0, SEEK_END), 0);
    EXPECT_EQ(uint64_t(std::ftell(picture)), 1078 + c.side * c.side);
    if (c.side == kWtdMaxSide) {
      // Flat at 150: every pixel is the highest point's 255, the last row too.
      uint8_t last[4096];
      ASSERT_EQ(std::fseek(picture, -long(sizeof last), SEEK_END), 0);
      ASSERT_EQ(std::fread(last, 1, sizeof last, picture), sizeof last);
      EXPECT_TRUE(std::all_of(last, last + sizeof last, [](uint8_t v) { return v == 255; }));
      char text[64];
      std::snprintf(text, sizeof text, "0 0 1000 %g\n", 150.0 / 255);
      EXPECT_EQ(testsupport::ReadText(file("big.txt")), text);
    }
    std::fclose(picture);
    EXPECT_TRUE(FileExists(file("big.txt")));
  }
}

TEST_F(TerrainVerbs, AFileMadeToSpreadItsTreeIsExportedAndDumpedWithinTwiceItsSize) {
  // Every node above the last two levels has its four children, every node
  // of the last but one level a single child, with the smallest fields: each
  // of those children takes about 12 bits of the file, and held whole the
  // tree took about 48 times the file (1.4 MB, 68 MB). Export and dump hold
  // a few strips of it at a time.
  const int levels = 11;
  WaveletTree tree;
  tree.root().c1 = 1;
  std::function<void(int32_t, int)> grow = [&](int32_t index, int depth) {
    if (depth >= levels - 1) return;
    const int children = depth == levels - 2 ? 1 : 4;
    for (int i = 0; i < children; ++i) {
      const int32_t child = tree.addChild(index, i);
      tree.nodes[size_t(child)].c1 = 1;
      grow(child, depth + 1);
    }
  };
  grow(0, 0);
  WtdHeader header;
  header.size = 1u << levels;
  header.heightQuant = 2;
  header.extent = 1;
  ASSERT_TRUE(WriteWtdFile(file("spread.wtd"), header, tree));
  tree = WaveletTree();
  const uint64_t size = testsupport::ReadBytes(file("spread.wtd")).size();
  ASSERT_GT(size, uint64_t(1) << 20);

  const std::vector<std::string> commands[] = {
      {"terrain", "export", file("spread.wtd"), file("spread.bmp")},
      {"terrain", "dump", file("spread.wtd"), file("spread.txt")},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[1]);
    auto r = testsupport::RunVmtoolWithMemoryLimit(command, (uint64_t(64) << 20) + 2 * size);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_EQ(testsupport::ReadBytes(file("spread.bmp")).size(), 1078u + (1u << (2 * levels)));
}

// The text file's name is made from the picture's: a final ".bmp" (any case)
// becomes ".txt", any other name gets ".txt" added. It stays in the picture's
// folder, so a file beside that folder is never touched.
TEST_F(TerrainVerbs, ExportTextFileIsMadeFromThePictureNameInItsFolder) {
  ASSERT_EQ(Create(file("t.wtd"), file("ramp.bmp")).exitCode, 0);
  ASSERT_TRUE(std::filesystem::create_directory(file("out")));
  testsupport::WriteText(file("out.txt"), "a user's notes\n");
  testsupport::WriteText(file(".txt"), "hidden\n");
  const struct {
    const char* picture;
    const char* text;
  } cases[] = {
      {"out/map", "out/map.txt"}, {"ab", "ab.txt"},          {"pic.BMP", "pic.txt"},
      {"x.png", "x.png.txt"},     {"out/m.Bmp", "out/m.txt"}, {"pic.txt", "pic.txt.txt"},
      {"x.jpg", "x.jpg.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    // A build without libpng writes no PNG (see PngPicturesNeedLibpng).
    if (!VM_IMAGES_BUILT && std::string(c.picture) == "x.png") continue;
    auto before = testsupport::FolderFiles(dir.path());
    auto r = RunVmtool({"terrain", "export", "t.wtd", c.picture}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto after = testsupport::FolderFiles(dir.path());
    // Exactly the picture and its text file are new; nothing else changed.
    ASSERT_EQ(after.count(c.picture), 1u);
    ASSERT_EQ(after.count(c.text), 1u);
    EXPECT_EQ(testsupport::ReadText(file(c.text)).substr(0, 12), "-100 50 1000");
    after.erase(c.picture);
    after.erase(c.text);
    EXPECT_EQ(after, before);
    std::remove(file(c.picture).c_str());
    std::remove(file(c.text).c_str());
  }
  EXPECT_EQ(testsupport::ReadText(file("out.txt")), "a user's notes\n");
  EXPECT_EQ(testsupport::ReadText(file(".txt")), "hidden\n");
}

// `terrain export OUT.png` writes a 16-bit grey PNG and its text file; a
// build without libpng refuses it naming the library, and writes neither.
// (The picture's pixels: TerrainPictures.PngExportHoldsTheBmpExportsPixelsInSixteenBits.)
TEST_F(TerrainVerbs, PngPicturesNeedLibpng) {
  ASSERT_EQ(Create(file("t.wtd"), file("ramp.bmp")).exitCode, 0);
  auto r = RunVmtool({"terrain", "export", "t.wtd", "map.png"}, dir.path());
  if (VM_IMAGES_BUILT) {
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> png = testsupport::ReadBytes(file("map.png"));
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    EXPECT_EQ(png[24], 16);  // bits per sample
    EXPECT_EQ(png[25], 0);   // grey
    EXPECT_EQ(testsupport::ReadText(file("map.png.txt")).substr(0, 12), "-100 50 1000");
  } else {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("map.png: PNG pictures need libpng, which this build lacks"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(file("map.png")));
    EXPECT_FALSE(FileExists(file("map.png.txt")));
  }
}

TEST_F(TerrainVerbs, ExportToAFolderIsAUsageError) {
  ASSERT_EQ(Create(file("t.wtd"), file("ramp.bmp")).exitCode, 0);
  ASSERT_TRUE(std::filesystem::create_directory(file("out")));
  const auto before = testsupport::FolderFiles(dir.path());
  for (const char* picture : {"out/", "out", "./out/", "out\\", ""}) {
    SCOPED_TRACE(picture);
    auto r = RunVmtool({"terrain", "export", "t.wtd", picture}, dir.path());
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("OUT.bmp"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("give a file name"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::FolderFiles(dir.path()), before);
  }
  // The library refuses it as well.
  EXPECT_FALSE(ExportWtdAsBmp(file("t.wtd"), file("out/"), -1, SilentMessages()));
  EXPECT_EQ(testsupport::FolderFiles(dir.path()), before);
}

// The picture and its text file are written together: a text file that
// cannot be written leaves the picture as it was (or absent).
TEST_F(TerrainVerbs, AFailedTextFileLeavesNoNewPicture) {
  ASSERT_EQ(Create(file("t.wtd"), file("ramp.bmp")).exitCode, 0);
  ASSERT_TRUE(std::filesystem::create_directory(file("old.txt")));
  ASSERT_TRUE(std::filesystem::create_directory(file("new.txt")));
  testsupport::WriteBytes(file("old.bmp"), {1, 2, 3});
  const auto before = testsupport::FolderFiles(dir.path());
  for (const char* picture : {"old.bmp", "new.bmp"}) {
    SCOPED_TRACE(picture);
    auto r = RunVmtool({"terrain", "export", "t.wtd", picture}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(std::string(picture).substr(0, 3) + ".txt: cannot replace: Is a directory"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(testsupport::FolderFiles(dir.path()), before);
  }
  EXPECT_FALSE(FileExists(file("new.bmp")));
}

// Outputs of one export are never one file: a text file that is a second
// name (a hard link) of the picture is refused before anything is written.
TEST_F(TerrainVerbs, APictureAndTextThatAreOneFileAreRefused) {
  ASSERT_EQ(Create(file("t.wtd"), file("ramp.bmp")).exitCode, 0);
  testsupport::WriteBytes(file("p.bmp"), {4, 5});
  std::filesystem::create_hard_link(file("p.bmp"), file("p.txt"));
  const auto before = testsupport::FolderFiles(dir.path());
  auto r = RunVmtool({"terrain", "export", "t.wtd", "p.bmp"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("vmtool: p.bmp: is the same file as p.txt; nothing was written"), std::string::npos) << r.err;
  EXPECT_EQ(testsupport::FolderFiles(dir.path()), before);
}

// An empty file, a cut one and one that is no WTD are refused by export and
// dump, naming the file and the problem; the 92-byte file of a flat terrain
// is a whole WTD file.
TEST_F(TerrainVerbs, EmptyCutAndForeignFilesAreRefused) {
  ASSERT_EQ(Create(file("t.wtd"), file("ramp.bmp")).exitCode, 0);
  const std::vector<uint8_t> whole = testsupport::ReadBytes(file("t.wtd"));
  ASSERT_GT(whole.size(), 100u);
  auto prefix = [&](size_t n) { return std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)); };
  testsupport::WriteBytes(file("empty.wtd"), {});
  testsupport::WriteBytes(file("header.wtd"), prefix(50));
  testsupport::WriteBytes(file("short.wtd"), prefix(92));
  testsupport::WriteBytes(file("odd.wtd"), prefix(whole.size() - 1));
  testsupport::WriteBytes(file("cut.wtd"), prefix(whole.size() - 8));
  testsupport::WriteBytes(file("one.wtd"), prefix(1));
  testsupport::WriteBytes(file("bmp.wtd"), testsupport::ReadBytes(file("ramp.bmp")));
  std::vector<uint8_t> untagged = whole;
  untagged[2] = 0;  // the format tag 1001 is the high half of the first word
  testsupport::WriteBytes(file("untagged.wtd"), untagged);
  const struct {
    const char* wtd;
    std::string problem;
  } cases[] = {
      {"empty.wtd", "empty.wtd: the file is empty"},
      {"one.wtd", "one.wtd: not a WTD file"},
      {"bmp.wtd", "bmp.wtd: not a WTD file: it does not begin with the format tag 1001"},
      {"untagged.wtd", "untagged.wtd: not a WTD file"},
      {"header.wtd", "header.wtd: the file is cut short: 50 bytes, less than the 90-byte header"},
      {"short.wtd", "short.wtd: the file is cut short: its coefficient tree needs"},
      {"odd.wtd", "odd.wtd: the file is cut short: " + std::to_string(whole.size() - 1) +
                      " bytes, not a whole number of 32-bit words"},
      {"cut.wtd", "cut.wtd: the file is cut short: its coefficient tree needs"},
  };
  testsupport::WriteBytes(file("old.bmp"), {1});
  testsupport::WriteBytes(file("old.txt"), {2});
  const auto before = testsupport::FolderFiles(dir.path());
  for (const auto& c : cases) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"terrain", "export", c.wtd, "old.bmp"},
          std::vector<std::string>{"terrain", "export", c.wtd, "new.bmp"},
          std::vector<std::string>{"terrain", "dump", c.wtd, "old.txt"},
          std::vector<std::string>{"terrain", "dump", c.wtd, "new.txt"}}) {
      SCOPED_TRACE(args[1] + " " + c.wtd + " " + args[3]);
      auto r = RunVmtool(args, dir.path());
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
      EXPECT_EQ(testsupport::FolderFiles(dir.path()), before);
    }
  }
  // A flat terrain: the header and one bit, in 92 bytes.
  WtdHeader header;
  header.size = 64;
  header.base = 10;
  header.extent = 5;
  header.heightQuant = 2;
  WaveletTree flat;
  ASSERT_TRUE(WriteWtdFile(file("flat.wtd"), header, flat));
  ASSERT_EQ(testsupport::ReadBytes(file("flat.wtd")).size(), 92u);
  auto r = RunVmtool({"terrain", "export", "flat.wtd", "flat.bmp"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(testsupport::ReadBytes(file("flat.bmp")).size(), 1078u + 64 * 64);
  char text[64];
  std::snprintf(text, sizeof text, "0 0 5 %g\n", 5.0 / 255);  // the flat height 10 / 2
  EXPECT_EQ(testsupport::ReadTextExport(file("flat.txt")), text);
  r = RunVmtool({"terrain", "dump", "flat.wtd", "flat-dump.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(testsupport::ReadTextExport(file("flat-dump.txt")), "*\n");
}

// Numbers a float cannot hold are said to be out of range; the height scale
// must be greater than 0.
TEST_F(TerrainVerbs, NumbersOutOfRangeAreSaidToBe) {
  const auto before = testsupport::FolderFiles(dir.path());
  const struct {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--origin", "0", "0", "--extent", "1e40", "--scale", "1"},
       "--extent 1e40 is out of range: a float holds at most 3.40282e+38 either way"},
      {{"--origin", "0", "0", "--extent", "-1e400", "--scale", "1"}, "--extent -1e400 is out of range"},
      {{"--origin", "0", "0", "--extent", "1e-50", "--scale", "1"},
       "--extent 1e-50 is out of range: too close to 0 for a float"},
      {{"--origin", "1e39", "0", "--extent", "1", "--scale", "1"}, "--origin 1e39 is out of range"},
      {{"--origin", "0", "-4e38", "--extent", "1", "--scale", "1"}, "--origin -4e38 is out of range"},
      {{"--origin", "0", "0", "--extent", "1", "--scale", "1e39"}, "--scale 1e39 is out of range"},
      {{"--origin", "0", "0", "--extent", "1", "--scale", "1e-39"},
       "--scale 1e-39 is out of range: at least 5.87747e-39"},
      {{"--origin", "0", "0", "--extent", "1", "--scale", "-0.5"}, "--scale needs a number greater than 0"},
      {{"--origin", "0", "0", "--extent", "1", "--scale", "0"}, "--scale needs a number greater than 0"},
      {{"--origin", "0", "0", "--extent", "0", "--scale", "1"}, "--extent needs a number other than 0"},
      {{"--origin", "0", "0", "--extent", "inf", "--scale", "1"}, "--extent needs a number other than 0"},
      {{"--origin", "x", "0", "--extent", "1", "--scale", "1"}, "--origin needs two numbers"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"terrain", "create", "n.wtd", "ramp.bmp"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.message);
    auto r = RunVmtool(args, dir.path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(std::string("vmtool: ") + c.message), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::FolderFiles(dir.path()), before);
  }
  // The ends of the ranges are accepted.
  auto r = RunVmtool({"terrain", "create", "n.wtd", "ramp.bmp", "--origin", "-3.4e38", "3.4e38", "--extent", "1e-44",
                      "--scale", "5.9e-39"},
                     dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
