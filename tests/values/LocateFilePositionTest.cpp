// Line, column and line text of a stream position.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ValueFileTestUtil.h"
#include "values/ValueFile.h"

using valuetest::StreamOf;

namespace {

TEST(LocateFilePosition, GivesLineColumnAndTheWholeLine) {
  for (const valuetest::LocateCase& c : valuetest::LocateCases()) {
    if (c.bytesOnly) continue;
    std::FILE* f = StreamOf(c.text);
    ASSERT_EQ(std::fseek(f, c.position, SEEK_SET), 0);
    // Values that no position can have show that both outputs were really written.
    int line = -5, column = -5;
    char buffer[64];
    LocateFilePosition(f, line, column, buffer, sizeof buffer);
    EXPECT_EQ(line, c.line) << c.text << " @" << c.position;
    EXPECT_EQ(column, c.column) << c.text << " @" << c.position;
    EXPECT_STREQ(buffer, c.lineText) << c.text << " @" << c.position;
    // The stream must be back where it was, so that a caller can go on reading after asking for
    // the position.
    EXPECT_EQ(std::ftell(f), c.position);
    std::fclose(f);
  }
}

TEST(LocateFilePosition, CopyIsCutToTheBuffer) {
  std::FILE* f = StreamOf("first\nabcdefgh\n");
  std::fseek(f, 10, SEEK_SET);
  int line, column;
  // The filler holds no zero byte, so the comparison with "abc" also shows that the last of the
  // four bytes became the terminator.
  char buffer[4] = {'x', 'x', 'x', 'x'};
  LocateFilePosition(f, line, column, buffer, sizeof buffer);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 4);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(std::ftell(f), 10);

  // Without a buffer only the line and column are given.
  LocateFilePosition(f, line, column, nullptr, 0);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 4);
  EXPECT_EQ(std::ftell(f), 10);
  std::fclose(f);
}

TEST(LocateFilePosition, UnseekableStreamGivesZero) {
  // A pipe cannot seek. The outputs start with other contents, so the zeros and the empty string
  // must come from the call.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "ab\ncd", 5), 5);
  close(fds[1]);
  std::FILE* f = fdopen(fds[0], "r");
  ASSERT_NE(f, nullptr);
  int line = 7, column = 7;
  char buffer[8] = "junk";
  LocateFilePosition(f, line, column, buffer, sizeof buffer);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(column, 0);
  EXPECT_STREQ(buffer, "");
  std::fclose(f);
}

}  // namespace
