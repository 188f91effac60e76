#include "core/TextEncoding.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(NameEncodingTest, Windows1252AndUtf8BothWays) {
  struct Case {
    std::string cp1252, utf8;
  } cases[] = {
      {"Crate-00", "Crate-00"},
      {"T\xfcr", "T\xc3\xbcr"},
      {"\x80uro", "\xe2\x82\xacuro"},
      {"\x9f", "\xc5\xb8"},
      {"\x81", "\xc2\x81"},  // undefined in Windows-1252: kept as its C1 code point
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
  }
  EXPECT_EQ(Utf8ToCp1252("\xe4\xb8\xad"), "?");     // no Windows-1252 byte for it
  EXPECT_EQ(Utf8ToCp1252("a\xffz"), "a\xffz");        // not UTF-8: taken as it is
  std::string all;
  for (int b = 1; b < 256; ++b) all += char(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(NameEncodingTest, OnlyWellFormedUtf8IsConverted) {
  struct Case {
    const char* what;
    std::string text;
    bool utf8;
  } cases[] = {
      {"plain ASCII", "Baum-00", true},
      {"two-byte character", "Gr\xc3\xbcn", true},
      {"four-byte character", "\xf0\x9f\x8c\xb2", true},
      {"Windows-1252 byte", "Gr\xfcn", false},
      {"cut sequence at the end", "Gr\xc3", false},
      {"stray continuation byte", "\x80" "a", false},
      {"overlong slash", "\xc0\xaf", false},
      {"overlong three-byte form", "\xe0\x80\xaf", false},
      {"surrogate half", "\xed\xa0\x80", false},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
      {"valid name then a Windows-1252 byte", "Gr\xc3\xbcn \xfc", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.what;
    // Text that is not UTF-8 as a whole is taken byte for byte.
    if (!c.utf8) {
      EXPECT_EQ(Utf8ToCp1252(c.text), c.text) << c.what;
    }
  }
  EXPECT_EQ(Utf8ToCp1252("Gr\xc3\xbcn \xe2\x82\xac"), "Gr\xfcn \x80");
}

TEST(NameEncodingTest, CharactersWindows1252LacksBecomeQuestionMarksAtTheirPlaces) {
  std::vector<size_t> replaced;
  // "Ä中b🌲": a character it holds, two it lacks (three and four bytes).
  EXPECT_EQ(Utf8ToCp1252("\xc3\x84\xe4\xb8\xad" "b\xf0\x9f\x8c\xb2", &replaced), "\xc4?b?");
  EXPECT_EQ(replaced, (std::vector<size_t>{1, 3}));
  replaced.clear();
  EXPECT_EQ(Utf8ToCp1252("x\xe4\xb8", &replaced), "x\xe4\xb8");  // not UTF-8: nothing replaced
  EXPECT_TRUE(replaced.empty());
}

}  // namespace
