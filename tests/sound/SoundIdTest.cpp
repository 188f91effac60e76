/*
 * Pins the identifiers that sound names hash to, first against fixed values and then against
 * Python's zlib as an independent judge. Names that differ only in ASCII case or in the direction
 * of their slashes must share an identifier. The running CRC register is checked on its own, fed
 * in pieces.
 */
#include "sound/SoundId.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

struct IdCase {
  std::string name;
  uint32_t id;
};

TEST(SoundNameId, KnownValues) {
  const IdCase cases[] = {
      {"abc", 0x352441C2}, {"ABC", 0x352441C2}, {"aBc", 0x352441C2},
      {"a\\b", 0x07F4401C}, {"A/B", 0x07F4401C}, {"", 0x00000000},
  };
  for (const auto& c : cases) EXPECT_EQ(SoundNameId(c.name), c.id) << c.name;
}

TEST(SoundNameId, HighBytesAreNotFolded) {
  // In Latin-1 these two bytes are the capital and small form of one letter, so folding must stop
  // at ASCII.
  EXPECT_NE(SoundNameId("\xC4"), SoundNameId("\xE4"));
}

TEST(NameValueId, KnownValuesAndSuffix) {
  EXPECT_EQ(NameValueId(0x3F800000, "abc", ""), 0xA6E68E95u);
  EXPECT_EQ(NameValueId(0, "abc"), 0x2B033BE3u);
  // The suffix simply continues the name: "ab" with "c" must equal "abc".
  for (uint32_t value : {0u, 1u, 0x3F800000u, 0xFFFFFFFFu})
    EXPECT_EQ(NameValueId(value, "ab", "c"), NameValueId(value, "abc")) << value;
}

TEST(SoundNameId, LongNamesHashWhole) {
  std::string name(2000, 'Q');
  name += "\\tail";
  std::string normal(2000, 'q');
  normal += "/tail";
  EXPECT_EQ(SoundNameId(name), SoundNameId(normal));
  EXPECT_NE(SoundNameId(name), SoundNameId(std::string(2000, 'q')));
}

// The identifier is zlib's CRC-32 of the normalised name.
TEST(SoundNameId, AgreesWithPythonZlib) {
  REQUIRE_PEER(testsupport::kSystemPython);
  const std::string names[] = {"Weapons\\Gun_Fire01", "x", std::string(600, 'M') + "\\z", "Sound with spaces.wav"};
  for (const auto& name : names) {
    std::string normal = name;
    // Python hashes exactly the bytes it is given, so the name has to be normalised before it is
    // passed.
    NormaliseSoundName(normal);
    auto r = testsupport::Run({testsupport::kSystemPython, "-c",
                               "import sys,zlib; print('%08x' % zlib.crc32(sys.argv[1].encode('latin-1')))", normal});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    char expected[16];
    // Eight digits, the newline that print adds and the terminator take 10 of the 16 bytes.
    std::snprintf(expected, sizeof expected, "%08x\n", SoundNameId(name));
    EXPECT_EQ(r.out, expected) << name;
  }
}

// Each register is its owner's: two fed by turns keep their own running CRCs,
// a reset starts one over, and an identifier taken between feeds disturbs
// neither.
TEST(Crc32, EachRegisterIsItsOwnersAndRunsAsZlibsCrc) {
  Crc32 first, second;
  EXPECT_EQ(first.update("ab", 2), 0x9E83486Du);
  EXPECT_EQ(second.update("x", 1), 0x8CDC1683u);
  EXPECT_EQ(SoundNameId("unrelated"), SoundNameId("UNRELATED"));
  EXPECT_EQ(first.update("c", 1), 0x352441C2u);  // "abc"
  EXPECT_EQ(second.update("yz", 2), 0xEB8EBA67u);  // "xyz"
  second.reset();
  EXPECT_EQ(second.update("abc", 3), 0x352441C2u);
  // Feeding nothing returns the running value unchanged.
  EXPECT_EQ(first.update("", 0), 0x352441C2u);
}
