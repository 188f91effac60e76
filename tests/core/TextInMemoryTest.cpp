// Streams over text held in memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/Platform.h"

TEST(TextInMemory, ReadsAndSeeksLikeAFile) {
  // The third text needs its explicit length of 3, since without it the string would end at the
  // zero byte.
  for (const std::string& text : {std::string("line one\nline two\n"), std::string(100000, 'x'),
                                 std::string("a\0b", 3)}) {
    std::FILE* stream = OpenTextInMemory(text);
    ASSERT_TRUE(stream);
    std::string back;
    // An int keeps EOF distinct from a byte 0xFF.
    for (int c; (c = std::fgetc(stream)) != EOF;) back += char(c);
    EXPECT_EQ(back, text);
    // The loop above left the stream at its end; a successful seek clears that state, so reading
    // works again.
    ASSERT_EQ(std::fseek(stream, 2, SEEK_SET), 0);
    EXPECT_EQ(std::ftell(stream), 2);
    EXPECT_EQ(std::fgetc(stream), (unsigned char)text[2]);
    std::fclose(stream);
  }
}

TEST(TextInMemory, EmptyTextIsAtItsEndAtOnce) {
  std::FILE* stream = OpenTextInMemory(std::string());
  ASSERT_TRUE(stream);
  EXPECT_EQ(std::fgetc(stream), EOF);
  std::fclose(stream);
}
