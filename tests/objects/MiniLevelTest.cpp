// The mini-level build: the texture half on a hand-made directory, and the
// whole build through vmtool on a generated level with textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "../textures/TexTestSupport.h"
#include "ObjectTestLevels.h"
#include "TestSupport.h"
#include "core/FileIO.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "level/LevelFile.h"
#include "objects/Objects.h"
#include "sound/SoundId.h"
#include "textures/TextureAdder.h"
#include "textures/TextureDirectory.h"
#include "textures/TexturePages.h"

using namespace objecttest;
using testsupport::FileTest;

namespace {

Material Textured(const std::string& texture) {
  Material material;
  material.texture = texture;
  material.map2 = texture + "_mask";
  return material;
}

uint32_t KeyOf(const std::string& texture) { return NameValueId(0x3F800000u, texture, ""); }

class MiniTexturesTest : public FileTest {
 protected:
  // A directory with A, B and C (each with one mip level), D without palette,
  // and word6 / word11 set everywhere.
  void WriteSourcePid() {
    textest::PidBytes pid;
    pid.palettes = {textest::Palette(4)};
    uint32_t offset = 0;
    for (const char* name : {"A", "B", "C", "D"}) {
      const uint32_t palette = std::string(name) == "D" ? 0xFFFFFFFFu : 0u;
      auto image = textest::EntryWords(offset, 8, 8, KeyOf(name), palette);
      auto mip = textest::EntryWords(offset + 8, 4, 4, KeyOf(name), palette, 1);
      image[6] = mip[6] = 7;
      image[11] = mip[11] = 9;
      pid.entries.push_back(image);
      pid.entries.push_back(mip);
      offset += 16;
    }
    testsupport::WriteBytes(file("src.pid"), pid.Build());
  }
};

TEST_F(MiniTexturesTest, DirectoryKeepsTheUsedEntriesInOrder) {
  WriteSourcePid();
  Level level;
  Mesh& first = AddMesh(level, "First", "CTree");
  first.materials = {Textured("B"), Material()};
  Mesh& second = AddMesh(level, "Second", "CTree");
  second.materials = {Textured("A"), Textured("D")};
  Mesh& gate = AddMesh(level, "MGate02-00", "CInstance");
  gate.materials = {Textured("C")};
  Mesh& playerGate = AddMesh(level, "MGate01-00", "Player");
  playerGate.materials = {Textured("A")};
  LevelPaths src, dest;
  src.pid = file("src.pid");
  dest.pid = file("dest.pid");
  ASSERT_TRUE(Succeeded(PrepareMiniLevelTextures(level, dest, src, true, false, SilentMessages())));
  TextureDirectory saved;
  ASSERT_TRUE(Succeeded(saved.Load(dest.pid)));
  // Without the strip step the gate keeps C, so C stays too; A, B, C, D in
  // their old order with their mip levels.
  std::vector<uint32_t> keys;
  for (const PidEntry& entry : saved.entries) {
    keys.push_back(entry.textureKey);
    EXPECT_EQ(entry.word6, 0u);
    EXPECT_EQ(entry.word11, 0u);
  }
  EXPECT_EQ(keys, (std::vector<uint32_t>{KeyOf("A"), KeyOf("A"), KeyOf("B"), KeyOf("B"), KeyOf("C"), KeyOf("C"),
                                         KeyOf("D"), KeyOf("D")}));
  // The texture without a palette loses its names.
  EXPECT_EQ(second.materials[1].texture, "");
  EXPECT_EQ(second.materials[1].map2, "");
  EXPECT_EQ(second.materials[0].texture, "A");
}

TEST_F(MiniTexturesTest, FixedMeshesLoseTheirTexturesUnlessOfAKeptClass) {
  WriteSourcePid();
  Level level;
  Mesh& gate = AddMesh(level, "MGate02-00", "CInstance");
  gate.materials = {Textured("C")};
  Mesh& playerGate = AddMesh(level, "MGate01-00", "Player");
  playerGate.materials = {Textured("A")};
  Mesh& tree = AddMesh(level, "Tree", "CTree");
  tree.materials = {Textured("B")};
  AddBool(tree, "Curved", true);
  Mesh& straight = AddMesh(level, "Straight", "CTree");
  AddBool(straight, "Curved", false);
  LevelPaths src, dest;
  src.pid = file("src.pid");
  dest.pid = file("dest.pid");
  dest.swp = file("dest.swp");
  src.swp = file("src.swp");
  testsupport::WriteBytes(src.swp, std::vector<uint8_t>(kNewSwpSize, 0));
  const std::string savedStart = StartDirectory;
  StartDirectory = dir.path();
  MessageRecorder said;
  testing::internal::CaptureStderr();
  const Status prepared = PrepareMiniLevelTextures(level, dest, src, true, true, said);
  const std::string stderrText = testing::internal::GetCapturedStderr();
  const std::string trace = said.Text(MessageChannel::kTrace);
  StartDirectory = savedStart;
  EXPECT_TRUE(Succeeded(prepared));
  EXPECT_EQ(gate.materials[0].texture, "");
  EXPECT_EQ(gate.materials[0].map2, "");
  EXPECT_EQ(playerGate.materials[0].texture, "A");
  EXPECT_NE(trace.find("WARNING: Mesh Tree has Curved flag, will only work if was originally in level\n"),
            std::string::npos)
      << trace;
  EXPECT_EQ(trace.find("Mesh Straight"), std::string::npos);
  // The warnings go to the caller's sink, the rebuild's progress and its
  // picture on its output channel; nothing reaches standard error.
  EXPECT_EQ(said.Text(MessageChannel::kOutput), "Creating SWP \"" + dest.swp + "\"...\nAdding textures...\nSaved PID \"" +
                                                    dest.pid + "\"\nWriting PID picture \"" + file("pid.bmp") + "\"\n");
  EXPECT_EQ(stderrText, "");
}

// A source that cannot be read fails the texture half before it writes
// anything: the reason names the file, and dest's files keep their bytes.
TEST_F(MiniTexturesTest, UnreadableSourcesChangeNothing) {
  WriteSourcePid();
  testsupport::WriteBytes(file("src.swp"), std::vector<uint8_t>(kNewSwpSize, 0));
  testsupport::WriteText(file("dest.pid"), "old directory");
  testsupport::WriteText(file("dest.swp"), "old pages");
  struct Case {
    const char* pid;
    const char* swp;
    const char* named;
    const char* reason;
    bool trimAloneFails;  // the trim alone reads no page file
  } cases[] = {
      {"missing.pid", "src.swp", "missing.pid", "No such file or directory", true},
      {"src.pid", "missing.swp", "missing.swp", "No such file or directory", false},
      {"src.swp", "src.swp", "src.swp", "not a PID file", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Level level;
    Mesh& tree = AddMesh(level, "Tree", "CTree");
    tree.materials = {Textured("A")};
    LevelPaths src, dest;
    src.pid = file(c.pid);
    src.swp = file(c.swp);
    dest.pid = file("dest.pid");
    dest.swp = file("dest.swp");
    for (bool build : {false, true}) {
      if (!build && !c.trimAloneFails) continue;
      const Status refused = PrepareMiniLevelTextures(level, dest, src, true, build, SilentMessages());
      EXPECT_FALSE(refused);
      EXPECT_NE(refused.message().find(c.named), std::string::npos) << refused.message();
      EXPECT_NE(refused.message().find(c.reason), std::string::npos) << refused.message();
      EXPECT_EQ(testsupport::ReadText(dest.pid), "old directory");
      EXPECT_EQ(testsupport::ReadText(dest.swp), "old pages");
    }
  }
}

// ---- the whole build ---------------------------------------------------------

class MiniLevelTest : public FileTest {
 protected:
  void SetUp() override {
    for (const char* folder : {"src", "dest", "work"}) std::filesystem::create_directories(file(folder));
    MakeTextures();
    MakeLevel();
  }

  void MakeTextures() {
    const std::string pid = file("src/big-130.pid"), swp = file("src/big-130.swp");
    testsupport::WriteBytes(pid, textest::PidBytes().Build());  // an empty directory
    auto result = testsupport::RunVmtool({"tex", "new-swp", swp});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    uint32_t seed = 3;
    for (const char* name : {"sky", "kesa", "tree", "trigger"}) {
      std::vector<uint8_t> rows = textest::Pattern(16, 16, seed);
      testsupport::WriteBytes(file(std::string(name) + ".bmp"), textest::Bmp8(16, 16, rows, textest::Palette(256, seed)));
      result = testsupport::RunVmtool({"tex", "add", pid, swp, file(std::string(name) + ".bmp"), "--name", name, "--mips"});
      ASSERT_EQ(result.exitCode, 0) << result.err;
      ++seed;
    }
  }

  void MakeLevel() {
    Level level;
    Instance& sky = AddObject(level, "Sky", "CSky");
    sky.mesh->materials = {Textured("sky")};
    for (int i = 0; i < 3; ++i) AddString(*sky.mesh, "Anim0" + std::to_string(i), "clouds");
    Instance& kesa = AddObject(level, "Kesa", "Player");
    kesa.mesh->materials = {Textured("kesa")};
    for (int i = 0; i <= 12; ++i) AddString(*kesa.mesh, (i < 10 ? "A0" : "A") + std::to_string(i), "Gun-00");
    for (const char* part : {"Body", "Foot", "Hand"}) AddString(*kesa.mesh, part, "Gun-00");
    // The player's values name the gun's instance (which brings it along) and
    // its mesh (which the verifier looks for): one name for both.
    Mesh& gun = AddMesh(level, "Gun-00", "CGun");
    gun.materials = {Textured("kesa")};
    AddInstance(level, "Gun-00", &gun);
    Instance& placement = AddObject(level, "Placement", "TerrainPlacement");
    AddString(*placement.mesh, "File", "big.wtd");
    Instance& trigger = AddObject(level, "Trig_Start", "CStartTrigger");
    trigger.mesh->materials = {Textured("trigger")};
    Instance& tree = AddObject(level, "Tree", "CTree");
    tree.mesh->materials = {Textured("tree")};
    for (auto& mesh : level.meshes) {
      mesh->vertices = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};
      mesh->normals = {Vector3(0, 0, 1), Vector3(0, 0, 1), Vector3(0, 0, 1)};
      mesh->uvs = {Uv(0, 0), Uv(1, 0), Uv(0, 1)};
      Face face;
      face.v[1] = face.uv[1] = face.n[1] = 1;
      face.v[2] = face.uv[2] = face.n[2] = 2;
      mesh->faces = {face};
    }
    ASSERT_TRUE(Succeeded(WriteLevel(level, file("src/big.grf"), SilentMessages())));
  }
};

TEST_F(MiniLevelTest, BuildsAVerifiedLevelWithOnlyItsTextures) {
  auto result = testsupport::RunVmtool({"level", "mini", "big", file("src"), "small", file("dest"), "--game-folder",
                                        "C:\\Veldmark\\levels"},
                                       file("work"));
  // Every verifier message is printed; none is an error for this level.
  EXPECT_EQ(result.out.find("ERROR:"), std::string::npos) << result.out;
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;

  Level mini;
  ASSERT_TRUE(ReadLevel(file("dest/small.grf"), mini, SilentMessages()));
  EXPECT_EQ(InstanceNames(mini), (std::vector<std::string>{"Sky-00", "Kesa-00", "Gun-00", "Placement-00",
                                                           "Trig_Start-00"}));
  EXPECT_EQ(mini.findMesh("Sky")->values->find("Anim00"), nullptr);

  // The new directory: only the used textures, in their previous order.
  TextureDirectory source, made;
  ASSERT_TRUE(source.Load(file("src/big-130.pid")));
  ASSERT_TRUE(made.Load(file("dest/small-130.pid")));
  std::vector<uint32_t> expected, got;
  // (The packer's marker entry is in every directory it finishes.)
  for (const PidEntry& entry : source.entries)
    if (entry.mipTag == 0 && entry.textureKey != KeyOf("tree") && entry.textureKey != kMarkerKey)
      expected.push_back(entry.textureKey);
  for (const PidEntry& entry : made.entries)
    if (entry.mipTag == 0 && entry.textureKey != kMarkerKey) got.push_back(entry.textureKey);
  EXPECT_EQ(got, expected);
  ASSERT_EQ(got.size(), 3u) << testsupport::RunVmtool({"tex", "list", file("src/big-130.pid")}).out
                            << testsupport::RunVmtool({"tex", "list", file("dest/small-130.pid")}).out;
  // Their texels came along.
  for (const char* name : {"sky", "kesa", "trigger"}) {
    char key[16];
    std::snprintf(key, sizeof key, "%08x", KeyOf(name));
    auto before = testsupport::RunVmtool({"tex", "extract", file("src/big-130.pid"), file("src/big-130.swp"), key,
                                          file(std::string("before-") + name + ".bmp")});
    auto after = testsupport::RunVmtool({"tex", "extract", file("dest/small-130.pid"), file("dest/small-130.swp"),
                                         key, file(std::string("after-") + name + ".bmp")});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_EQ(testsupport::ReadBytes(file(std::string("before-") + name + ".bmp")),
              testsupport::ReadBytes(file(std::string("after-") + name + ".bmp")))
        << name;
  }
  // The SCN names the GRF under the game folder, the extension in capitals.
  const std::vector<uint8_t> scn = testsupport::ReadBytes(file("dest/small.scn"));
  const std::string text(scn.begin(), scn.end());
  EXPECT_NE(text.find("C:\\Veldmark\\levels\\small.GRF"), std::string::npos);
  // No SPZ; the exports and the picture in the current folder.
  EXPECT_FALSE(FileExists(file("dest/small-130.spz")));
  for (const char* made : {"lev.values.txt", "lev.region.txt", "lev2.values.txt", "lev2.region.txt", "pid.bmp"})
    EXPECT_TRUE(FileExists(file(std::string("work/") + made))) << made;
}

// Every file of a folder (and its subfolders) with its bytes.
std::map<std::string, std::vector<uint8_t>> FolderBytes(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().string()] = testsupport::ReadBytes(entry.path().string());
  return files;
}

