// Reading value files: the grammar, its edge cases and the size limits.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "TestSupport.h"
#include "ValueFileTestUtil.h"
#include "values/ValueFile.h"
#include "values/internal/ValueText.h"

using valuetest::CursorOf;
using valuetest::Dump;
using valuetext::ParseValue;
using valuetext::ReadValues;

namespace {

// A case with ok false still has a dump to match, because values read before the failure stay in
// the set.
struct ReadCase {
  const char* what;
  std::string text;
  bool ok;
  std::string dump;  // the values read (for a failure: those read before it)
};

// GoogleTest finds this overload by the argument's type and prints the case's description instead
// of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// The empty class only ties the parameter type to the suite name that TEST_P and
// INSTANTIATE_TEST_SUITE_P use.
class ReadValueFileCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadValueFileCases, ReadsAsExpected) {
  const ReadCase& c = GetParam();
  ValueSet set;
  // The size is passed explicitly, so zero bytes inside a case's text reach the parser instead of
  // ending the text early.
  const Status read = ParseValueFile(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), "v.txt", set);
  EXPECT_EQ(read.ok(), c.ok) << read.message();
  EXPECT_EQ(Dump(set), c.dump);
}

// Many failures show up one step after their cause. In "int a = 12x" the number ends at x and a is
// stored as 12; then x is read as the next keyword and refused, so the dump holds I(a)=12 although
// the read fails. Names, tokens and strings may have 127 bytes but not 128, and each limit is
// tried from both sides where both can be valid. The two cases with a zero byte give their length,
// 11 and 16, because a string built from a plain literal would stop at the zero.
const ReadCase kReadCases[] = {
    {"empty file", "", true, ""},
    {"white space only", " \n\t\r\v\f  \r\n", true, ""},
    {"one of each kind",
     "bool b = true\nint i = -12\nfloat f = 2.5\nstring s = \"CInstance\"\ngroup g = {\n int n = 1\n}\n", true,
     "B(b)=1 I(i)=-12 F(f)=2.5 S(s)=\"CInstance\" G(g){I(n)=1}"},
    {"keywords and booleans in any case", "INT a = 1 Bool b = TRUE bOOl c = False FLOAT d = 1 STRING e = \"x\" GrOuP g = { }",
     true, "I(a)=1 B(b)=1 B(c)=0 F(d)=1 S(e)=\"x\" G(g){}"},
    {"a boolean written as yes", "bool b = yes", false, ""},
    {"no spaces around =", "int Mass=5", true, "I(Mass)=5"},
    {"several definitions on one line, spread over lines", "int\na\n=\n1 int b = 2int c = 3", true,
     "I(a)=1 I(b)=2 I(c)=3"},
    {"signed numbers", "int a = +7 int b = -0 float c = -.5 float d = 1e3 float e = 2.5E-1", true,
     "I(a)=7 I(b)=0 F(c)=-0.5 F(d)=1000 F(e)=0.25"},
    {"an int stops at the first character that cannot continue it", "int a = 12x", false, "I(a)=12"},
    {"a float stops the same way", "float a = 1.5}", false, "F(a)=1.5"},
    {"an int that is not a number", "int a = x", false, ""},
    {"the ends of the 32-bit range", "int a = -2147483648 int b = 2147483647", true, "I(a)=-2147483648 I(b)=2147483647"},
    {"an int above the 32-bit range", "int a = 1 int b = 2147483648", false, "I(a)=1"},
    {"an int below the 32-bit range", "int b = -2147483649", false, ""},
    {"an int far outside any range", "int b = 99999999999999999999999", false, ""},
    {"float overflow and C library words", "float a = 1e40 float b = -INF float c = 0x1p3", true,
     "F(a)=inf F(b)=-inf F(c)=8"},
    {"a float that is not a number", "float a = ?", false, ""},
    {"the name keeps quotes, braces and carriage returns", "int {\"x\r = 1", true, "I({\"x\r)=1"},
    {"a missing name", "int = 5", false, ""},
    {"a missing =", "int a 5", false, ""},
    {"the text ends after the keyword", "int", false, ""},
    {"the text ends after the name", "int a", false, ""},
    {"the text ends after =", "int a =", false, ""},
    {"an unknown keyword", "integer a = 1", false, ""},
    {"an empty string", "string s = \"\"", false, ""},
    {"a string with a tab", "string s = \"a\tb\"", false, ""},
    {"a string with a line feed", "string s = \"a\nb\"", false, ""},
    {"a string without its closing quote", "string s = \"abc", false, ""},
    {"a string without quotes", "string s = abc", false, ""},
    {"leading and inner spaces kept", "string s =   \"  two  words }{ 'x'\"", true, "S(s)=\"  two  words }{ 'x'\""},
    {"a group without a brace", "group g = int a = 1 } int b = 2", true, "G(g){I(a)=1} I(b)=2"},
    {"a file ending inside a group", "group g = { int a = 1", true, "G(g){I(a)=1}"},
    {"a file ending inside nested groups", "group g = { group h = { int a = 1\n", true, "G(g){G(h){I(a)=1}}"},
    {"a file ending right after the group's =", "group g =  \n", false, ""},
    {"a token starting with } closes the group, the rest is lost",
     "group g = { int a = 1 }x int b = 2", true, "G(g){I(a)=1} I(b)=2"},
    {"nested groups", "group a = { group b = { int c = 1 } int d = 2 } int e = 3", true,
     "G(a){G(b){I(c)=1},I(d)=2} I(e)=3"},
    {"a stray } at top level is a bad keyword", "int a = 1 }", false, "I(a)=1"},
    {"values before a failure stay in the set", "int a = 1\nint b = 2\nbogus c = 3\nint d = 4", false,
     "I(a)=1 I(b)=2"},
    {"a failing child fails its group and the file", "int a = 1 group g = { int b = 2 int c = } int d = 4", false,
     "I(a)=1"},
    {"names repeat freely", "int a = 1 int a = 2 group g = { int x = 1 int x = 2 }", true,
     "I(a)=1 I(a)=2 G(g){I(x)=1,I(x)=2}"},
    {"a name of 127 bytes", "int " + Repeat('n', 127) + " = 1", true, "I(" + Repeat('n', 127) + ")=1"},
    {"a name of 128 bytes", "int " + Repeat('n', 128) + " = 1", false, ""},
    {"a keyword token of 128 bytes", Repeat('k', 128) + " a = 1", false, ""},
    {"a keyword token of 128 bytes inside a group", "group g = { " + Repeat('k', 128) + " a = 1 }", false, ""},
    {"a boolean token of 128 bytes", "bool b = " + Repeat('t', 128), false, ""},
    {"a string of 127 bytes", "string s = \"" + Repeat('s', 127) + "\"", true, "S(s)=\"" + Repeat('s', 127) + "\""},
    {"a string of 128 bytes", "string s = \"" + Repeat('s', 128) + "\"", false, ""},
    {"a long closing token still closes", "group g = { int a = 1 }" + Repeat('x', 300) + " int b = 2", true,
     "G(g){I(a)=1} I(b)=2"},
    {"a zero byte in a name", std::string("int a\0b = 1", 11), false, ""},
    {"a zero byte in a string", std::string("string s = \"a\0b\"", 16), false, ""},
};

