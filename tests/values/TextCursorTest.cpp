// The cursor over value text in memory: read, put back and seek as a stream
// over the same bytes does.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ValueFileTestUtil.h"
#include "values/ValueFile.h"
#include "values/internal/ValueText.h"

using valuetest::CursorOf;

// Each text is read to its end, then read again from offset 2, so every text needs at least three
// bytes. The two with an explicit length of 3 hold what a plain stream of characters could
// confuse: a zero byte, and 0xFF.
TEST(TextCursor, ReadsAndSeeksLikeAFile) {
  for (const std::string& text : {std::string("line one\nline two\n"), std::string(100000, 'x'),
                                 std::string("a\0b", 3), std::string("\xff\x80\x7f", 3)}) {
    auto cursor = CursorOf(text);
    std::string back;
    // An int keeps the byte 0xFF (255) apart from EOF; held in a char, the two could compare equal
    // and end the loop early.
    for (int c; (c = cursor.get()) != EOF;) back += char(c);
    EXPECT_EQ(back, text);
    EXPECT_EQ(cursor.position(), text.size());
    cursor.seek(2);
    EXPECT_EQ(cursor.position(), 2u);
    EXPECT_EQ(cursor.get(), (unsigned char)text[2]);
    // Looking at a byte by offset must not move the cursor: the get at 2 left it at 3, and it is
    // still 3 after this.
    EXPECT_EQ(cursor.at(1), (unsigned char)text[1]);
    EXPECT_EQ(cursor.position(), 3u);
  }
}

TEST(TextCursor, EmptyTextIsAtItsEndAtOnce) {
  const std::string empty;
  auto cursor = CursorOf(empty);
  EXPECT_EQ(cursor.get(), EOF);
  cursor.unget(EOF);
  EXPECT_EQ(cursor.position(), 0u);
  // With a null pointer and length 0 the length has to be checked before the bytes are touched.
  valuetext::TextCursor none(nullptr, 0);
  EXPECT_EQ(none.get(), EOF);
  EXPECT_EQ(none.at(0), EOF);
}

TEST(TextCursor, PuttingBackStepsBackOneAndNeverPastTheEnd) {
  auto cursor = CursorOf("ab");
  int c = cursor.get();
  cursor.unget(c);
  EXPECT_EQ(cursor.position(), 0u);
  // A seek beyond the text stops at its end, so 99 in a text of two bytes becomes 2.
  cursor.seek(99);
  EXPECT_EQ(cursor.position(), 2u);
  c = cursor.get();
  EXPECT_EQ(c, EOF);
  cursor.unget(c);  // the end read is not a character
  EXPECT_EQ(cursor.position(), 2u);
}

TEST(LocateTextPosition, GivesLineColumnAndTheWholeLine) {
  for (const valuetest::LocateCase& c : valuetest::LocateCases()) {
    // Values no case expects, so an output left unset shows up as a failure.
    int line = -5, column = -5;
    std::string lineText = "junk";
    LocateTextPosition(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), size_t(c.position), line, column,
                       &lineText);
    EXPECT_EQ(line, c.line) << c.text << " @" << c.position;
    EXPECT_EQ(column, c.column) << c.text << " @" << c.position;
    // Compared as a C string, so the line ends at its first zero byte: the case "a\0b" expects
    // just "a".
    EXPECT_EQ(lineText.c_str(), std::string(c.lineText)) << c.text << " @" << c.position;
    LocateTextPosition(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), size_t(c.position), line, column,
                       nullptr);
    EXPECT_EQ(line, c.line) << c.text << " @" << c.position;
    EXPECT_EQ(column, c.column) << c.text << " @" << c.position;
  }
}
