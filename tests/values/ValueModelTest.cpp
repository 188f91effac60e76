// The value model: kinds, construction, look-ups, setters, ownership.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "values/Value.h"

namespace {

std::unique_ptr<Value> MakeGroup(const std::string& name) {
  std::unique_ptr<Value> g(new Value);
  g->name = name;
  g->makeGroup();
  return g;
}

// The group owns the new child; the reference returned is to the child inside the group and lasts
// as long as the group keeps it. Names are not checked, so calling this twice with one name gives
// two children.
Value& AddInt(Value& group, const std::string& name, int32_t n) {
  std::unique_ptr<Value> v(new Value);
  v->name = name;
  v->makeInt(n);
  return group.append(std::move(v));
}

Value& AddFloat(Value& group, const std::string& name, float f) {
  std::unique_ptr<Value> v(new Value);
  v->name = name;
  v->makeFloat(f);
  return group.append(std::move(v));
}

Value& AddBool(Value& group, const std::string& name, bool b) {
  std::unique_ptr<Value> v(new Value);
  v->name = name;
  v->makeBool(b);
  return group.append(std::move(v));
}

Value& AddString(Value& group, const std::string& name, const std::string& text) {
  std::unique_ptr<Value> v(new Value);
  v->name = name;
  v->makeString(text);
  return group.append(std::move(v));
}

// The numbers themselves are fixed here because look-ups also take a kind as a plain number, as
// the tests below do with 257 to 262.
TEST(ValueModel, KindCodesAreStoredNumbers) {
  EXPECT_EQ(KindCode(ValueKind::Bool), 257);
  EXPECT_EQ(KindCode(ValueKind::Empty), 258);
  EXPECT_EQ(KindCode(ValueKind::Int), 259);
  EXPECT_EQ(KindCode(ValueKind::Float), 260);
  EXPECT_EQ(KindCode(ValueKind::String), 261);
  EXPECT_EQ(KindCode(ValueKind::Group), 262);
  EXPECT_EQ(sizeof(ValueKind), 4u);
}

TEST(ValueModel, NewValueIsBlank) {
  Value v;
  EXPECT_TRUE(v.name.empty());
  EXPECT_TRUE(v.text.empty());
  EXPECT_TRUE(v.children.empty());
  // Both numbers are -1 until something sets them; 0 would look like a real first position.
  EXPECT_EQ(v.tableIndex, -1);
  EXPECT_EQ(v.nameOrdinal, -1);
}

// One value is retyped again and again, so each step also shows that the new payload replaces the
// old one. As an int, -2 is 0xFFFFFFFE, stored lowest byte first: 0xFE at the front and 0xFF at
// the back.
TEST(ValueModel, ScalarPayloadsShareFourLittleEndianBytes) {
  Value v;
  v.makeInt(-2);
  EXPECT_EQ(v.kind, ValueKind::Int);
  EXPECT_EQ(v.intValue(), -2);
  EXPECT_EQ(v.scalar[0], 0xFE);
  EXPECT_EQ(v.scalar[3], 0xFF);
  v.makeFloat(1.0f);
  EXPECT_EQ(v.kind, ValueKind::Float);
  // The IEEE single precision bits of 1.0.
  EXPECT_EQ(v.scalarBits(), 0x3F800000u);
  EXPECT_EQ(v.floatValue(), 1.0f);
  v.makeBool(true);
  EXPECT_EQ(v.kind, ValueKind::Bool);
  EXPECT_EQ(v.boolByte(), 1);
  v.makeBool(false);
  EXPECT_EQ(v.boolByte(), 0);
}

// A look-up searches children and not the value itself, so even its own name finds nothing.
TEST(ValueModel, FindOnNonGroupIsNone) {
  Value v;
  v.name = "Height";
  v.makeInt(3);
  EXPECT_EQ(v.find("Height"), nullptr);
  EXPECT_EQ(v.find(""), nullptr);
}

TEST(ValueModel, FindReturnsFirstMatchOnlyAmongDirectChildren) {
  auto g = MakeGroup("Crate");
  Value& first = AddInt(*g, "Class", 1);
  // The same name again, with another kind: append keeps both, and the look-ups below must stop at
  // the first.
  AddString(*g, "Class", "CInstance");
  Value& inner = g->append(MakeGroup("Inner"));
  AddInt(inner, "Deep", 4);

  EXPECT_EQ(g->find("Class"), &first);
  // Names match whole and with their case, and the search does not go down into Inner for "Deep".
  EXPECT_EQ(g->find("class"), nullptr);
  EXPECT_EQ(g->find("Clas"), nullptr);
  EXPECT_EQ(g->find("Deep"), nullptr);
  EXPECT_EQ(g->find("Inner"), &inner);
  const Value& constGroup = *g;
  EXPECT_EQ(constGroup.find("Class"), &first);

  // The Has* look-ups see only that first "Class", an Int holding 1.
  EXPECT_TRUE(HasValue(g.get(), "Class", ValueKind::Int));
  // The String called "Class" exists but stands second; the kind is compared after the first match
  // is chosen, not used to search on.
  EXPECT_FALSE(HasValue(g.get(), "Class", ValueKind::String));
  EXPECT_TRUE(HasIntValue(g.get(), "Class", 1));
  EXPECT_FALSE(HasIntValue(g.get(), "Class", 2));
}

// The accented letter takes two bytes, so the length given is 3 + 2 = 5. Neither the plain letters
// nor the accented one may be folded: the last look-up differs just in the byte that makes it a
// capital.
TEST(ValueModel, NamesWithBytesAboveAsciiCompareExactly) {
  auto g = MakeGroup("g");
  AddInt(*g, std::string("caf\xC3\xA9", 5), 1);
  EXPECT_NE(g->find(std::string("caf\xC3\xA9", 5)), nullptr);
  EXPECT_EQ(g->find(std::string("CAF\xC3\xA9", 5)), nullptr);
  EXPECT_EQ(g->find(std::string("caf\xC3\x89", 5)), nullptr);
}

TEST(ValueModel, ChildAppendsOnceThenReturnsTheSame) {
  auto g = MakeGroup("Joint");
  AddInt(*g, "ext_GeometryType", 1);
  // No child has this name yet, so one is added at the end and returned; the second call below
  // must give the same address and leave the count at 2.
  Value& ratio = g->child("Ratio");
  ASSERT_EQ(g->children.size(), 2u);
  EXPECT_EQ(g->children.back().get(), &ratio);
  EXPECT_EQ(ratio.name, "Ratio");
  EXPECT_EQ(ratio.tableIndex, -1);
  EXPECT_EQ(ratio.nameOrdinal, -1);
  EXPECT_EQ(&g->child("Ratio"), &ratio);
  EXPECT_EQ(g->children.size(), 2u);
}

TEST(ValueModel, SettersRetypeInPlaceAndAppendInCallOrder) {
  auto g = MakeGroup("Joint");
  g->setInt("ext_GeometryType", 1);
  g->setInt("Anim00", 7);
  g->setInt("Anim01", 8);
  g->setFloat("Ratio", 0.5f);
  g->setFloat("RotationRatio", 0.25f);
  // The sixth call names an existing child, so 7 becomes 9 in place and the group still has five
  // children, in the order of their first calls.
  g->setInt("Anim00", 9);
  ASSERT_EQ(g->children.size(), 5u);
  const char* order[] = {"ext_GeometryType", "Anim00", "Anim01", "Ratio", "RotationRatio"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(g->children[i]->name, order[i]);
  EXPECT_TRUE(HasIntValue(g.get(), "Anim00", 9));
  EXPECT_FALSE(HasIntValue(g.get(), "Anim00", 7));

  // An Int retyped as a Float keeps its place.
  g->setFloat("Anim01", 2.0f);
  EXPECT_EQ(g->children[2]->name, "Anim01");
  EXPECT_EQ(g->children[2]->kind, ValueKind::Float);
  EXPECT_EQ(g->children[2]->floatValue(), 2.0f);
  EXPECT_EQ(g->children.size(), 5u);
}

struct HasValueCase {
  const char* name;
  // A plain number rather than a ValueKind, so that a case can pass 0, which accepts a value of
  // whatever kind.
  int32_t kind;
  bool expected;
};

TEST(ValueModel, HasValueByKind) {
  auto g = MakeGroup("Tree");
  AddFloat(*g, "Height", 2.5f);
  AddString(*g, "Class", "CTree");
  AddBool(*g, "Solid", true);
  const HasValueCase cases[] = {
      {"Height", 259, false}, {"Height", 260, true}, {"Height", 0, true},
      {"Class", 261, true},   {"Class", 262, false}, {"Solid", 257, true},
      {"Missing", 0, false},  {"height", 0, false},
  };
  for (const HasValueCase& c : cases)
    EXPECT_EQ(HasValue(g.get(), c.name, c.kind), c.expected) << c.name << " " << c.kind;
  // The same look-up with the kind given as a ValueKind instead of a number.
  EXPECT_TRUE(HasValue(g.get(), "Height", ValueKind::Float));
  EXPECT_FALSE(HasValue(g.get(), "Height", ValueKind::Int));
}

// An absent group gives false even when 0 is asked for, so a missing value is never taken for a
// zero or a false one.
TEST(ValueModel, HasLookupsOnAbsentGroupAreFalse) {
  EXPECT_FALSE(HasValue(nullptr, "Height", 0));
  EXPECT_FALSE(HasIntValue(nullptr, "Height", 0));
  EXPECT_FALSE(HasBoolValue(nullptr, "Solid", 0));
  EXPECT_FALSE(HasBoolValue(nullptr, "Solid", 1));
}

// The last argument is the byte to compare with, so asking for 0 means "present and false". A
// missing name therefore fails for 0 as well.
TEST(ValueModel, HasBoolValueComparesTheByte) {
  auto g = MakeGroup("g");
  AddBool(*g, "On", true);
  AddBool(*g, "Off", false);
  AddInt(*g, "One", 1);
  EXPECT_TRUE(HasBoolValue(g.get(), "On", 1));
  EXPECT_FALSE(HasBoolValue(g.get(), "On", 0));
  EXPECT_TRUE(HasBoolValue(g.get(), "Off", 0));
  EXPECT_FALSE(HasBoolValue(g.get(), "Off", 1));
  EXPECT_FALSE(HasBoolValue(g.get(), "One", 1));  // an Int is not a Bool
  EXPECT_FALSE(HasBoolValue(g.get(), "Missing", 0));
}

// A value without a payload is still a child with a name: it is found by name, by its own kind 258
// and by 0.
TEST(ValueModel, EmptyValuesTakePartInLookups) {
  auto g = MakeGroup("g");
  std::unique_ptr<Value> e(new Value);
  e->name = "Nothing";
  e->makeEmpty();
  Value& empty = g->append(std::move(e));
  EXPECT_EQ(g->find("Nothing"), &empty);
  EXPECT_TRUE(HasValue(g.get(), "Nothing", 258));
  EXPECT_TRUE(HasValue(g.get(), "Nothing", 0));
}

TEST(ValueModel, DeepAndWideTreesAreDestroyed) {
  // A chain far deeper than any call stack would allow to recurse through.
  auto root = MakeGroup("root");
  Value* at = root.get();
  // Each append returns the child just added, which becomes the parent of the next, giving 300000
  // nested groups.
  for (int i = 0; i < 300000; ++i) at = &at->append(MakeGroup("g"));
  AddInt(*at, "leaf", 1);
  // Letting each owner destroy its children in turn would nest a call for each level and exhaust
  // the stack, so the tree has to be taken down without recursion.
  root.reset();

  // The opposite shape: 1000 groups of 10 ints, many siblings and little depth.
  auto wide = MakeGroup("wide");
  for (int i = 0; i < 1000; ++i) {
    Value& g = wide->append(MakeGroup("g"));
    for (int j = 0; j < 10; ++j) AddInt(g, "n", j);
  }
  wide.reset();
  // The test passes by getting here; there is nothing left to compare.
  SUCCEED();
}

TEST(ValueModel, MovingAValueMovesItsTree) {
  auto g = MakeGroup("g");
  AddInt(*g, "a", 1);
  // The children change owner along with the name, so the tree is read through the new value from
  // here on.
  Value moved(std::move(*g));
  EXPECT_EQ(moved.name, "g");
  ASSERT_EQ(moved.children.size(), 1u);
  EXPECT_TRUE(HasIntValue(&moved, "a", 1));
}

TEST(ValueModel, IndexOrdersKeysByUnsignedBytes) {
  ValueIndex index;
  // 0xE9 is negative where char is signed and would then sort before "B"; as an unsigned byte it
  // is 233 and comes last. Capitals come before small letters, and "ab" before the longer "abc".
  const char* names[] = {"b", "\xE9t\xE9", "ab", "abc", "B", "a", "Z"};
  for (const char* n : names) {
    std::unique_ptr<Value> v(new Value);
    v->name = n;
    v->makeInt(0);
    EXPECT_TRUE(index.emplace(n, std::move(v)).second);
  }
  std::vector<std::string> order;
  for (const auto& entry : index) order.push_back(entry.first);
  std::vector<std::string> expected = {"B", "Z", "a", "ab", "abc", "b", "\xE9t\xE9"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(index.count("A"), 0u);
  // The key is taken, so the null is not stored and the earlier value stays.
  EXPECT_FALSE(index.emplace("ab", nullptr).second);  // unique keys
}

}  // namespace