INSTANTIATE_TEST_SUITE_P(Grammar, ReadValueFileCases, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                           // GoogleTest wants unique names made of letters, digits and
                           // underscores. The index makes them unique and the loop replaces other
                           // characters, so the first case becomes "0_empty_file".
                           std::string name = std::to_string(info.index) + "_";
                           // The cast matters because isalnum is undefined for a negative char
                           // value.
                           for (const char* c = info.param.what; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// One set goes through three reads and ends each with only the latest values. Both entry points,
// the cursor reader and ParseValueFile, must therefore drop the old contents rather than append.
TEST(ReadValueFile, ReplacesWhatTheSetHeld) {
  ValueSet set;
  auto first = CursorOf("int a = 1");
  ASSERT_TRUE(ReadValues(first, set));
  auto second = CursorOf("int b = 2");
  ASSERT_TRUE(ReadValues(second, set));
  EXPECT_EQ(Dump(set), "I(b)=2");

  const std::string text = "int c = 3";
  ASSERT_TRUE(ParseValueFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "c", set));
  EXPECT_EQ(Dump(set), "I(c)=3");
}

// A null pointer with size 0 is a valid empty text for the cursor and for ParseValueFile alike.
TEST(ReadValueFile, NoBytesReadAsAnEmptyFile) {
  ValueSet set;
  auto none = valuetext::TextCursor(nullptr, 0);
  EXPECT_TRUE(ReadValues(none, set));
  EXPECT_TRUE(set.empty());
  EXPECT_TRUE(ParseValueFile(nullptr, 0, "none", set));
  EXPECT_TRUE(set.empty());
}

TEST(ReadValueFile, FailureLeavesTheCursorWhereReadingStopped) {
  auto text = CursorOf("int a = 1\nbogus b = 2\n");
  ValueSet set;
  EXPECT_FALSE(ReadValues(text, set));
  // The unknown keyword itself is consumed but the space after it is not: 10 bytes of the first
  // line plus 5 of "bogus" give position 15.
  EXPECT_EQ(text.position(), std::string("int a = 1\nbogus").size());
}

// The stop position decides which line and column an error names, so a change in how much a
// failing read consumes also changes the messages.
TEST(ReadValueFile, WhereEachKindOfFailureStops) {
  struct StopCase {
    std::string text;
    std::string readBeforeStop;  // the text up to the position reading stopped at
  };
  // Each second string is the exact prefix consumed. For "int a 5 = 1" the 5 is taken while
  // looking for "=", giving position 7; for "int = 1" the "=" cannot start a name and stays,
  // giving 4. In the last case all eleven digits are taken before the number is refused as out of
  // range.
  const StopCase cases[] = {
      // The character read in place of "=" or of a closing quote is taken.
      {"int a 5 = 1", "int a 5"},
      {"string s = \"a\tb\"", "string s = \"a\t"},
      {"string s = \"ab\nc\"", "string s = \"ab\n"},
      {"string s = x", "string s = x"},
      // What cannot start a name, a string's text or a number stays.
      {"int = 1", "int "},
      {"string s = \"\"", "string s = \""},
      {"string s = \"\n\"", "string s = \""},
      {"int a = x", "int a = "},
      // A token is read up to the white space after it.
      {"bool b = yes\n", "bool b = yes"},
      // A sign without digits is taken, and so is a number's partial tail.
      {"int a = -x", "int a = -"},
      {"float a = +.x", "float a = +."},
      {"float a = nax", "float a = nax"},
      {"int a = 99999999999 b", "int a = 99999999999"},
  };
  for (const StopCase& c : cases) {
    auto text = CursorOf(c.text);
    ValueSet set;
    EXPECT_FALSE(ReadValues(text, set)) << c.text;
    EXPECT_EQ(text.position(), c.readBeforeStop.size()) << c.text;
  }
}

TEST(ReadValueFile, RefusalNamesTheTextAndWhereReadingStopped) {
  struct Case {
    std::string text;
    const char* problem;
  };
  const Case cases[] = {
      {"bogus", "not a valid value file: reading stopped in line 1, column 6"},
      {"int a = 1\nint b = x\n", "not a valid value file: reading stopped in line 2, column 9"},
      {"int a = 1\nint b =\n", "not a valid value file: reading stopped in line 3, column 1"},
      {"group g = {\r\n  string s = \"ab\ncd\"\n}", "not a valid value file: reading stopped in line 3, column 1"},
  };
  for (const Case& c : cases) {
    ValueSet set;
    const Status read = ParseValueFile(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), "in.txt", set);
    EXPECT_FALSE(read) << c.text;
    EXPECT_EQ(read.message(), std::string("in.txt: ") + c.problem) << c.text;
  }
}

