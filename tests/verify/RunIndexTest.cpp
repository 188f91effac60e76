// The verifier's look-up tables: names of any length, first of equal names
// kept, growth past the expected size, pointers counted by identity.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "verify/internal/RunIndex.h"

namespace {

// The lengths run from 0 to 300. The name with a zero byte is built with its length of 8, since
// the constructor without a length would stop after nul.
TEST(NameIndex, FindsExactlyTheNamesAdded) {
  // Names stay where they are; the index keeps its own copies anyway.
  std::vector<std::string> names = {"",          "a",   "Palm-00", std::string(15, 'x'), std::string(16, 'x'),
                                    std::string(300, 'y'), "Tree%s", std::string("nul\0byte", 8)};
  NameIndex index;
  index.reset(names.size());
  for (const auto& name : names) index.add(name);
  for (const auto& name : names) EXPECT_TRUE(index.contains(name)) << name.size();
  // Near misses: another case, one character fewer or more, and nul alone, which must not match
  // the 8-byte name that begins with it.
  for (const std::string& absent : std::vector<std::string>{"b", "palm-00", "Palm-0", "Palm-000", std::string(14, 'x'), std::string(17, 'x'),
                             std::string(299, 'y'), std::string("nul", 3)})
    EXPECT_FALSE(index.contains(absent)) << absent;
}

TEST(NameIndex, GrowsPastItsExpectedSizeAndIgnoresRepeats) {
  NameIndex index;
  index.reset(0);
  // The second round adds the same 20000 names again; the look-ups below must hold after both the
  // growth and the repeats.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 20000; ++i) index.add((i % 2 ? "Long name number " : "N") + std::to_string(i));
  for (int i = 0; i < 20000; ++i)
    ASSERT_TRUE(index.contains((i % 2 ? "Long name number " : "N") + std::to_string(i))) << i;
  // Odd numbers were added only with the long prefix and even ones only with N, so these two names
  // swap the prefixes and the third is one past the last number.
  EXPECT_FALSE(index.contains("N1"));
  EXPECT_FALSE(index.contains("Long name number 0"));
  EXPECT_FALSE(index.contains("N20000"));
}

TEST(NameIndex, ClearAndResetForget) {
  NameIndex index;
  EXPECT_FALSE(index.contains("a"));  // never reset: empty
  index.prefetch("a");
  index.reset(4);
  index.add("a");
  index.add(std::string(40, 'L'));
  index.clear();
  EXPECT_FALSE(index.contains("a"));
  EXPECT_FALSE(index.contains(std::string(40, 'L')));
  // After clear the index takes names again without another reset.
  index.add("b");
  EXPECT_TRUE(index.contains("b"));
  index.reset(1);
  EXPECT_FALSE(index.contains("b"));
}

// The objects are all alive together, so their addresses differ and each has its own count.
TEST(PointerCounts, CountsByIdentity) {
  std::vector<std::unique_ptr<int>> objects;
  for (int i = 0; i < 5000; ++i) objects.push_back(std::make_unique<int>(i));
  PointerCounts counts;
  EXPECT_EQ(counts.count(objects[0].get()), 0u);
  counts.reset(10);  // grows as needed
  // The add call returns the count from before the addition. Object 5 is added three times,
  // returning 0, 1 and 2, and ends with a count of 3.
  for (size_t i = 0; i < objects.size(); ++i)
    for (size_t k = 0; k <= i % 3; ++k) EXPECT_EQ(counts.add(objects[i].get()), uint32_t(k));
  for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(counts.count(objects[i].get()), uint32_t(i % 3 + 1));
  int outside = 0;
  EXPECT_EQ(counts.count(&outside), 0u);
  counts.clear();
  // Object 1 had a count of 2 before the clear.
  EXPECT_EQ(counts.count(objects[1].get()), 0u);
}

}  // namespace