// Every source is read and checked before anything is written: a source
// file missing or unreadable, or a destination folder that is missing, names
// the file and the system's reason, exits 1 and leaves the destination (and
// the exports of the current folder) as they were.
TEST_F(MiniLevelTest, SourcesAndDestinationAreCheckedBeforeAnythingIsWritten) {
  // An earlier mini level in the destination.
  for (const char* name : {"small.scn", "small.grf", "small-130.pid", "small-130.swp"})
    testsupport::WriteText(file(std::string("dest/") + name), std::string("old ") + name);
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::string destDir;
    std::string named;
    std::string reason;
  } cases[] = {
      {"no PID", [&] { std::filesystem::remove(file("src/big-130.pid")); }, file("dest"), "big-130.pid",
       "No such file or directory"},
      {"no SWP", [&] { std::filesystem::remove(file("src/big-130.swp")); }, file("dest"), "big-130.swp",
       "No such file or directory"},
      {"no SWP but an SPZ",
       [&] {
         std::filesystem::remove(file("src/big-130.swp"));
         testsupport::WriteBytes(file("src/big-130.spz"), {0, 0, 0, 0});
       },
       file("dest"), "big-130.swp", "tex expand"},
      {"a PID that is no PID", [&] { testsupport::WriteText(file("src/big-130.pid"), "PID?"); }, file("dest"),
       "big-130.pid", "not a PID file"},
      {"no GRF", [&] { std::filesystem::remove(file("src/big.grf")); }, file("dest"), "big.grf",
       "No such file or directory"},
      {"no destination folder", [] {}, file("nowhere"), file("nowhere/small.grf"), "No such file or directory"},
  };
  const auto source = FolderBytes(file("src"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    const auto dest = FolderBytes(file("dest"));
    const auto work = FolderBytes(file("work"));
    const std::vector<std::string> args{"level", "mini", "big", file("src"), "small", c.destDir};
    auto result = testsupport::RunVmtool(args, file("work"));
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Verifying"), std::string::npos) << result.out;
    EXPECT_EQ(FolderBytes(file("dest")), dest);
    EXPECT_EQ(FolderBytes(file("work")), work);
    EXPECT_FALSE(std::filesystem::exists(file("nowhere")));
    // The sources back as they were for the next case.
    std::filesystem::remove_all(file("src"));
    std::filesystem::create_directories(file("src"));
    for (const auto& [path, bytes] : source) testsupport::WriteBytes(path, bytes);
  }
}