TEST(ReadValueFile, ReadsAFileOrRefusesOneThatCannotBeRead) {
  testsupport::TempDir dir;
  testsupport::WriteText(dir.file("v.txt"), "int a = 1\nbool b = yes\n");
  ValueSet set;
  // The token "yes" is read whole before it is refused, so the stop lies after the 12 characters
  // of "bool b = yes", in column 13.
  const Status bad = ReadValueFile(dir.file("v.txt"), set);
  EXPECT_EQ(bad.message(), dir.file("v.txt") + ": not a valid value file: reading stopped in line 2, column 13");
  // A refused file leaves the values read before the failure in the set, so a caller must look at
  // the status before using them.
  EXPECT_EQ(Dump(set), "I(a)=1");

  testsupport::WriteText(dir.file("w.txt"), "int a = 1\n");
  ASSERT_TRUE(ReadValueFile(dir.file("w.txt"), set));
  EXPECT_EQ(Dump(set), "I(a)=1");

  // The set still holds a from the read above. The check for an empty set below shows that a file
  // that cannot be opened clears it as well.
  const Status missing = ReadValueFile(dir.file("missing.txt"), set);
  EXPECT_FALSE(missing);
  // Searching from position 0 backwards can match only at the very start, so this is a prefix
  // test. It leaves open the reason that follows "cannot open: ".
  EXPECT_EQ(missing.message().rfind(dir.file("missing.txt") + ": cannot open: ", 0), 0u) << missing.message();
  EXPECT_TRUE(set.empty());
}

