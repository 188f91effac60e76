/*
 * Checks whole-file reading and writing and output files that replace their destination only on
 * commit. An output is opened, written and committed; if it goes out of scope first, the old file
 * stays and the temporary one disappears. CommitAll does this for several outputs together. Each
 * test works in the fixture's folder, so counting its entries reveals leftovers.
 */
#include "core/FileIO.h"

#include <sys/stat.h>

#include <filesystem>

#include "TestSupport.h"
#include "core/Status.h"

using testsupport::FileTest;

class FileIO : public FileTest {};

TEST_F(FileIO, WriteThenReadGivesTheSameBytes) {
  std::vector<uint8_t> data = {0, 1, 2, 255};
  ASSERT_TRUE(WriteFileBytes(file("a.bin"), data));
  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadFileBytes(file("a.bin"), back));
  EXPECT_EQ(back, data);
  EXPECT_EQ(FileSize(file("a.bin")), 4);
}

TEST_F(FileIO, MissingFileIsRefusedWithItsName) {
  std::vector<uint8_t> back;
  const Status refused = ReadFileBytes(file("none.bin"), back);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find("none.bin"), std::string::npos);
}

TEST_F(FileIO, FileOverTheLimitIsRefused) {
  testsupport::WriteBytes(file("big.bin"), std::vector<uint8_t>(100));
  std::vector<uint8_t> back;
  // The file has 100 bytes, one over the limit of 99, and the refusal leaves the vector empty
  // rather than cut short.
  EXPECT_FALSE(ReadFileBytes(file("big.bin"), back, 99));
  EXPECT_TRUE(back.empty());
}

TEST_F(FileIO, AbandonedOutputLeavesTheOldFile) {
  testsupport::WriteText(file("keep.txt"), "old");
  {
    SafeOutputFile out;
    ASSERT_TRUE(out.open(file("keep.txt")));
    // Not committed: the end of this scope must discard the text.
    std::fputs("new content", out.file());
  }
  EXPECT_EQ(testsupport::ReadText(file("keep.txt")), "old");
  // No temporary file is left beside it.
  int entries = 0;
  // The cast to void only keeps the compiler from warning about the unused e.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(FileIO, CommittedOutputReplacesTheFile) {
  testsupport::WriteText(file("out.txt"), "old");
  SafeOutputFile out;
  ASSERT_TRUE(out.open(file("out.txt")));
  std::fputs("new", out.file());
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(testsupport::ReadText(file("out.txt")), "new");
}

TEST_F(FileIO, OutputIntoMissingFolderIsRefused) {
  SafeOutputFile out;
  const Status refused = out.open(file("no/such/dir/x.bin"));
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find("x.bin"), std::string::npos);
}

// Outputs that belong together: a folder in the way of the last one is found
// before the first is renamed, so every destination stays as it was.
TEST_F(FileIO, CommitAllChangesNothingWhenAFolderIsInTheWay) {
  testsupport::WriteText(file("a.txt"), "old a");
  ASSERT_TRUE(std::filesystem::create_directory(file("b.txt")));
  SafeOutputFile a, b;
  ASSERT_TRUE(a.open(file("a.txt")));
  // Opening succeeds although a folder has this name; the conflict is reported by CommitAll.
  ASSERT_TRUE(b.open(file("b.txt")));
  EXPECT_EQ(a.path(), file("a.txt"));
  ASSERT_TRUE(a.write("new a", 5));
  ASSERT_TRUE(b.write("new b", 5));
  const Status refused = CommitAll({&a, &b});
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.message(), file("b.txt") + ": cannot replace: Is a directory");
  const auto files = testsupport::FolderFiles(dir.path());
  // The one file is a.txt; the folder b.txt still exists but is not counted.
  ASSERT_EQ(files.size(), 1u);  // no temporary file is left
  EXPECT_EQ(testsupport::ReadText(file("a.txt")), "old a");
  // Without the folder both are replaced.
  std::filesystem::remove(file("b.txt"));
  // The same two objects can be opened again after the failed commit.
  ASSERT_TRUE(a.open(file("a.txt")) && b.open(file("b.txt")));
  ASSERT_TRUE(a.write("new a", 5) && b.write("new b", 5));
  ASSERT_TRUE(CommitAll({&a, &b}));
  EXPECT_EQ(testsupport::ReadText(file("a.txt")), "new a");
  EXPECT_EQ(testsupport::ReadText(file("b.txt")), "new b");
}
