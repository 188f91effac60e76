// Writing values, and reading written values back.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "ValueFileTestUtil.h"
#include "values/ValueFile.h"

using valuetest::Dump;
using valuetest::Written;

namespace {

// Sets the kind without a payload, which is enough for groups and empty values. The makers below
// add the payload with the matching setter, which sets the kind as well.
std::unique_ptr<Value> Make(ValueKind kind, const std::string& name) {
  std::unique_ptr<Value> v(new Value);
  v->name = name;
  v->kind = kind;
  return v;
}

std::unique_ptr<Value> MakeInt(const std::string& name, int32_t n) {
  auto v = Make(ValueKind::Int, name);
  v->makeInt(n);
  return v;
}

std::unique_ptr<Value> MakeFloat(const std::string& name, float f) {
  auto v = Make(ValueKind::Float, name);
  v->makeFloat(f);
  return v;
}

std::unique_ptr<Value> MakeBool(const std::string& name, bool b) {
  auto v = Make(ValueKind::Bool, name);
  v->makeBool(b);
  return v;
}

std::unique_ptr<Value> MakeString(const std::string& name, const std::string& text) {
  auto v = Make(ValueKind::String, name);
  v->makeString(text);
  return v;
}

// Reads a whole text back into a set; false when it does not parse.
bool ReadBack(const std::string& text, ValueSet& set) {
  return ParseValueFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "back.txt", set).ok();
}

TEST(WriteValue, TheCrateExample) {
  auto crate = Make(ValueKind::Group, "Crate");
  crate->append(MakeInt("Mass", 5));
  crate->append(MakeString("Class", "CInstance"));
  // A written value begins with a line feed and ends without one, so the last line feed is added
  // here. Children are indented by four blanks per level.
  EXPECT_EQ(Written(*crate, 0) + "\n",
            "\n"
            "group Crate = {\n"
            "    int Mass = 5\n"
            "    string Class = \"CInstance\"\n"
            "}\n");
}

struct WriteCase {
  const char* what;
  // A function rather than a value, because a value has a single owner and each case builds its
  // own when it runs. Lambdas without captures convert to this pointer.
  std::unique_ptr<Value> (*make)();
  int depth;
  const char* text;
};

// Depth d puts 4 * d blanks after the line feed, so depth 2 gives eight, and an empty value leaves
// nothing but those. Names and strings go out as they are: a percent sign must not act as a
// format, and a backslash is not doubled. The lowest int is spelled as a subtraction because
// 2147483648 does not fit an int.
const WriteCase kWriteCases[] = {
    {"true", [] { return MakeBool("Solid", true); }, 0, "\nbool Solid = true"},
    {"false", [] { return MakeBool("Solid", false); }, 1, "\n    bool Solid = false"},
    {"negative int", [] { return MakeInt("Height", -2147483647 - 1); }, 0, "\nint Height = -2147483648"},
    {"float with six decimals", [] { return MakeFloat("Diffuse", 0.1f); }, 0, "\nfloat Diffuse = 0.100000"},
    {"tiny float", [] { return MakeFloat("Tiny", 0.0000001f); }, 0, "\nfloat Tiny = 0.000000"},
    {"large float", [] { return MakeFloat("Big", 1e10f); }, 0, "\nfloat Big = 10000000000.000000"},
    {"string kept unchanged", [] { return MakeString("S", "  %s %d \\n"); }, 2,
     "\n        string S = \"  %s %d \\n\""},
    {"name with printf directives", [] { return MakeInt("%s%n", 1); }, 0, "\nint %s%n = 1"},
    {"empty string", [] { return MakeString("S", ""); }, 0, "\nstring S = \"\""},
    {"empty value", [] { return Make(ValueKind::Empty, "E"); }, 2, "\n        "},
    {"empty group", [] { return Make(ValueKind::Group, "G"); }, 1, "\n    group G = {\n    }"},
    {"nested groups",
     [] {
       auto outer = Make(ValueKind::Group, "Outer");
       Value& inner = outer->append(Make(ValueKind::Group, "Inner"));
       inner.append(MakeBool("b", true));
       outer->append(MakeInt("after", 3));
       return outer;
     },
     0, "\ngroup Outer = {\n    group Inner = {\n        bool b = true\n    }\n    int after = 3\n}"},
};

TEST(WriteValue, Forms) {
  for (const WriteCase& c : kWriteCases) {
    std::unique_ptr<Value> v = c.make();
    EXPECT_EQ(Written(*v, c.depth), c.text) << c.what;
  }
}

