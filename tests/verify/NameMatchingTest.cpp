// The text helpers of the verifier: level stems, indexed names, reference lists.
#include <gtest/gtest.h>

#include "verify/internal/NameMatching.h"
#include "verify/Verifier.h"

namespace {

// A row pairs a path with the stem wanted from it. C:\Game\Data\Rode-130.pid loses everything up
// to the last slash of either kind, then the extension and the -130, and is lowered to rode.
struct StemCase {
  const char* path;
  const char* stem;
};

TEST(LevelBaseName, StemsOfLevelFilePaths) {
  // Only the last dash part goes: ROCK-1-130.PID keeps its -1 and gives rock-1. A file name that
  // is nothing but the suffix and extension leaves an empty stem.
  const StemCase cases[] = {
      {"", ""},
      {"rode.grf", "rode"},
      {"C:\\Game\\Data\\Rode-130.pid", "rode"},
      {"/data/levels/rode-130.swp", "rode"},
      {"data\\levels/Rode.GRF", "rode"},
      {"data/levels\\rode.grf", "rode"},
      {"rode", "rode"},
      {"my-levels/rode.grf", "rode"},  // the folders play no part
      {"my-levels\\rode-130.pid", "rode"},
      {"a.b/rode", "rode"},
      {"a-b.c\\x-y/Rode.GRF", "rode"},
      {"x/-130.pid", ""},
      {"ROCK-1-130.PID", "rock-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(LevelBaseName(c.path), c.stem) << c.path;
}

struct ScanCase {
  const char* pattern;
  const char* name;
  bool reads;
};

TEST(ScanPatternReadsInteger, ReadsWhatScanfWouldRead) {
  // The rules are those of sscanf: literal text must match with case, then %d skips white space,
  // takes one optional sign and needs at least one digit. Text after the digits is ignored, so A5x
  // reads 5, while A+ has no digit and fails.
  const ScanCase cases[] = {
      {"A%d", "A00", true},     {"A%d", "A12", true},      {"A%d", "A5x", true},
      {"A%d", "A -3", true},    {"A%d", "A+7", true},      {"A%d", "A", false},
      {"A%d", "Ax", false},     {"A%d", "a00", false},     {"A%d", "A+", false},
      {"A%d", "Anim00", false}, {"A%d", "BA00", false},    {"Anim%d", "Anim00", true},
      {"Anim%d", "Anim", false}, {"Anim%d", "anim01", false}, {"Detail%d", "DetailShadow", false},
      {"Detail%d", "Detail3", true}, {"Detail%d", "Detail\t9", true}, {"A%d", "A%d", false},
      {"A%d", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScanPatternReadsInteger(c.pattern, c.name), c.reads) << c.pattern << " / " << c.name;
}

TEST(SplitReferenceTokens, RunsBetweenSeparators) {
  using Tokens = std::vector<std::string>;
  EXPECT_EQ(SplitReferenceTokens("", "+"), Tokens{});
  // With no separators the whole text is one token, spaces included.
  EXPECT_EQ(SplitReferenceTokens("Door-01", ""), Tokens{"Door-01"});
  EXPECT_EQ(SplitReferenceTokens("a b", ""), Tokens{"a b"});
  EXPECT_EQ(SplitReferenceTokens("+a++b+", "+"), (Tokens{"a", "b"}));
  // The second argument is a set of characters, not a string to find. The run " & !" between the
  // two names is one break and yields no empty tokens.
  EXPECT_EQ(SplitReferenceTokens("Gate-00 & !Lever-01|x@y", "@!&| "), (Tokens{"Gate-00", "Lever-01", "x", "y"}));
  EXPECT_EQ(SplitReferenceTokens("+++", "+"), Tokens{});
}

TEST(InstanceStem, DropsDashAndDigits) {
  // Digits count as a suffix only when they reach the end and a dash stands before them, so Palm00
  // and Tree-03x stay whole. Palm-00 gives the length 4.
  const std::pair<const char*, const char*> cases[] = {
      {"Palm-00", "Palm"}, {"Palm-", "Palm"}, {"Palm00", "Palm00"}, {"Palm", "Palm"},
      {"", ""},           {"-5", ""},        {"-", ""},            {"5", "5"},
      {"a-b-12", "a-b"},  {"Tree-03x", "Tree-03x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(std::string(c.first).substr(0, InstanceStemLength(c.first)), c.second) << c.first;
}

TEST(EndsWithLongerIgnoringCase, NeedsMoreThanTheTail) {
  EXPECT_TRUE(EndsWithLongerIgnoringCase("C:\\tex\\soccludet2.bmp", "SOccludet2.bmp"));
  EXPECT_TRUE(EndsWithLongerIgnoringCase("xSOCCLUDET2.BMP", "SOccludet2.bmp"));
  // Equal length is not enough; at least one character must precede the tail.
  EXPECT_FALSE(EndsWithLongerIgnoringCase("SOccludet2.bmp", "SOccludet2.bmp"));
  EXPECT_FALSE(EndsWithLongerIgnoringCase("xSOccludet3.bmp", "SOccludet2.bmp"));
}

}  // namespace
