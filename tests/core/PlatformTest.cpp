// The platform services, as every platform must give them.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "TestSupport.h"
#include "core/Platform.h"
#include "core/Status.h"

using testsupport::FileTest;
using testsupport::ReadText;
using testsupport::WriteText;

namespace fs = std::filesystem;

// File identity: the check behind "no command writes over one of its inputs".
class SameFileTest : public FileTest {};

// A hard link is a second name for one file with no path in common, so comparing cleaned-up
// spellings would not be enough; the files' identity has to be compared.
TEST_F(SameFileTest, OneFileWhateverThePathSpelling) {
  WriteText(file("a.bin"), "a");
  fs::create_directory(file("sub"));
  fs::create_hard_link(file("a.bin"), file("hard.bin"));
  const std::string a = file("a.bin");
  for (const std::string& other : {a, dir.path() + "/./a.bin", dir.path() + "/sub/../a.bin", file("hard.bin")})
    EXPECT_TRUE(SameFile(a, other)) << other;
}

// Both files hold the same text, which shows that content plays no part. By default a missing file
// is not even the same as itself.
TEST_F(SameFileTest, DifferentOrMissingFilesAreNotTheSame) {
  WriteText(file("a.bin"), "same");
  WriteText(file("b.bin"), "same");
  EXPECT_FALSE(SameFile(file("a.bin"), file("b.bin")));
  EXPECT_FALSE(SameFile(file("a.bin"), file("missing.bin")));
  EXPECT_FALSE(SameFile(file("missing.bin"), file("missing.bin")));
}

// Outputs that do not exist yet: one name in one folder, however spelt.
TEST_F(SameFileTest, NewFilesAreOneFileByFolderAndName) {
  // The folder has to exist for the spelling through "sub/.." to lead anywhere on POSIX systems.
  // d.pid itself is never created, so these cases are decided by folder and name.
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
      {file("D.pid"), testsupport::kWindowsFileNames},  // one name on Windows only
      {file("sub/d.pid"), false},
      // No such folder: nothing can be written there, except on Windows,
      // which takes the ".." by its spelling and writes d.pid itself.
      {file("none/../d.pid"), testsupport::kWindowsFileNames},
      {file("here.bin"), false},       // one exists, the other does not
      {dir.path() + "/", false},
  };
  for (const auto& c : cases) {
    // Asked in both orders, since the answer must not depend on which path comes first.
    EXPECT_EQ(SameFile(d, c.other, true), c.same) << c.other;
    EXPECT_EQ(SameFile(c.other, d, true), c.same) << c.other;
    EXPECT_FALSE(SameFile(d, c.other)) << c.other;  // by default only existing files are compared
  }
  // Relative spellings against the working folder.
  const std::string here = CurrentDirectory();
  // With an empty result the path joined below would name a file in the root folder instead.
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
  // Starts at a size no file can have, so the 5 must come from the call. The size argument may be
  // left out, as the next calls do.
  int64_t size = -1;
  EXPECT_EQ(KindOfPath(file("a.bin"), &size), PathKind::kRegular);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(KindOfPath(file("sub")), PathKind::kDirectory);
  EXPECT_EQ(KindOfPath(file("missing")), PathKind::kMissing);
}