// A null stream makes the call do nothing; returning from it is the whole check.
TEST(WriteValue, AbsentStreamIsIgnored) {
  auto v = MakeInt("a", 1);
  WriteValue(*v, nullptr, 0);
  SUCCEED();
}

TEST(WriteValue, WrittenTreeReadsBackTheSame) {
  auto level = Make(ValueKind::Group, "Level");
  level->append(MakeBool("On", true));
  level->append(MakeBool("Off", false));
  level->append(MakeInt("Min", -2147483647 - 1));
  level->append(MakeInt("Max", 2147483647));
  level->append(MakeFloat("Half", 0.5f));
  // Like 0.5 above, -1234.25 is exact in six decimals, so it survives writing and reading
  // unchanged; a float such as 0.0000001 would not.
  level->append(MakeFloat("Neg", -1234.25f));
  level->append(MakeString("Class", "CTerrainObj"));
  // Braces, an equals sign, single quotes, a leading blank and a carriage return mean nothing
  // special between the double quotes.
  level->append(MakeString("Odd", " {braces} = 'quotes' \r"));
  Value& inner = level->append(Make(ValueKind::Group, "Inner"));
  inner.append(MakeInt("Same", 1));
  // The same name twice in one group: both must come back, in this order.
  inner.append(MakeInt("Same", 2));
  inner.append(Make(ValueKind::Group, "EmptyGroup"));
  level->append(MakeInt("Last", 0));

  ValueSet set;
  ASSERT_TRUE(ReadBack(Written(*level, 0) + "\n" + Written(*MakeInt("Second", 2), 0) + "\n", set));
  ASSERT_EQ(set.size(), 2u);
  // Dump compares kinds, names, payloads and order, and leaves out the other fields of a value.
  EXPECT_EQ(Dump(*set[0]), Dump(*level));
  EXPECT_EQ(Dump(*set[1]), "I(Second)=2");
  // Written again, the text is the same.
  EXPECT_EQ(Written(*set[0], 0), Written(*level, 0));
}

TEST(WriteValue, FloatsReadBackAsTheirSixDecimals) {
  ValueSet set;
  // The two texts can be joined directly because each starts with its own line feed. 0.1f is
  // written as 0.100000, whose nearest float is 0.1f again, while 0.0000001f is written as
  // 0.000000 and comes back as 0.
  ASSERT_TRUE(ReadBack(Written(*MakeFloat("a", 0.1f), 0) + Written(*MakeFloat("b", 0.0000001f), 0), set));
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[0]->floatValue(), 0.1f);
  EXPECT_EQ(set[1]->floatValue(), 0.0f);
}

// An empty value is written as a line of blanks, which the reader skips, so its neighbours a and b
// close up.
TEST(WriteValue, EmptyValueIsLostOnReading) {
  auto g = Make(ValueKind::Group, "g");
  g->append(MakeInt("a", 1));
  g->append(Make(ValueKind::Empty, "nothing"));
  g->append(MakeInt("b", 2));
  ValueSet set;
  ASSERT_TRUE(ReadBack(Written(*g, 0), set));
  EXPECT_EQ(Dump(set), "G(g){I(a)=1,I(b)=2}");
}

TEST(WriteValue, UnreadableForms) {
  // Names cut at a blank, a tab or "=", and the empty string, do not read back.
  const char* names[] = {"two words", "tab\there", "a=b"};
  for (const char* name : names) {
    ValueSet set;
    // Writing does not object: the name goes out unquoted, as in "int two words = 1", and it is
    // the reader that refuses.
    EXPECT_FALSE(ReadBack(Written(*MakeInt(name, 1), 0), set)) << name;
  }
  ValueSet set;
  EXPECT_FALSE(ReadBack(Written(*MakeString("S", ""), 0), set));
}

// The root and 499 groups below it make 500 levels. The innermost is indented by 4 * 499 = 1996
// blanks, and the indents of the opening and closing lines add up to nearly a million, so neither
// side may rely on short lines or texts.
TEST(WriteValue, VeryDeepTreeIsWritten) {
  auto root = Make(ValueKind::Group, "g");
  Value* at = root.get();
  const int depth = 500;
  for (int i = 1; i < depth; ++i) at = &at->append(Make(ValueKind::Group, "g"));
  std::string text = Written(*root, 0);
  ValueSet set;
  ASSERT_TRUE(ReadBack(text, set));
  EXPECT_EQ(Written(*set[0], 0), text);
}

}  // namespace
