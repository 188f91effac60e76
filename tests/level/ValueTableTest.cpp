/*
 * Checks the value table, the block of bytes that holds named values, from both sides:
 * WriteValueTable's output is compared with bytes put together by hand, and ParseValueTable is
 * given written, edited, truncated and hand-made tables. A table is a name list followed by a
 * record list, each behind a header that gives its count twice. Written records come child before
 * parent, and a group lists its children by record index. Writing also stores tableIndex and
 * nameOrdinal in the values passed in, which several tests read afterwards.
 */
#include <gtest/gtest.h>

#include "LevelTestFiles.h"
#include "TestSupport.h"
#include "core/Status.h"
#include "level/LevelFile.h"

using namespace leveltest;

namespace {

std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Padding, count, padding, count: 2 * pad + 8 bytes. A pad of 6 starts the names (20 bytes) and a
// pad of 5 the records (18 bytes), which gives the 38 bytes of an empty table.
std::vector<uint8_t> Header(size_t pad, uint32_t count) {
  std::vector<uint8_t> out = Zeros(pad);
  Put(out, {count});
  Append(out, Zeros(pad));
  Put(out, {count});
  return out;
}

// The fixed name t.grf is what the parser puts in its messages, where the tests look for it.
Status Parse(const std::vector<uint8_t>& bytes, std::vector<std::unique_ptr<Value>>& top) {
  return ParseValueTable(bytes.data(), bytes.size(), "t.grf", top);
}

}  // namespace

TEST(ValueTable, NoGroupsGiveTheTwoHeadersAlone) {
  std::vector<uint8_t> out;
  WriteValueTable({}, out);
  ASSERT_EQ(out.size(), 38u);
  std::vector<uint8_t> expected = Header(6, 0);
  Append(expected, Header(5, 0));
  EXPECT_EQ(out, expected);
  std::vector<std::unique_ptr<Value>> top;
  EXPECT_TRUE(Parse(out, top));
  EXPECT_TRUE(top.empty());
}

TEST(ValueTable, GroupWithOneIntHasTheDocumentedBytes) {
  auto group = Group("Tree");
  group->setInt("Height", -2);
  std::vector<uint8_t> out;
  WriteValueTable({group.get()}, out);

  // Each name is its text with the closing zero, then a key and the number of uses; each record
  // refers to its name by that key.
  std::vector<uint8_t> expected = Header(6, 2);
  // Names in byte-wise order: "Height" (key 0), "Tree" (key 1).
  for (auto [name, key] : {std::pair<const char*, uint32_t>{"Height", 0}, {"Tree", 1}}) {
    AppendBytes(expected, name, std::strlen(name) + 1);
    Put(expected, {key, 1});
  }
  Append(expected, Header(5, 2));
  // The child first (record 0), then the group (record 1).
  AppendU16(expected, 259);
  expected.push_back(0);
  // A record's head is 2 + 1 + 6 * 4 = 27 bytes. Here the payload -2 follows, then two closing
  // words, the first being the record's own index.
  Put(expected, {0, 1, 0, 0, 0, 0, uint32_t(-2), 0, 0});
  AppendU16(expected, 262);
  expected.push_back(0);
  // The payload of a group is its child count, then a pair per child: one child, record 0, with a
  // 1 beside it.
  Put(expected, {1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0});
  EXPECT_EQ(out, expected);
  EXPECT_EQ(group->children[0]->tableIndex, 0);
  EXPECT_EQ(group->tableIndex, 1);
  EXPECT_EQ(group->nameOrdinal, 0);
}

TEST(ValueTable, EmptyGroupWritesACountOfZero) {
  auto group = Group("G");
  std::vector<uint8_t> out;
  WriteValueTable({group.get()}, out);
  std::vector<uint8_t> expected = Header(6, 1);
  AppendBytes(expected, "G", 2);
  Put(expected, {0, 1});
  Append(expected, Header(5, 1));
  AppendU16(expected, 262);
  expected.push_back(0);
  Put(expected, {0, 1, 0, 0, 0, 0, /*children*/ 0, 0, 0});
  EXPECT_EQ(out, expected);
}

TEST(ValueTable, SameNameInTwoGroupsIsOneNameWithTwoUses) {
  auto a = Group("A");
  a->append(Text("Class", "CSky"));
  auto b = Group("B");
  b->append(Text("Class", "Player"));
  std::vector<uint8_t> out;
  WriteValueTable({a.get(), b.get()}, out);
  // Names "A", "B", "Class": the third has uses 2.
  size_t at = 20 + 2 + 8 + 2 + 8 + 6;
  EXPECT_EQ(LoadU32(out.data() + at), 2u);
  EXPECT_EQ(LoadU32(out.data() + at + 4), 2u);
  // The ordinal numbers the uses of one name in record order, while tableIndex numbers the
  // records: a's child, a, b's child, b.
  EXPECT_EQ(a->children[0]->nameOrdinal, 0);
  EXPECT_EQ(b->children[0]->nameOrdinal, 1);
  EXPECT_EQ(a->children[0]->tableIndex, 0);
  EXPECT_EQ(a->tableIndex, 1);
  EXPECT_EQ(b->children[0]->tableIndex, 2);
  EXPECT_EQ(b->tableIndex, 3);
}

