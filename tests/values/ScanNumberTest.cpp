// The readers of "%lld" and "%f" numbers in value text, against a table of
// tricky texts and, where the C library is the GNU one, against fscanf itself
// reading the same bytes from a stream: what is read, whether it is a number,
// and where the next read starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "ValueFileTestUtil.h"
#include "values/internal/ValueText.h"

using valuetest::CursorOf;

namespace {

// Comparing bits tells 0.0 from -0.0, which compare equal as floats, and lets a NaN match itself,
// which it does not as a float. Copying with memcpy avoids reading a float through an integer
// pointer.
uint32_t BitsOf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// When read is false, number is 0 by convention and next still counts: it tells how much a failed
// read consumed.
struct IntegerCase {
  std::string text;
  bool read;
  size_t next;  // where the next read starts
  int64_t number;
};

// Failed reads consume too: two spaces move the next read to 2, and a lone sign is taken. Only
// decimal digits count, so "0x10" reads as 0 and stops at the x. A number too big for 64 bits is
// clamped and still counts as read, with all its digits taken. 2147483648 comes through unchanged,
// so the 32-bit limit of an int value has to be applied after this scan.
const IntegerCase kIntegerCases[] = {
    {"", false, 0, 0LL},
    {"  ", false, 2, 0LL},
    {"1", true, 1, 1LL},
    {"-1", true, 2, -1LL},
    {"+1", true, 2, 1LL},
    {"+", false, 1, 0LL},
    {"-", false, 1, 0LL},
    {"- 1", false, 1, 0LL},
    {"+-1", false, 1, 0LL},
    {"--1", false, 1, 0LL},
    {" \n12x", true, 4, 12LL},
    {"0x10", true, 1, 0LL},
    {"0X", true, 1, 0LL},
    {"00012", true, 5, 12LL},
    {"-0", true, 2, 0LL},
    {"2147483647", true, 10, 2147483647LL},
    {"2147483648", true, 10, 2147483648LL},
    {"-2147483648", true, 11, -2147483648LL},
    {"-2147483649", true, 11, -2147483649LL},
    {"4294967296", true, 10, 4294967296LL},
    {"9223372036854775807", true, 19, 9223372036854775807LL},
    {"9223372036854775808", true, 19, 9223372036854775807LL},
    {"-9223372036854775808", true, 20, INT64_MIN},
    {"-9223372036854775809", true, 20, INT64_MIN},
    {"99999999999999999999999", true, 23, 9223372036854775807LL},
    {"1.5", true, 1, 1LL},
    {"1e5", true, 1, 1LL},
    {"x", false, 0, 0LL},
    {"\xff" "5", false, 0, 0LL},
    {" \t\v\f\r\n-7 ", true, 8, -7LL},
};

// The expected value is kept as its bit pattern, so the sign of zero, infinities and NaNs can be
// stated exactly. It is 0 when nothing is read.
struct FloatCase {
  std::string text;
  bool read;
  size_t next;
  uint32_t bits;
};

// A dangling exponent is consumed but does not spoil the number: "1e+" reads as 1 and stops at 3.
// "0x" without digits fails with both characters taken. After "inf", a further i commits the
// reader to the whole word: "infx" reads as infinity and stops at 3, while "infinit" fails with
// all 7 characters taken. In "0x1.8p1.5" the hexadecimal 1.8 is 1.5, doubled by p1 to 3, and the
// second point ends the number.
const FloatCase kFloatCases[] = {
    {"", false, 0, 0x00000000u},
    {"   ", false, 3, 0x00000000u},
    {"1", true, 1, 0x3f800000u},
    {"-1", true, 2, 0xbf800000u},
    {"+1", true, 2, 0x3f800000u},
    {" \t\n\v\f\r2.5x", true, 9, 0x40200000u},
    {"1.", true, 2, 0x3f800000u},
    {"-.5", true, 3, 0xbf000000u},
    {".5", true, 2, 0x3f000000u},
    {".", false, 1, 0x00000000u},
    {"-.", false, 2, 0x00000000u},
    {"+.", false, 2, 0x00000000u},
    {"-", false, 1, 0x00000000u},
    {"+", false, 1, 0x00000000u},
    {"- 1", false, 1, 0x00000000u},
    {"1e", true, 2, 0x3f800000u},
    {"1e+", true, 3, 0x3f800000u},
    {"1e-", true, 3, 0x3f800000u},
    {"1e+x", true, 3, 0x3f800000u},
    {"1e5", true, 3, 0x47c35000u},
    {"1E5", true, 3, 0x47c35000u},
    {"1e+5z", true, 4, 0x47c35000u},
    {"1e5.5", true, 3, 0x47c35000u},
    {"1.5.5", true, 3, 0x3fc00000u},
    {"1..", true, 2, 0x3f800000u},
    {".e5", false, 1, 0x00000000u},
    {"e5", false, 0, 0x00000000u},
    {"1ee5", true, 2, 0x3f800000u},
    {"0", true, 1, 0x00000000u},
    {"0x", false, 2, 0x00000000u},
    {"0X", false, 2, 0x00000000u},
    {"-0x", false, 3, 0x00000000u},
    {"0xg", false, 2, 0x00000000u},
    {"0x1", true, 3, 0x3f800000u},
    {"0x1p", true, 4, 0x3f800000u},
    {"0x1p3", true, 5, 0x41000000u},
    {"0x1P-2", true, 6, 0x3e800000u},
    {"0xp3", false, 2, 0x00000000u},
    {"0x.", true, 3, 0x00000000u},
    {"0x.8", true, 4, 0x3f000000u},
    {"0x.p1", true, 3, 0x00000000u},
    {"0xAbC.dEp+1", true, 11, 0x45abcde0u},
    {"0x1e3", true, 5, 0x43f18000u},
    {"0x1.8p1.5", true, 7, 0x40400000u},
    {"00x1", true, 2, 0x00000000u},
    {"inf", true, 3, 0x7f800000u},
    {"INF", true, 3, 0x7f800000u},
    {"-inf", true, 4, 0xff800000u},
    {"+Inf", true, 4, 0x7f800000u},
    {"infx", true, 3, 0x7f800000u},
    {"infinity", true, 8, 0x7f800000u},
    {"INFINITY", true, 8, 0x7f800000u},
    {"infinit", false, 7, 0x00000000u},
    {"infinite", false, 8, 0x00000000u},
    {"infi", false, 4, 0x00000000u},
    {"inf1", true, 3, 0x7f800000u},
    {"in", false, 2, 0x00000000u},
    {"i", false, 1, 0x00000000u},
    {"nan", true, 3, 0x7fc00000u},
    {"NaN", true, 3, 0x7fc00000u},
    {"-nan", true, 4, 0xffc00000u},
    {"+nan", true, 4, 0x7fc00000u},
    {"nanx", true, 3, 0x7fc00000u},
    {"nan(1)", true, 3, 0x7fc00000u},
    {"na", false, 2, 0x00000000u},
    {"nax", false, 3, 0x00000000u},
    {"n", false, 1, 0x00000000u},
    {"1e40", true, 4, 0x7f800000u},
    {"-1e40", true, 5, 0xff800000u},
    {"1e-50", true, 5, 0x00000000u},
    {"3.4028235e38", true, 12, 0x7f7fffffu},
    {"1.17549435e-38", true, 14, 0x00800000u},
    {"1e-45", true, 5, 0x00000001u},
    {"0.1", true, 3, 0x3dcccccdu},
    {"1,5", true, 1, 0x3f800000u},
    {"1_000", true, 1, 0x3f800000u},
    {"\xff", false, 0, 0x00000000u},
    {"9999999999999999999999999999", true, 28, 0x6e013f39u},
    {"0000000000001", true, 13, 0x3f800000u},
    {"123456789012345678901234567890e-20", true, 34, 0x4e932c06u},
    {"-0", true, 2, 0x80000000u},
    {"-0.0", true, 4, 0x80000000u},
};

// The zero defaults matter in comparisons: an integer scan leaves bits at 0 and a float scan
// leaves number at 0, so results of the same kind can be compared field by field.
struct Scanned {
  bool read = false;
  size_t next = 0;
  int64_t number = 0;
  uint32_t bits = 0;
};

Scanned ScanInteger(const std::string& text) {
  auto cursor = CursorOf(text);
  long long number = 0;
  Scanned got;
  got.read = valuetext::ScanLongLong(cursor, number);
  got.next = cursor.position();
  // A failed scan reports 0 whatever the scanner left in its output, so the tests put no demand on
  // that variable after a failure.
  got.number = got.read ? int64_t(number) : 0;
  return got;
}

Scanned ScanFloatText(const std::string& text) {
  auto cursor = CursorOf(text);
  float number = 0;
  Scanned got;
  got.read = valuetext::ScanFloat(cursor, number);
  got.next = cursor.position();
  // As with integers, the bits count only when a number was read.
  got.bits = got.read ? BitsOf(number) : 0;
  return got;
}

std::string Shown(const std::string& text) {
  std::string out = "\"";
  // Going through unsigned char keeps byte 0xff as "\xff"; a negative char would be widened to an
  // int and print as more digits than the buffer is meant for. A tab is shown as "\x09", which
  // makes white space visible in a failure message.
  for (unsigned char c : text) {
    char hex[8];
    if (c < 0x20 || c >= 0x7f) {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

TEST(ScanNumber, IntegersReadAsTheCLibraryReadsThem) {
  for (const IntegerCase& c : kIntegerCases) {
    const Scanned got = ScanInteger(c.text);
    EXPECT_EQ(got.read, c.read) << Shown(c.text);
    EXPECT_EQ(got.next, c.next) << Shown(c.text);
    EXPECT_EQ(got.number, c.number) << Shown(c.text);
  }
}

TEST(ScanNumber, FloatsReadAsTheCLibraryReadsThem) {
  for (const FloatCase& c : kFloatCases) {
    const Scanned got = ScanFloatText(c.text);
    EXPECT_EQ(got.read, c.read) << Shown(c.text);
    EXPECT_EQ(got.next, c.next) << Shown(c.text);
    // Both patterns are printed in hexadecimal after the text, so they can be looked up in the
    // table directly.
    EXPECT_EQ(got.bits, c.bits) << Shown(c.text) << std::hex << " " << got.bits << " " << c.bits;
  }
}

#ifdef __GLIBC__
// fscanf on a stream over `text`, with the stream position after it.
Scanned Fscanf(const std::string& text, bool floating) {
  static char nothing[1] = {0};
  // fmemopen takes a non-const pointer, but mode "r" only reads, so the cast does not lead to
  // writes. The stream uses the bytes of text in place and is closed before the function returns.
  std::FILE* stream = fmemopen(text.empty() ? nothing : const_cast<char*>(text.data()), text.size(), "r");
  Scanned got;
  // If no stream can be made, the result is the default one: nothing read, position 0. For an
  // empty text that is also the right answer.
  if (!stream) return got;
  long long number = 0;
  float value = 0;
  // Only a return of 1 means a number was stored. Both 0, for text that does not match, and EOF,
  // for text that ends too early, count as not read.
  got.read = (floating ? std::fscanf(stream, "%f", &value) : std::fscanf(stream, "%lld", &number)) == 1;
  // The position has to be taken before the stream is closed, and it is taken for failed reads
  // too, since what they consume is part of the comparison.
  got.next = size_t(std::ftell(stream));
  std::fclose(stream);
  if (got.read) {
    got.number = int64_t(number);
    // Only the field that fits the format is filled, as in ScanInteger and ScanFloatText; the
    // other stays 0 on both sides.
    got.bits = floating ? BitsOf(value) : 0;
  }
  return got;
}

// Each text is read in both formats, whichever it was written for, so the float table also
// exercises the integer reader and the other way round.
void ExpectSameAsFscanf(const std::string& text) {
  for (bool floating : {false, true}) {
    const Scanned want = Fscanf(text, floating);
    const Scanned got = floating ? ScanFloatText(text) : ScanInteger(text);
    EXPECT_EQ(got.read, want.read) << Shown(text) << (floating ? " %f" : " %lld");
    EXPECT_EQ(got.next, want.next) << Shown(text) << (floating ? " %f" : " %lld");
    EXPECT_EQ(got.number, want.number) << Shown(text) << (floating ? " %f" : " %lld");
    EXPECT_EQ(got.bits, want.bits) << Shown(text) << (floating ? " %f" : " %lld");
  }
}

// The two table tests compare the scanners with the table; this one compares them with fscanf on
// the same texts. If all pass, the table itself states what the C library does.
TEST(ScanNumber, TheTableIsWhatFscanfDoes) {
  for (const IntegerCase& c : kIntegerCases) ExpectSameAsFscanf(c.text);
  for (const FloatCase& c : kFloatCases) ExpectSameAsFscanf(c.text);
}

TEST(ScanNumber, RandomTextsReadAsFscanfReadsThem) {
  // Characters and pieces that can begin, continue or cut short a number.
  const char kCharacters[] = "0123456789+-.eExXpPaAfFbBiInNtTyY \t\n\r\v\f(),_";
  const char* const kPieces[] = {"inf", "infinity", "INFINITY", "nan", "NaN", "0x", "0X1p", "e", "1e", "infinit",
                                 "na", "in", ".", "0x.", "9999999999", "2147483648", "9223372036854775808"};
  // The fixed seed gives the same texts on each run, so a failing one comes up again.
  std::mt19937 random(20261218);
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    // The length is 0 to 23, so empty texts occur as well. It is a lower bound: a piece added at
    // the end can carry the text past it.
    const size_t length = random() % 24;
    while (text.size() < length) {
      // About one step in five adds a whole piece, because words such as "infinity" or a number at
      // the 64-bit limit would hardly arise from single characters. The sizeof less one in the
      // other branch leaves out the literal's terminating zero.
      if (random() % 5 == 0)
        text += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
      else
        text += kCharacters[random() % (sizeof kCharacters - 1)];
    }
    ExpectSameAsFscanf(text);
    // Stopping at the first failure keeps one fault from filling the output with reports from up
    // to 100000 texts.
    if (HasFailure()) break;
  }
}
#endif

}  // namespace