// A write that fails (the file size limit stands in for a full disk) names
// the file and the system's reason, exits 1 and leaves all four destination
// files as they were: they are put in place together.
TEST_F(MiniLevelTest, AFailedWriteLeavesTheDestinationAsItWas) {
  if (!testsupport::kHaveFileSizeLimit) GTEST_SKIP() << "no file size limit to run a program under here";
  for (const char* name : {"small.scn", "small.grf", "small-130.pid", "small-130.swp"})
    testsupport::WriteText(file(std::string("dest/") + name), std::string("old ") + name);
  const auto dest = FolderBytes(file("dest"));
  const auto source = FolderBytes(file("src"));
  // Everything but the 6 MB page file fits under the limit.
  auto result = testsupport::RunVmtoolWithFileLimit({"level", "mini", "big", file("src"), "small", file("dest")},
                                                    uint64_t(1) << 20, file("work"));
  EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
  EXPECT_NE(result.err.find("small-130.swp"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
  EXPECT_EQ(FolderBytes(file("dest")), dest);
  EXPECT_EQ(FolderBytes(file("src")), source);
}

// The game folder written into the SCN gets a backslash unless it already
// ends in a separator; a '-' in the folders of the levels plays no part in
// the verifier's name match, while a verifier error still fails the build.
TEST_F(MiniLevelTest, GameFolderSeparatorsAndFolderNames) {
  struct Case {
    const char* gameFolder;
    const char* written;
  } folders[] = {
      {"levels/", "levels/small.GRF"},
      {"C:\\Veldmark\\", "C:\\Veldmark\\small.GRF"},
      {"levels", "levels\\small.GRF"},
  };
  for (const Case& c : folders) {
    SCOPED_TRACE(c.gameFolder);
    auto result = testsupport::RunVmtool(
        {"level", "mini", "big", file("src"), "small", file("dest"), "--game-folder", c.gameFolder}, file("work"));
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::vector<uint8_t> scn = testsupport::ReadBytes(file("dest/small.scn"));
    const std::string text(scn.begin(), scn.end());
    // The record: 0x16, three zero bytes, the text and its zero.
    EXPECT_NE(text.find(std::string("\x16\0\0\0", 4) + c.written + std::string(1, '\0')), std::string::npos)
        << text;
  }
  // Levels in folders whose names hold a '-'.
  std::filesystem::create_directories(file("my-levels"));
  std::filesystem::copy(file("src"), file("my-levels/src-1"));
  std::filesystem::create_directories(file("my-levels/out-2"));
  auto result = testsupport::RunVmtool(
      {"level", "mini", "big", file("my-levels/src-1"), "small", file("my-levels/out-2")}, file("work"));
  EXPECT_EQ(result.out.find("ERROR:"), std::string::npos) << result.out;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(FileExists(file("my-levels/out-2/small.grf")));
  // A verifier error (a name with capitals never matches the game's
  // lower-case files) is exit 1; the files are written and verified.
  result = testsupport::RunVmtool({"level", "mini", "big", file("src"), "Small", file("dest")}, file("work"));
  EXPECT_NE(result.out.find("ERROR: GRF, PID and SWP names don't match."), std::string::npos) << result.out;
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_TRUE(FileExists(file("dest/Small.grf")));
}

TEST_F(MiniLevelTest, UnreadableSourceWritesNothing) {
  testsupport::WriteText(file("src/broken.grf"), "not a level");
  auto result = testsupport::RunVmtool({"level", "mini", "broken", file("src"), "small", file("dest")}, file("work"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("broken.grf"), std::string::npos) << result.err;
  EXPECT_FALSE(FileExists(file("dest/small.grf")));
  EXPECT_FALSE(FileExists(file("dest/small.scn")));
  result = testsupport::RunVmtool({"level", "mini", "big", file("src"), "big", file("src")}, file("work"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("same file"), std::string::npos) << result.err;
}

}  // namespace
