// Line patterns matched as sscanf matches them, numbers decimal only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "textscene/internal/ScanPattern.h"

using textscene::kMaxScannedFields;
using textscene::ScanLine;
using textscene::ScannedField;

namespace {

// Checks ScanLine in two ways: against a table of hand-written results, and against the C
// library's sscanf on random lines. A Case pairs an input and a pattern with the expected count
// and the fields joined into one string, which Fields rebuilds from what ScanLine stored. A
// separate test pins down how decimal text is rounded to float. The table also covers hexadecimal,
// inf and nan spellings, which the random comparison has to avoid.
struct Case {
  const char* input;
  const char* pattern;
  int count;
  const char* fields;  // the fields read, as "text|" / "%g|" / "%d|"
};

// Walks the pattern to learn each field's type, since the letter after % decides which member was
// filled. It stops at count, as later fields were never read. Every % is taken as the start of a
// field, so a pattern with %% would throw the numbering off.
std::string Fields(const char* pattern, const ScannedField (&fields)[kMaxScannedFields], int count) {
  std::string out;
  int n = 0;
  for (const char* p = pattern; *p && n < count; ++p) {
    if (*p != '%') continue;
    char buffer[64];
    if (p[1] == 'f') {
      // Nine significant digits are enough to tell any two different floats apart.
      std::snprintf(buffer, sizeof buffer, "%.9g|", double(fields[n].number));
      out += buffer;
    } else if (p[1] == 'd') {
      out += std::to_string(fields[n].integer) + "|";
    } else {
      out += fields[n].text + "|";
    }
    ++n;
  }
  return out;
}

TEST(ScanPattern, MatchesAsSscanfDoes) {
  // Matching stops at the first mismatch and keeps the fields before it: 0x1p3 reads as 0, then x
  // is not the expected comma, so the count is 1. An unfinished exponent is consumed with its
  // number, which lets "1e, 2" go on to the second field. Integers are held to 64 bits and cut to
  // the low 32, so 2147483648 becomes -2147483648 and the twenty nines become -1. A %[ set needs
  // at least one character, hence the stop at the empty quotes.
  const Case cases[] = {
      {"v = 1, 2.5, -3e2, 7\n", " v = %f , %f , %f , %d", 4, "1|2.5|-300|7|"},
      {"v=1,2,3", " v = %f , %f , %f , %d", 3, "1|2|3|"},
      {"v = .5, 5., +1e+1, -0", " v = %f , %f , %f , %d", 4, "0.5|5|10|0|"},
      {"v = 0x1p3, 1, 2", " v = %f , %f , %f", 1, "0|"},
      {"v = inf, 1, 2", " v = %f , %f , %f", 0, ""},
      {"v = -nan, 1, 2", " v = %f , %f , %f", 0, ""},
      {"v = 1e, 2", " v = %f , %f", 2, "1|2|"},
      {"v = 1e+ , 2e-", " v = %f , %f", 2, "1|2|"},
      {"v = 1e400, -1e-400", " v = %f , %f", 2, "inf|-0|"},
      {"f = 2147483648, -2147483649, 99999999999999999999", " f = %d , %d , %d", 3, "-2147483648|2147483647|-1|"},
      {"f = - 5", " f = %d", 0, ""},
      {"m = \"a b\" , \"\" , \"c\"", " m = \"%[^\"]\" , \"%[^\"]\" , \"%[^\"]\"", 1, "a b|"},
      {"o = \"A\", \"Rock\", (1", " o = \"%[^\"]\" , %[^, ] , ( %f", 3, "A|\"Rock\"|1|"},
      {"o = \"A\", box\t, (1", " o = \"%[^\"]\" , %[^, ] , ( %f", 3, "A|box\t|1|"},
      {"  [ joints ] x", " [ %[^]]]", 1, "joints |"},
      {"[]", " [ %[^]]]", 0, ""},
      {"j = \"A\", (1, 2, 3) , 4", " j = \"%[^\"]\" , ( %f , %f , %f ), %d", 4, "A|1|2|3|"},
      {"J = \"A\"", " j = \"%[^\"]\"", 0, ""},
  };
  for (const Case& c : cases) {
    ScannedField fields[kMaxScannedFields];
    int count = ScanLine(c.input, c.pattern, fields);
    EXPECT_EQ(count, c.count) << c.input;
    EXPECT_EQ(Fields(c.pattern, fields, count), c.fields) << c.input;
  }
}

// The float nearest the text, not the nearest double rounded again.
TEST(ScanPattern, FloatsAreRoundedOnce) {
  ScannedField fields[kMaxScannedFields];
  // The text lies just above the midpoint between 1 and the next float. Going through double drops
  // the last digits and leaves an exact tie, which rounds to even and gives 1; reading the text
  // directly gives 1.00000012. The NE line below shows that the two routes really differ.
  ASSERT_EQ(ScanLine("t = 1.0000000596046447753906250000001, 0.1", " t = %f , %f", fields), 2);
  EXPECT_EQ(fields[0].number, 1.00000011920928955078125f);
  EXPECT_NE(fields[0].number, float(1.0000000596046447753906250000001));
  EXPECT_EQ(fields[1].number, 0.1f);
}

// Random lines of number-like and pattern-like pieces, matched by our matcher
// and by the C library's sscanf: the same counts and fields. The pieces hold
// no hexadecimal, "inf" or "nan" spelling, where the two differ by design.
TEST(ScanPattern, AgreesWithTheCLibraryOnDecimalText) {
  // The longest pattern has eleven conversions, the number of slots handed to sscanf below. A
  // longer one needs more arguments there.
  const char* patterns[] = {
      " [ %[^]]]",
      "%[^= ] = \"%[^\"]\"",
      " j = \"%[^\"]\" , ( %f , %f , %f ), %d , %d , %f , %f",
      " m = \"%[^\"]\" , \"%[^\"]\" , \"%[^\"]\" , \"%[^\"]\"",
      " m = \"%[^\"]\" , ( %f , %f , %f ) , ( %d , %d , %d )",
      " v = %f , %f , %f , %d",
      " t = %f , %f",
      " f = %d , %d , %d , %d , %d , %d , %d , %d , %d , \"%[^\"]\"",
      " f = %d , %d , %d , %d , %d , %d , %d , %d , %d , %d",
      " o = \"%[^\"]\" , %[^, ] , ( %f , %f , %f ) , ( %f , %f , %f ) , %f",
      " o = \"%[^\"]\" , %[^, ] , ( %f , %f , %f ) , ( %f , %f , %f ) , ( %f , %f , %f",
  };
  const char* pieces[] = {"v = ", "t = ", "f = ", "m = ", "o = ", "j = ", "[", "]", "=", "\"", "Rock", "box",
                          ", ", ",", " , ", "(", ")", "), ", "1", "-2", "3.5", "1e3", "2e", "1e+", "4E-1",
                          ".", "-", "+", "99999999999", "-2147483649", "2147483648", "0", "00.50", " ",
                          "\t", "\n", "7.25e-2", "1.0000000596046447753906250000001", "3.4e38", "1e-45"};
  // The fixed seed gives the same lines on each run, so a failure can be repeated.
  std::mt19937 random(3);
  for (int line = 0; line < 20000; ++line) {
    std::string input;
    int length = 1 + int(random() % 24);
    for (int i = 0; i < length; ++i) input += pieces[random() % (sizeof pieces / sizeof *pieces)];
    for (const char* pattern : patterns) {
      // All members share one address, so the same argument list serves %f, %d and %[ alike. The
      // sets have no width limit, so text must hold a whole line: at most 24 pieces of up to 33
      // characters, 792 in all. Longer pieces or lines need a larger buffer.
      union Slot {
        float number;
        int integer;
        char text[1024];
      } slots[kMaxScannedFields];
      std::memset(slots, 0, sizeof slots);
      Slot* s = slots;
      int theirs = std::sscanf(input.c_str(), pattern, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7],
                               &s[8], &s[9], &s[10]);
      // sscanf returns EOF, a negative number, when the input ends before the first conversion,
      // where ScanLine reports 0.
      if (theirs < 0) theirs = 0;
      ScannedField fields[kMaxScannedFields];
      int ours = ScanLine(input, pattern, fields);
      // Stops the test on a difference, because the loop below reads both results up to the same
      // count.
      ASSERT_EQ(ours, theirs) << "[" << input << "] " << pattern;
      int n = 0;
      for (const char* p = pattern; *p && n < ours; ++p) {
        if (*p != '%') continue;
        if (p[1] == 'f') {
          // Compares bits, so that -0 and 0 count as different, which == would not notice.
          EXPECT_EQ(std::memcmp(&fields[n].number, &slots[n].number, 4), 0) << "[" << input << "] " << n;
        } else if (p[1] == 'd') {
          EXPECT_EQ(fields[n].integer, slots[n].integer) << "[" << input << "] " << n;
        } else {
          EXPECT_EQ(fields[n].text, std::string(slots[n].text)) << "[" << input << "] " << n;
        }
        ++n;
      }
    }
  }
}

}  // namespace
