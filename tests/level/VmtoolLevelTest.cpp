/*
 * Runs the `level info`, `level copy` and `level scn` commands of vmtool on files in a test folder
 * and checks the exit code, the printed text and the bytes left on disk. The fixture writes a
 * sample level and returns its bytes, which a test may damage and write back or keep for
 * comparison. Exit code 0 stands for success, 1 for a failed operation and 2 for a wrong command
 * line. A failed command must leave an existing output file as it was.
 */
#include <gtest/gtest.h>

#include "LevelTestFiles.h"
#include "TestSupport.h"
#include "core/FileIO.h"
#include "level/LevelFile.h"

using namespace leveltest;
using testsupport::FileTest;
using testsupport::ReadBytes;
using testsupport::RunVmtool;

namespace {

class VmtoolLevel : public FileTest {
 protected:
  // The writer's progress lines are captured and dropped to keep the test log quiet. EXPECT_TRUE
  // is used because a fatal ASSERT can't stand in a function that returns a value.
  std::vector<uint8_t> MakeSample(const std::string& name) {
    Level level;
    MakeSampleLevel(level);
    level.instances.emplace_back();  // left out when written
    testing::internal::CaptureStdout();
    EXPECT_TRUE(WriteLevel(level, file(name), SilentMessages()));
    testing::internal::GetCapturedStdout();
    return ReadBytes(file(name));
  }
};

}  // namespace