TEST(ValueTable, MembersThatAreNotGroupsAreNeitherCountedNorWritten) {
  auto loose = Text("Class", "CSky");
  std::vector<uint8_t> out;
  WriteValueTable({loose.get()}, out);
  EXPECT_EQ(out.size(), 38u);
  // -1 marks a value that has no record.
  EXPECT_EQ(loose->tableIndex, -1);
  EXPECT_EQ(loose->nameOrdinal, -1);
}

TEST(ValueTable, EveryKindReadsBackAsWritten) {
  auto group = Group("All");
  auto flag = std::make_unique<Value>(ValueKind::Bool, "On");
  flag->makeBool(true);
  group->append(std::move(flag));
  auto off = std::make_unique<Value>(ValueKind::Bool, "Off");
  off->makeBool(false);
  group->append(std::move(off));
  group->setInt("Count", -123456);
  group->setFloat("Diffuse", 0.625f);
  group->append(Text("Class", "CAnimal"));
  group->append(Text("Blank", ""));
  group->append(std::make_unique<Value>(ValueKind::Empty, "Nothing"));
  auto nested = Group("Inner");
  nested->append(Group("Deeper"));
  nested->setInt("Class", 1);  // same name as the string above
  group->append(std::move(nested));
  auto second = Group("Other");

  std::vector<uint8_t> out;
  WriteValueTable({group.get(), second.get()}, out);
  std::vector<std::unique_ptr<Value>> top;
  ASSERT_TRUE(Succeeded(Parse(out, top)));
  ASSERT_EQ(top.size(), 2u);
  const Value& all = *top[0];
  EXPECT_EQ(all.name, "All");
  EXPECT_EQ(all.kind, ValueKind::Group);
  EXPECT_EQ(all.tableIndex, group->tableIndex);
  ASSERT_EQ(all.children.size(), 8u);
  EXPECT_TRUE(all.find("On")->boolValue());
  EXPECT_FALSE(all.find("Off")->boolValue());
  EXPECT_EQ(all.find("Count")->intValue(), -123456);
  EXPECT_EQ(all.find("Diffuse")->floatValue(), 0.625f);
  EXPECT_EQ(all.find("Class")->text, "CAnimal");
  EXPECT_EQ(all.find("Blank")->kind, ValueKind::String);
  EXPECT_EQ(all.find("Blank")->text, "");
  EXPECT_EQ(all.find("Nothing")->kind, ValueKind::Empty);
  const Value* inner = all.find("Inner");
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->children.size(), 2u);
  EXPECT_EQ(inner->children[0]->name, "Deeper");
  EXPECT_EQ(inner->children[0]->kind, ValueKind::Group);
  EXPECT_EQ(inner->children[1]->intValue(), 1);
  EXPECT_EQ(top[1]->name, "Other");

  // Written again, the parsed values give the same bytes.
  std::vector<uint8_t> again;
  // Byte equality holds only if parsing keeps the order of the values, their kinds and their exact
  // payloads.
  WriteValueTable({top[0].get(), top[1].get()}, again);
  EXPECT_EQ(again, out);
}

TEST(ValueTable, AnyNonZeroBoolByteIsTrue) {
  auto group = Group("G");
  auto flag = std::make_unique<Value>(ValueKind::Bool, "B");
  flag->makeBool(true);
  group->append(std::move(flag));
  std::vector<uint8_t> out;
  WriteValueTable({group.get()}, out);
  // The bool's payload byte follows its 27-byte record head.
  size_t record = 20 + 2 + 8 + 2 + 8 + 18;
  // Confirms the offset before the byte is changed.
  ASSERT_EQ(out[record + 27], 1);
  out[record + 27] = 7;
  std::vector<std::unique_ptr<Value>> top;
  ASSERT_TRUE(Parse(out, top));
  EXPECT_TRUE(HasBoolValue(top[0].get(), "B", 1));
}

TEST(ValueTable, UnknownKindHasNoPayloadAndKeepsItsCode) {
  std::vector<uint8_t> bytes = Header(6, 1);
  AppendBytes(bytes, "X", 2);
  Put(bytes, {0, 1});
  Append(bytes, Header(5, 1));
  AppendU16(bytes, 0xFFF0);  // sign-extended: -16
  bytes.push_back(0);
  // Six words of head and the two closing ones, nothing between; a parser expecting a payload
  // would run out of bytes.
  Put(bytes, {0, 1, 0, 0, 0, 0, 0, 0});
  std::vector<std::unique_ptr<Value>> top;
  ASSERT_TRUE(Succeeded(Parse(bytes, top)));
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(KindCode(top[0]->kind), -16);
  EXPECT_EQ(top[0]->name, "X");
}