TEST_F(PlatformFiles, LastWriteTimeIsCopied) {
  WriteText(file("from.bin"), "a");
  WriteText(file("to.bin"), "b");
  // Far enough back that the time of the freshly written to.bin cannot match by chance.
  const auto then = fs::file_time_type::clock::now() - std::chrono::hours(50);
  fs::last_write_time(file("from.bin"), then);
  ASSERT_TRUE(CopyLastWriteTime(file("from.bin"), file("to.bin")));
  // Both times are read back from the files, because a file system may store them more coarsely
  // than the clock gives them.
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
  // The six further characters make the name unique.
  EXPECT_EQ(made.size(), file("out.bin.part").size() + 6);
  std::string second;
  // Asked for while the first file still exists, so the second must get another name and not open
  // the same file.
  std::FILE* g = CreateFileBeside(file("out.bin"), second);
  ASSERT_NE(g, nullptr);
  EXPECT_NE(second, made);
  std::fclose(g);
  std::remove(second.c_str());
  std::fputs("new", f);
  // FlushToDisk works on the descriptor and knows nothing of the stream's own buffer, so that has
  // to be emptied first.
  ASSERT_EQ(std::fflush(f), 0);
  ASSERT_TRUE(FlushToDisk(DescriptorOf(f)));
  // Closed before the replacement, as Windows does not normally let an open file be renamed.
  std::fclose(f);
  ASSERT_TRUE(ReplaceFileWith(made, file("out.bin")));
  EXPECT_EQ(ReadText(file("out.bin")), "new");
  EXPECT_EQ(KindOfPath(made), PathKind::kMissing);
  // Cleared so that the text checked below comes from this failure and not from an earlier one.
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
  // Offsets count from 0, so three bytes from offset 4 are "456".
  EXPECT_EQ(ReadAtOffset(fd, buffer, 3, 4), 3);
  EXPECT_EQ(std::string(buffer, 3), "456");
  EXPECT_EQ(WriteAtOffset(fd, "ab", 2, 8), 2);
  // Four bytes are asked for but only the one at offset 9 is left. A short count is the normal
  // answer near the end, and 0 the answer at it.
  EXPECT_EQ(ReadAtOffset(fd, buffer, 4, 9), 1);
  EXPECT_EQ(ReadAtOffset(fd, buffer, 4, 10), 0) << "the end of the file";
  EXPECT_EQ(RegularFileSize(fd), 10);
  ASSERT_TRUE(SetDescriptorLength(fd, 12));
  EXPECT_EQ(RegularFileSize(fd), 12);
  CloseDescriptor(fd);
  // The length is given because the text holds zero bytes, at which a plain literal would end. The
  // two added bytes read as zeros.
  EXPECT_EQ(ReadText(file("a.bin")), std::string("01234567ab\0\0", 12));
  std::FILE* f = std::fopen(file("a.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAtOffset(DescriptorOf(f), buffer, 2, 8), 2);
  // Reading at offset 8 went past the stream, whose own position is still 0.
  EXPECT_EQ(std::fgetc(f), '0') << "the stream still reads from its start";
  std::fclose(f);
  errno = 0;
  EXPECT_LT(OpenDescriptor(file("missing.bin"), false), 0);
  EXPECT_STREQ(std::strerror(errno), "No such file or directory");
}

TEST(Platform, CurrentDirectoryIsTheWorkingDirectory) {
  // Compared as files and not as text, since one folder can be spelt in several ways.
  EXPECT_TRUE(SameFile(CurrentDirectory(), fs::current_path().string()));
}

// A library that may end the process on some input runs in one of its own.
TEST(RunIsolated, HandsBackTheResultOrTheRefusal) {
  int touched = 0;
  std::vector<uint8_t> result;
  auto fill = [&](std::vector<uint8_t>& out) {
    touched = 1;
    // Over a megabyte and not a round number, so a result cut short or handed over in whole blocks
    // only would show.
    for (size_t i = 0; i < (size_t(1) << 20) + 7; ++i) out.push_back(uint8_t(i * 7));
    return Status();
  };
  ASSERT_TRUE(Succeeded(RunIsolated("in.model", "the reader", fill, result)));
  ASSERT_EQ(result.size(), (size_t(1) << 20) + 7);
  EXPECT_EQ(result[12345], uint8_t(12345 * 7));
  // Work in a process of its own changes only its copy of the variable, so the caller still sees
  // 0. Only the result vector comes back.
  EXPECT_EQ(touched, testsupport::kHaveProcessIsolation ? 0 : 1) << "the work's memory is its own";

  auto refuse = [](std::vector<uint8_t>& out) {
    // Output made before a refusal does not turn it into a success; the status decides.
    out.push_back(1);
    return Refuse("in.model", "line 3: no such mesh");
  };
  const Status refused = RunIsolated("in.model", "the reader", refuse, result);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.message(), "in.model: line 3: no such mesh");
}

TEST(RunIsolated, AnEndOfTheProcessIsARefusal) {
  // Without a process of its own, each of these cases would end the test program itself.
  if (!testsupport::kHaveProcessIsolation) GTEST_SKIP() << "the work runs in the caller's process here";
  struct Case {
    const char* what;
    void (*end)();
    const char* said;
  } cases[] = {
      {"a crash", [] { std::raise(SIGSEGV); }, "in.model: the reader crashed on this file: Segmentation fault"},
      {"an abort", [] { std::abort(); }, "in.model: the reader crashed on this file: Aborted"},
      {"an exit", [] { std::_Exit(3); }, "in.model: the reader ended on this file without a result (exit code 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled here and added to by the work, so an empty vector at the end shows that neither the
    // old nor the partial result is left.
    std::vector<uint8_t> result{9};
    auto work = [&](std::vector<uint8_t>& out) {
      out.push_back(1);
      // None of the three returns, so the Status below is there only to give the lambda its return
      // type.
      c.end();
      return Status();
    };
    const Status refused = RunIsolated("in.model", "the reader", work, result);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.message(), c.said);
    EXPECT_TRUE(result.empty());
  }
}