// With a keyword as third argument the cursor must already stand behind that word; ParseValue goes
// straight on to the name. The given keyword is matched in any case, as "INT" shows, and an
// unknown one is refused like one read from the text.
TEST(ParseValue, TakesAKeywordReadByTheCaller) {
  auto f = CursorOf(" Mass = 5 rest");
  Value v;
  EXPECT_TRUE(ParseValue(f, v, "INT"));
  EXPECT_EQ(Dump(v), "I(Mass)=5");

  auto g = CursorOf(" Mass = 5");
  Value w;
  EXPECT_FALSE(ParseValue(g, w, "long"));
}

TEST(ParseValue, FailedValueKeepsWhatWasSetBefore) {
  auto f = CursorOf("group g = { int a = 1 group h = { int b = 2 int c = x } }");
  Value v;
  // A null keyword makes ParseValue read the keyword from the text itself.
  EXPECT_FALSE(ParseValue(f, v, nullptr));
  // The failing child and the group holding it are gone; the rest stays.
  EXPECT_EQ(Dump(v), "G(g){I(a)=1}");

  auto g = CursorOf("int Mass = nothing");
  Value w;
  EXPECT_FALSE(ParseValue(g, w, nullptr));
  // Kind and name are filled in before the number is read, so they remain after the number turns
  // out to be bad. The result alone tells whether the value is complete.
  EXPECT_EQ(w.kind, ValueKind::Int);
  EXPECT_EQ(w.name, "Mass");
}

// The groups need no closing braces, since the end of the text closes all that are open. A reader
// that called itself once per level would risk running out of stack at 200000 levels. The set is
// also destroyed when the test ends, so freeing the tree has to cope with the same depth.
TEST(ReadValueFile, VeryDeepNestingReadsWithoutExhaustingTheStack) {
  const int depth = 200000;
  std::string text;
  for (int i = 0; i < depth; ++i) text += "group g = {\n";
  text += "int leaf = 1\n";
  auto f = CursorOf(text);
  ValueSet set;
  ASSERT_TRUE(ReadValues(f, set));
  // Everything is nested inside the first group, so there is just one value at the top.
  ASSERT_EQ(set.size(), 1u);
  const Value* at = set[0].get();
  int levels = 0;
  // The walk is a loop for the same reason. It counts steps from the outermost group down to the
  // leaf, one per group, which makes the total equal to depth.
  while (at->kind == ValueKind::Group && !at->children.empty()) {
    at = at->children[0].get();
    ++levels;
  }
  EXPECT_EQ(levels, depth);
  EXPECT_EQ(at->name, "leaf");
}

// A carriage return separates tokens here, after a brace, a number and a closing quote. Inside a
// name it would be kept as part of the name, as one of the grammar cases shows.
TEST(ReadValueFile, CrLfLineEndsAreWhiteSpace) {
  auto f = CursorOf("group Crate = {\r\n    int Mass = 5\r\n    string Class = \"CInstance\"\r\n}\r\n");
  ValueSet set;
  EXPECT_TRUE(ReadValues(f, set));
  EXPECT_EQ(Dump(set), "G(Crate){I(Mass)=5,S(Class)=\"CInstance\"}");
}

}  // namespace