namespace {

// A table of three records whose group (record 2) lists the given children.
std::vector<uint8_t> TableWithChildren(std::vector<uint32_t> groupChildren, std::vector<uint32_t> otherChildren = {}) {
  // No names at all, yet the records use keys 0 to 2: the well formed case below is accepted all
  // the same, so the child checks are reached.
  std::vector<uint8_t> bytes = Header(6, 0);
  Append(bytes, Header(5, 3));
  for (uint32_t r = 0; r < 3; ++r) {
    // The mixed conditional yields a temporary, kept alive by the reference until the end of the
    // loop body.
    const std::vector<uint32_t>& children = r == 2 ? groupChildren : r == 1 ? otherChildren : std::vector<uint32_t>();
    AppendU16(bytes, r == 0 ? 259 : 262);
    bytes.push_back(0);
    Put(bytes, {r, 1, 0, 0, 0, 0});
    if (r == 0) {
      Put(bytes, {5});
    } else {
      Put(bytes, {uint32_t(children.size())});
      for (uint32_t c : children) Put(bytes, {c, 1});
    }
    Put(bytes, {r, 0});
  }
  return bytes;
}

}  // namespace

TEST(ValueTable, ChildIndicesAreCheckedBeforeUse) {
  struct Case {
    const char* what;
    std::vector<uint32_t> group, other;
    const char* problem;  // nullptr: accepted
  };
  // With three records the valid indices are 0 to 2. In the last case each group has just one
  // parent, so a check for a second parent passes and it takes a search for loops to refuse the
  // table.
  const Case cases[] = {
      {"well formed", {0, 1}, {}, nullptr},
      {"index at the record count", {0, 3}, {}, "child 3"},
      {"index far beyond", {0xFFFFFFFFu}, {}, "child 4294967295"},
      {"child of two groups", {0}, {0}, "two groups"},
      {"listed twice in one group", {0, 0}, {}, "two groups"},
      {"group inside itself", {2}, {}, "contain themselves"},
      {"two groups inside each other", {1}, {2}, "contain themselves"},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<Value>> top;
    const Status ok = Parse(TableWithChildren(c.group, c.other), top);
    if (!c.problem) {
      ASSERT_TRUE(ok) << c.what << ": " << ok.message();
      ASSERT_EQ(top.size(), 1u);
      EXPECT_EQ(top[0]->children.size(), 2u);
    } else {
      EXPECT_FALSE(ok) << c.what;
      // A refused table hands over nothing, not even the records that were well formed.
      EXPECT_TRUE(top.empty()) << c.what;
      EXPECT_NE(ok.message().find("t.grf: value table"), std::string::npos) << c.what << ": " << ok.message();
      EXPECT_NE(ok.message().find(c.problem), std::string::npos) << c.what << ": " << ok.message();
    }
  }
}

TEST(ValueTable, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
  auto group = Group("Tree");
  group->append(Text("Class", "CInstance"));
  group->setFloat("Diffuse", 2);
  auto flag = std::make_unique<Value>(ValueKind::Bool, "Visible");
  flag->makeBool(false);
  group->append(std::move(flag));
  group->append(Group("Sub"));
  std::vector<uint8_t> out;
  WriteValueTable({group.get()}, out);
  // Each length from 0 to one byte short of the whole must fail; at 0 the data pointer may be
  // null.
  for (size_t length = 0; length < out.size(); ++length) {
    // An exact-size copy, so that a read past its end would be noticed by
    // memory checkers.
    std::vector<uint8_t> cut(out.begin(), out.begin() + long(length));
    std::vector<std::unique_ptr<Value>> top;
    EXPECT_FALSE(ParseValueTable(cut.data(), cut.size(), "t.grf", top)) << length;
  }
}

TEST(ValueTable, HugeCountsAreRefusedBeforeAllocating) {
  std::vector<uint8_t> names = Header(6, 0xFFFFFFFFu);
  std::vector<std::unique_ptr<Value>> top;
  const Status refused = Parse(names, top);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.message().find("names do not fit"), std::string::npos);
  std::vector<uint8_t> records = Header(6, 0);
  // 2147483647 records of at least 35 bytes each would need about 75 GB, while the input ends
  // right after this header.
  Append(records, Header(5, 0x7FFFFFFFu));
  const Status refused2 = Parse(records, top);
  EXPECT_FALSE(refused2);
  EXPECT_NE(refused2.message().find("records do not fit"), std::string::npos);
}

TEST(ValueTable, DeepNestingIsWrittenAndParsedWithoutRecursion) {
  auto root = Group("Root");
  Value* at = root.get();
  // append returns the new child, so the chain grows downwards: 50001 groups with the root, each
  // but the last holding the next.
  for (int i = 0; i < 50000; ++i) at = &at->append(Group("N"));
  std::vector<uint8_t> out;
  WriteValueTable({root.get()}, out);
  // Children are recorded first, so the root comes last.
  EXPECT_EQ(root->tableIndex, 50000);
  std::vector<std::unique_ptr<Value>> top;
  ASSERT_TRUE(Parse(out, top));
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0]->name, "Root");
}
