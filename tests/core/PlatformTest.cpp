// The platform services, as every platform must give them.
#include <chrono>
#include <cstring>
#include <filesystem>

#include "TestSupport.h"
#include "core/Platform.h"

using testsupport::FileTest;
using testsupport::ReadText;
using testsupport::WriteText;

namespace fs = std::filesystem;

// File identity: the check behind "no command writes over one of its inputs".
class SameFileTest : public FileTest {};

TEST_F(SameFileTest, OneFileWhateverThePathSpelling) {
  WriteText(file("a.bin"), "a");
  fs::create_directory(file("sub"));
  fs::create_hard_link(file("a.bin"), file("hard.bin"));
  const std::string a = file("a.bin");
  for (const std::string& other : {a, dir.path() + "/./a.bin", dir.path() + "/sub/../a.bin", file("hard.bin")})
    EXPECT_TRUE(SameFile(a, other)) << other;
}

TEST_F(SameFileTest, DifferentOrMissingFilesAreNotTheSame) {
  WriteText(file("a.bin"), "same");
  WriteText(file("b.bin"), "same");
  EXPECT_FALSE(SameFile(file("a.bin"), file("b.bin")));
  EXPECT_FALSE(SameFile(file("a.bin"), file("missing.bin")));
  EXPECT_FALSE(SameFile(file("missing.bin"), file("missing.bin")));
}

// Outputs that do not exist yet: one name in one folder, however spelt.
TEST_F(SameFileTest, NewFilesAreOneFileByFolderAndName) {
  fs::create_directory(file("sub"));
  WriteText(file("here.bin"), "x");
  const std::string d = file("d.pid");
  const struct {
    std::string other;
    bool same;
  } cases[] = {
      {d, true},
      {dir.path() + "/./d.pid", true},
      {dir.path() + "/sub/../d.pid", true},
      {dir.path() + "//d.pid", true},
      {file("e.pid"), false},
      {file("D.pid"), false},  // POSIX names differ by case
      {file("sub/d.pid"), false},
      {file("none/../d.pid"), false},  // no such folder: nothing can be written there
      {file("here.bin"), false},       // one exists, the other does not
      {dir.path() + "/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameFile(d, c.other, true), c.same) << c.other;
    EXPECT_EQ(SameFile(c.other, d, true), c.same) << c.other;
    EXPECT_FALSE(SameFile(d, c.other)) << c.other;  // by default only existing files are compared
  }
  // Relative spellings against the working folder.
  const std::string here = CurrentDirectory();
  ASSERT_FALSE(here.empty());
  EXPECT_TRUE(SameFile("new-file-of-the-test", "./new-file-of-the-test", true));
  EXPECT_TRUE(SameFile("new-file-of-the-test", here + "/new-file-of-the-test", true));
  // Existing files still compare by identity.
  EXPECT_TRUE(SameFile(file("here.bin"), dir.path() + "/sub/../here.bin", true));
}

class PlatformFiles : public FileTest {};

TEST_F(PlatformFiles, KindsOfPaths) {
  WriteText(file("a.bin"), "12345");
  fs::create_directory(file("sub"));
  int64_t size = -1;
  EXPECT_EQ(KindOfPath(file("a.bin"), &size), PathKind::kRegular);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(KindOfPath(file("sub")), PathKind::kDirectory);
  EXPECT_EQ(KindOfPath(file("missing")), PathKind::kMissing);
}

TEST_F(PlatformFiles, LastWriteTimeIsCopied) {
  WriteText(file("from.bin"), "a");
  WriteText(file("to.bin"), "b");
  const auto then = fs::file_time_type::clock::now() - std::chrono::hours(50);
  fs::last_write_time(file("from.bin"), then);
  ASSERT_TRUE(CopyLastWriteTime(file("from.bin"), file("to.bin")));
  EXPECT_EQ(fs::last_write_time(file("to.bin")), fs::last_write_time(file("from.bin")));
  EXPECT_EQ(ReadText(file("to.bin")), "b");
  EXPECT_FALSE(CopyLastWriteTime(file("missing.bin"), file("to.bin")));
  EXPECT_FALSE(CopyLastWriteTime(file("from.bin"), file("missing.bin")));
}

// Written beside, then put in place over an existing file (which a plain
// rename does not do everywhere).
TEST_F(PlatformFiles, AFileBesideReplacesTheDestination) {
  WriteText(file("out.bin"), "old content");
  std::string made;
  std::FILE* f = CreateFileBeside(file("out.bin"), made);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(made.rfind(file("out.bin.part"), 0), 0u) << made;
  EXPECT_EQ(made.size(), file("out.bin.part").size() + 6);
  std::string second;
  std::FILE* g = CreateFileBeside(file("out.bin"), second);
  ASSERT_NE(g, nullptr);
  EXPECT_NE(second, made);
  std::fclose(g);
  std::remove(second.c_str());
  std::fputs("new", f);
  ASSERT_EQ(std::fflush(f), 0);
  ASSERT_TRUE(FlushToDisk(DescriptorOf(f)));
  std::fclose(f);
  ASSERT_TRUE(ReplaceFileWith(made, file("out.bin")));
  EXPECT_EQ(ReadText(file("out.bin")), "new");
  EXPECT_EQ(KindOfPath(made), PathKind::kMissing);
  errno = 0;
  EXPECT_FALSE(ReplaceFileWith(file("missing.bin"), file("out.bin")));
  EXPECT_STREQ(std::strerror(errno), "No such file or directory");
  EXPECT_EQ(CreateFileBeside(file("no/such/folder/out.bin"), made), nullptr);
}

// Positioned reads and writes leave the descriptor's own position alone.
TEST_F(PlatformFiles, PositionedTransfers) {
  WriteText(file("a.bin"), "0123456789");
  int fd = OpenDescriptor(file("a.bin"), true);
  ASSERT_GE(fd, 0);
  char buffer[4] = {};
  EXPECT_EQ(ReadAtOffset(fd, buffer, 3, 4), 3);
  EXPECT_EQ(std::string(buffer, 3), "456");
  EXPECT_EQ(WriteAtOffset(fd, "ab", 2, 8), 2);
  EXPECT_EQ(ReadAtOffset(fd, buffer, 4, 9), 1);
  EXPECT_EQ(ReadAtOffset(fd, buffer, 4, 10), 0) << "the end of the file";
  EXPECT_EQ(RegularFileSize(fd), 10);
  ASSERT_TRUE(SetDescriptorLength(fd, 12));
  EXPECT_EQ(RegularFileSize(fd), 12);
  CloseDescriptor(fd);
  EXPECT_EQ(ReadText(file("a.bin")), std::string("01234567ab\0\0", 12));
  std::FILE* f = std::fopen(file("a.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAtOffset(DescriptorOf(f), buffer, 2, 8), 2);
  EXPECT_EQ(std::fgetc(f), '0') << "the stream still reads from its start";
  std::fclose(f);
  errno = 0;
  EXPECT_LT(OpenDescriptor(file("missing.bin"), false), 0);
  EXPECT_STREQ(std::strerror(errno), "No such file or directory");
}

TEST(Platform, CurrentDirectoryIsTheWorkingDirectory) {
  EXPECT_TRUE(SameFile(CurrentDirectory(), fs::current_path().string()));
}