TEST_F(VmtoolLevel, InfoCountsMeshesInstancesSlotsAndGroups) {
  std::vector<uint8_t> bytes = MakeSample("a.grf");
  // Make the second instance record name an unknown mesh: an empty slot.
  auto dir = ReadDirectory(bytes);
  // The record's place is taken from the directory, so the patch holds wherever the writer puts
  // it.
  StoreU32(bytes.data() + dir[1].offset + 4 + 44, 0x80000777);
  testsupport::WriteBytes(file("a.grf"), bytes);
  auto run = RunVmtool({"level", "info", file("a.grf")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The whole output is compared, so the progress lines and their order are fixed here too.
  EXPECT_EQ(run.out, "Loading: '" + file("a.grf") +
                         "'\nReading name table\nReading data dir\nReading meshes\nReading values\n"
                         "Reading instances\nmeshes: 4\ninstances: 6\nempty instance slots: 1\nvalue groups: 2\n");
}

TEST_F(VmtoolLevel, CopyWritesTheSameBytes) {
  std::vector<uint8_t> original = MakeSample("in.grf");
  auto run = RunVmtool({"level", "copy", file("in.grf"), file("out.grf")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(file("out.grf")), original);
  EXPECT_NE(run.out.find("Loading: '" + file("in.grf") + "'\n"), std::string::npos);
  EXPECT_NE(run.out.find("Saving: '" + file("out.grf") + "'\nWriting name table\n"), std::string::npos);
  // Onto itself, however spelled: refused, nothing written.
  run = RunVmtool({"level", "copy", file("in.grf"), dir.path() + "/./in.grf"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "vmtool: " + dir.path() + "/./in.grf: is the same file as " + file("in.grf") +
                         "; nothing was written\n");
  EXPECT_EQ(ReadBytes(file("in.grf")), original);
}

TEST_F(VmtoolLevel, DamagedInputFailsAndLeavesNoOutput) {
  std::vector<uint8_t> original = MakeSample("in.grf");
  // The name table ends the file, as the expected message shows, so losing three bytes breaks an
  // entry there.
  original.resize(original.size() - 3);
  testsupport::WriteBytes(file("in.grf"), original);
  testsupport::WriteText(file("keep.grf"), "old content");
  // One output doesn't exist yet and one does: the first must not appear, the second must keep its
  // text.
  for (const char* out : {"new.grf", "keep.grf"}) {
    auto run = RunVmtool({"level", "copy", file("in.grf"), file(out)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("in.grf: name table entry"), std::string::npos) << run.err;
  }
  EXPECT_FALSE(FileExists(file("new.grf")));
  EXPECT_EQ(testsupport::ReadText(file("keep.grf")), "old content");
  auto info = RunVmtool({"level", "info", file("in.grf")});
  EXPECT_EQ(info.exitCode, 1);
  EXPECT_NE(info.err.find("in.grf"), std::string::npos);
}

TEST_F(VmtoolLevel, WriteFailuresGiveTheSystemsReasonAndKeepTheOldFile) {
  std::vector<uint8_t> original = MakeSample("in.grf");
  testsupport::WriteText(file("keep.grf"), "old content");
  // A file size limit of 512 lets the run read its input but makes writing the output fail, with
  // the system's own text for it.
  auto run = testsupport::RunVmtoolWithFileLimit({"level", "copy", file("in.grf"), file("keep.grf")}, 512);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("keep.grf"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("write failed: File too large"), std::string::npos) << run.err;
  EXPECT_EQ(testsupport::ReadText(file("keep.grf")), "old content");
  // A folder given as the level to read.
  run = RunVmtool({"level", "info", dir.path()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Is a directory"), std::string::npos) << run.err;
  // An SCN written over the level file it names.
  run = RunVmtool({"level", "scn", file("in.grf"), file("in.grf")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("is the same file as"), std::string::npos) << run.err;
  EXPECT_EQ(ReadBytes(file("in.grf")), original);
}

TEST_F(VmtoolLevel, UnwritableOutputFails) {
  MakeSample("in.grf");
  auto run = RunVmtool({"level", "copy", file("in.grf"), file("no/such/dir/out.grf")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("out.grf"), std::string::npos) << run.err;
  // The level x.grf need not exist, as ScnWritesTheRecord shows with its own made-up name; the
  // missing folder is what fails.
  run = RunVmtool({"level", "scn", file("no/such/dir/out.scn"), "x.grf"});
  EXPECT_EQ(run.exitCode, 1);
}

TEST_F(VmtoolLevel, ScnWritesTheRecord) {
  auto run = RunVmtool({"level", "scn", file("a.scn"), "levels\\jungle.grf"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Saving: '" + file("a.scn") + "'\nWriting name table\n");
  std::vector<uint8_t> bytes = ReadBytes(file("a.scn"));
  ASSERT_EQ(bytes.size(), 1447u);
  EXPECT_EQ(bytes[80], 0x16);
  // Reads up to the first zero byte, so the name must be stored with one.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 84)), "levels\\jungle.grf");
  // Only 1447 - 84 = 1363 bytes follow the start of the name, so 1400 characters can't fit; the
  // name is refused rather than cut, and no file appears.
  run = RunVmtool({"level", "scn", file("b.scn"), std::string(1400, 'x')});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(FileExists(file("b.scn")));
}

TEST_F(VmtoolLevel, WrongArgumentCountsAreUsageErrors) {
  // The first element spells out its type so that the type of the whole braced list can be
  // deduced.
  for (std::vector<std::string> args : {std::vector<std::string>{"level", "info"},
                                        {"level", "copy", "a.grf"},
                                        {"level", "scn", "a.scn"},
                                        {"level", "info", "a.grf", "b.grf"}}) {
    auto run = RunVmtool(args);
    EXPECT_EQ(run.exitCode, 2) << args.size();
    EXPECT_FALSE(run.err.empty());
  }
  auto help = RunVmtool({"level", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("vmtool level copy IN.grf OUT.grf"), std::string::npos);
}

// A level large enough for the copy to ready the heap for it (over 2 MB):
// the copy is the same bytes.
TEST_F(VmtoolLevel, CopyOfALargeLevelWritesTheSameBytes) {
  Level level;
  MakeSampleLevel(level);
  for (int m = 0; m < 500; ++m)
    level.meshes.push_back(TriangleMesh("Mesh" + std::to_string(m), m % 2 ? MeshFormatIndexed : MeshFormatWedged));
  for (int i = 0; i < 60000; ++i) {
    auto instance = std::make_unique<Instance>();
    // Instances go round the meshes in turn, and the running number keeps their names distinct.
    Mesh* mesh = level.meshes[size_t(i) % level.meshes.size()].get();
    instance->name = mesh->name + "-" + std::to_string(i);
    instance->mesh = mesh;
    instance->X = float(i);
    level.instances.push_back(std::move(instance));
  }
  testing::internal::CaptureStdout();
  ASSERT_TRUE(WriteLevel(level, file("large.grf"), SilentMessages()));
  testing::internal::GetCapturedStdout();
  std::vector<uint8_t> original = ReadBytes(file("large.grf"));
  // Makes sure the file is really above 2097152 bytes; a smaller one would pass without testing
  // the large case.
  ASSERT_GT(original.size(), size_t(2) << 20);
  auto run = RunVmtool({"level", "copy", file("large.grf"), file("copy.grf")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadBytes(file("copy.grf")), original);
}
