// Cut and damaged value text, read in memory: a text cut anywhere either reads
// or stops at its end, and damaged bytes never stop the reader from telling
// where it stopped.
#include <gtest/gtest.h>

#include <string>

#include "ValueFileTestUtil.h"
#include "values/ValueFile.h"
#include "values/internal/ValueText.h"

using valuetest::CursorOf;
using valuetest::Dump;

namespace {

// Holds a group, a nested group, an int, a string, a bool and both decimal and hexadecimal floats,
// so the cuts and damage below fall inside each of these forms.
const std::string kGoodText =
    "group rock = {\n"
    "  int mass = -10\n"
    "  string name = \"heavy stone\"\n"
    "  bool solid = TRUE\n"
    "  float friction = 0.5e-1\n"
    "  group inner = {\n"
    "    float x = 0x1.8p1\n"
    "  }\n"
    "}\n"
    "int Count = 3\n";

const uint8_t* BytesOf(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

TEST(ValueDamage, TheWholeTextReads) {
  ValueSet set;
  ASSERT_TRUE(ParseValueFile(BytesOf(kGoodText), kGoodText.size(), "good.txt", set));
  // TRUE in capitals reads as 1, 0.5e-1 prints as the float nearest to 0.05, and 0x1.8p1 is 1.5
  // times 2, which is 3.
  EXPECT_EQ(Dump(set),
            "G(rock){I(mass)=-10,S(name)=\"heavy stone\",B(solid)=1,F(friction)=0.0500000007,G(inner){F(x)=3}} "
            "I(Count)=3");
}

TEST(ValueDamage, ATextCutAnywhereReadsOrStopsAtItsEnd) {
  // Starts with the empty text and stops one byte short of the whole, which the test above reads.
  for (size_t cut = 0; cut < kGoodText.size(); ++cut) {
    const std::string text = kGoodText.substr(0, cut);
    auto cursor = CursorOf(text);
    ValueSet set;
    if (!valuetext::ReadValues(cursor, set)) {
      // Some cuts leave a complete text, for example the one right behind the brace that closes
      // rock, so the position is checked just for refusals.
      EXPECT_EQ(cursor.position(), text.size()) << "cut at " << cut;
    }

    // The refusal names the end of the text, and the import says where it
    // stopped without a value taken.
    ValueSet again;
    const Status read = ParseValueFile(BytesOf(text), text.size(), "cut.txt", again);
    ValueIndex index;
    MessageRecorder said;
    const bool accepted = ImportValues(index, BytesOf(text), text.size(), "cut.txt", said);
    EXPECT_EQ(accepted, read.ok()) << "cut at " << cut;
    if (!read.ok()) {
      int line = 0, column = 0;
      LocateTextPosition(BytesOf(text), text.size(), text.size(), line, column, nullptr);
      EXPECT_EQ(read.message(), "cut.txt: not a valid value file: reading stopped in line " +
                                    std::to_string(line + 1) + ", column " + std::to_string(column + 1))
          << "cut at " << cut;
      EXPECT_TRUE(index.empty()) << "cut at " << cut;
      // Searching backwards from offset 0 can match just at the start, so this tests a prefix; the
      // quoted lines that follow it are left open.
      EXPECT_EQ(said.All().rfind("      ERROR: \"cut.txt\" is not a valid value file. (skipping)\n"
                                 "      The problem is in or near the following lines:\n",
                                 0),
                0u)
          << "cut at " << cut;
    } else {
      // The index keeps one value per name, so the sizes agree because rock and Count differ.
      EXPECT_EQ(index.size(), again.size()) << "cut at " << cut;
    }
  }
}

TEST(ValueDamage, DamagedBytesAreReadWithoutHarm) {
  // One byte is replaced at a time, so the length stays the same. A replacement can equal the byte
  // already there, and then the good text is read.
  const char kDamage[] = {'\0', '\xff', '{', '}', '"', '=', '\n', ' ', '-', 'e'};
  for (size_t at = 0; at < kGoodText.size(); ++at) {
    for (char bad : kDamage) {
      std::string text = kGoodText;
      text[at] = bad;
      auto cursor = CursorOf(text);
      ValueSet set;
      const bool read = valuetext::ReadValues(cursor, set);
      EXPECT_LE(cursor.position(), text.size());
      ValueSet again;
      EXPECT_EQ(ParseValueFile(BytesOf(text), text.size(), "bad.txt", again).ok(), read) << at;
      // Compared after refusals too: both ways of reading must leave the same values behind when
      // they stop.
      EXPECT_EQ(Dump(again), Dump(set)) << at;
    }
  }
}

}  // namespace
