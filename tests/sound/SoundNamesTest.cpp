// The sound-name catalogue: names and their variants, collecting from value
// trees and from levels, and the listing.
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "level/Level.h"
#include "level/LevelFile.h"
#include "sound/SoundId.h"
#include "sound/SoundNames.h"
#include "values/Value.h"

namespace {

// The pieces carry their own line breaks, so they are joined without a separator.
std::string Joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const auto& p : pieces) text += p;
  return text;
}

// The listing line expected for a name: eight hex digits, six spaces, then the name in quotes. The
// name therefore starts at column 15, which the ordering check below relies on.
std::string Line(const std::string& name) {
  char id[16];
  std::snprintf(id, sizeof id, "%08x", unsigned(SoundNameId(name)));
  return std::string(id) + "      \"" + name + "\"\n";
}

std::unique_ptr<Value> Str(const std::string& name, const std::string& text) {
  auto v = std::make_unique<Value>(ValueKind::String, name);
  v->text = text;
  return v;
}

std::unique_ptr<Value> Group(const std::string& name) { return std::make_unique<Value>(ValueKind::Group, name); }

}  // namespace

TEST(SoundNameCatalogue, BuiltInNamesGive54EntriesAnd24Lines) {
  SoundNameCatalogue catalogue;
  catalogue.addBuiltIns();
  EXPECT_EQ(catalogue.size(), 54u);
  const std::vector<std::string> listing = catalogue.listing();
  // One heading and 24 names.
  ASSERT_EQ(listing.size(), 25u);
  EXPECT_EQ(listing.front(), "\n54 sound names:\n");
  EXPECT_EQ(listing[1], "2f3d7ff2      \"BIRD 01\"\n");
  EXPECT_EQ(listing.back(), "fb3314da      \"Water\"\n");
  const std::string text = Joined(listing);
  // The line break in front ties the match to the start of a line.
  EXPECT_NE(text.find("\n58382169      \"OPTIONS - MAIN LOOP\"\n"), std::string::npos);
  // Every built-in name once, in byte order; variants are counted, not listed.
  EXPECT_EQ(text.find("BIRD 00"), std::string::npos);
  EXPECT_EQ(text.find("Oil Barrel 0"), std::string::npos);
  // Cuts the name out of a line: 15 characters go in front and the closing quote and line break
  // behind, 17 together.
  auto name = [](const std::string& line) { return line.substr(15, line.size() - 17); };
  for (size_t i = 2; i < listing.size(); ++i) EXPECT_LT(name(listing[i - 1]), name(listing[i]));
}

TEST(SoundNameCatalogue, DigitVariantsAreKnownButNotListed) {
  SoundNameCatalogue catalogue;
  catalogue.add("BIRD 07");
  // A name ending in a digit stands for its whole family, here BIRD 00 to BIRD 09. The heading
  // counts all ten, while only the name that was added gets a line.
  EXPECT_EQ(catalogue.size(), 10u);
  ASSERT_NE(catalogue.name(SoundNameId("bird 03")), nullptr);
  // Looking up by a lower-case spelling finds the variant in the spelling of the name that was
  // added.
  EXPECT_EQ(*catalogue.name(SoundNameId("bird 03")), "BIRD 03");
  EXPECT_EQ(catalogue.listing(), (std::vector<std::string>{"\n10 sound names:\n", Line("BIRD 07")}));
  // Only the last character changes.
  catalogue.add("A19");
  // A19 brings A10 to A19; the tens digit stays, so A20 is unknown.
  EXPECT_NE(catalogue.name(SoundNameId("A10")), nullptr);
  EXPECT_EQ(catalogue.name(SoundNameId("A20")), nullptr);
  EXPECT_EQ(catalogue.name(SoundNameId("unknown")), nullptr);
}

TEST(SoundNameCatalogue, TheNameAddedLastNamesTheEntry) {
  SoundNameCatalogue catalogue;
  catalogue.add("ab");
  catalogue.add("AB");
  // Both spellings have the same identifier, so the second replaces the first and the count stays
  // at 1.
  EXPECT_EQ(catalogue.listing(), (std::vector<std::string>{"\n1 sound names:\n", Line("AB")}));

  SoundNameCatalogue built;
  built.addBuiltIns();
  built.add("Bird 01");  // its variants rename the whole family
  const std::string text = Joined(built.listing());
  EXPECT_NE(text.find(Line("Bird 01")), std::string::npos);
  // The variants of "Bird 01" fall on the identifiers of the built-in family and take over their
  // spelling. An entry that was already listed stays listed under its new name, and no entry is
  // added.
  EXPECT_NE(text.find(Line("Bird 07")), std::string::npos);
  EXPECT_EQ(text.find("BIRD"), std::string::npos);
  EXPECT_EQ(built.size(), 54u);
}

TEST(SoundNameCatalogue, ListingOrdersByBytesAPrefixFirst) {
  SoundNameCatalogue catalogue;
  for (const char* name : {"apple", "BIRD 01A", "Zebra", "BIRD 01", "\xC4x", "water 2"}) catalogue.add(name);
  // The two names ending in a digit count ten each and the other four one each, 24 together. Bytes
  // compare as unsigned, so 0xC4 sorts after every ASCII letter.
  std::vector<std::string> expected = {"\n24 sound names:\n", Line("BIRD 01"), Line("BIRD 01A"), Line("Zebra"),
                                       Line("apple"), Line("water 2"), Line("\xC4x")};
  EXPECT_EQ(catalogue.listing(), expected);
}

TEST(SoundNameCatalogue, ListSaysTheListingOnTheTraceChannelOnePiecePerMessage) {
  SoundNameCatalogue catalogue;
  catalogue.addBuiltIns();
  MessageRecorder said;
  ::testing::internal::CaptureStderr();
  catalogue.list(said);
  // Standard error is captured to show that the listing goes to the given message object alone.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(said.Text(MessageChannel::kTrace), Joined(catalogue.listing()));
  EXPECT_EQ(said.Text(MessageChannel::kOutput), "");
  ASSERT_EQ(said.said().size(), catalogue.listing().size());
  EXPECT_EQ(said.said()[0].second, catalogue.listing()[0]);
}

// Two catalogues are independent: what one learns the other does not know.
TEST(SoundNameCatalogue, EachCatalogueIsItsOwn) {
  SoundNameCatalogue first, second;
  first.add("Door Creak");
  EXPECT_NE(first.name(SoundNameId("Door Creak")), nullptr);
  EXPECT_EQ(second.name(SoundNameId("Door Creak")), nullptr);
  EXPECT_EQ(second.size(), 0u);
}

// Sixteen keys, A00 to A15, and four words make up the twenty. The cases check the edges: the
// number needs two digits, A16 is past the end, and upper and lower case matter.
TEST(SoundNameCatalogue, OnlyStringValuesUnderTheTwentyKeysAreCollected) {
  struct Case {
    const char* key;
    bool collected;
  } cases[] = {{"A00", true},  {"A09", true},        {"A15", true},          {"A16", false},
               {"A1", false},  {"a00", false},       {"Sample", true},       {"sample", false},
               {"RingSample", true}, {"EmptyClipSample", true}, {"SoundMaterial", true}, {"Samples", false},
               {"", false}};
  for (const Case& c : cases) {
    SoundNameCatalogue catalogue;
    auto root = Group("root");
    // "Sound X" does not end in a digit, so it adds one entry at most and the size tells directly
    // whether it was collected.
    root->append(Str(c.key, "Sound X"));
    catalogue.collect(*root);
    EXPECT_EQ(catalogue.size(), c.collected ? 1u : 0u) << c.key;
    EXPECT_EQ(IsSoundNameKey(c.key), c.collected) << c.key;
  }
  // The key on a value of another kind carries no name.
  SoundNameCatalogue catalogue;
  auto root = Group("root");
  auto number = std::make_unique<Value>(ValueKind::Int, "Sample");
  root->append(std::move(number));
  auto sub = Group("Sample");
  catalogue.collect(*root);
  // Here the group with the sound key is itself the root of the walk, so the starting value is
  // tested for its kind too.
  catalogue.collect(*sub);
  EXPECT_EQ(catalogue.size(), 0u);
}

TEST(SoundNameCatalogue, CollectsDepthFirstInChildOrder) {
  // Three spellings of one identifier: the one collected last names the entry.
  auto root = Group("root");
  root->append(Str("Sample", "abc"));
  Value& inner = root->append(Group("inner"));
  inner.append(Str("A01", "ABC"));
  root->append(Str("A02", "aBc"));
  SoundNameCatalogue catalogue;
  catalogue.collect(*root);
  // The order is "abc", "ABC" inside the group, then "aBc". A walk that left groups until after
  // their siblings would end on "ABC".
  EXPECT_EQ(catalogue.listing(), (std::vector<std::string>{"\n1 sound names:\n", Line("aBc")}));

  // A lone String is collected too.
  SoundNameCatalogue single;
  single.collect(*Str("RingSample", "Bell 3"));
  EXPECT_EQ(single.size(), 10u);
}

// A walk that called itself once per level would risk running out of stack at this depth.
// Destroying `root` at the end of the test passes through the same 200000 levels.
TEST(SoundNameCatalogue, VeryDeepValueTreesAreWalked) {
  auto root = Group("root");
  Value* at = root.get();
  for (int i = 0; i < 200000; ++i) at = &at->append(Group("g"));
  at->append(Str("Sample", "Deep"));
  SoundNameCatalogue catalogue;
  catalogue.collect(*root);
  ASSERT_NE(catalogue.name(SoundNameId("deep")), nullptr);
}

namespace {

// Writes small real level files, so that these tests go through the level reader and not just
// through value trees in memory.
class LevelSoundNames : public testsupport::FileTest {
 protected:
  // A level whose meshes carry the given (key, name) strings, one mesh each,
  // each placed once (a mesh's values are stored with its placements).
  std::string WriteLevelWith(const std::string& fileName,
                             const std::vector<std::vector<std::pair<std::string, std::string>>>& meshes) {
    Level level;
    int n = 0;
    for (const auto& strings : meshes) {
      auto mesh = std::make_unique<Mesh>("mesh" + std::to_string(n++));
      mesh->values = Group("");
      for (const auto& s : strings) mesh->values->append(Str(s.first, s.second));
      auto instance = std::make_unique<Instance>();
      instance->name = mesh->name + "-00";
      // A plain pointer to a mesh the level will own. Moving the unique_ptr into `level.meshes`
      // does not move the mesh, so the pointer stays good until the level is written.
      instance->mesh = mesh.get();
      level.instances.push_back(std::move(instance));
      level.meshes.push_back(std::move(mesh));
    }
    const std::string path = file(fileName);
    // A failed write is reported here, but the path is still returned and the test goes on.
    EXPECT_TRUE(WriteLevel(level, path, SilentMessages()));
    return path;
  }
};

}  // namespace

TEST_F(LevelSoundNames, BuiltInsFirstThenLevelsInOrderMeshesInFileOrder) {
  // The outer list holds meshes, the inner ones their strings: this level has two meshes with one
  // string each.
  const std::string one = WriteLevelWith("one.grf", {{{"Sample", "Door Creak"}}, {{"A03", "door creak"}}});
  const std::string two = WriteLevelWith("two.grf", {{{"SoundMaterial", "DOOR CREAK"}, {"Class", "water"}},
                                                     {{"RingSample", "water"}}});
  SoundNameCatalogue catalogue;
  std::string failed;
  MessageRecorder said;
  const Status ok = FillSoundNameCatalogue(catalogue, {one, two}, failed, said);
  const std::string out = said.Text(MessageChannel::kOutput);
  ASSERT_TRUE(ok) << failed;
  EXPECT_NE(out.find("Loading: '" + one + "'"), std::string::npos);
  const std::string text = Joined(catalogue.listing());
  // The second level's spelling came last; "water" from a level replaces the
  // built-in "Water"; "Class" is no sound key.
  EXPECT_NE(text.find(Line("DOOR CREAK")), std::string::npos);
  EXPECT_EQ(text.find("Door Creak"), std::string::npos);
  EXPECT_NE(text.find(Line("water")), std::string::npos);
  EXPECT_EQ(text.find("\"Water\""), std::string::npos);
  // The 54 built-ins and one new identifier, shared by all spellings of "door creak". "water" only
  // renames an entry that was there.
  EXPECT_EQ(catalogue.size(), 55u);
}

TEST_F(LevelSoundNames, AnUnreadableLevelIsNamedAndAddsNothing) {
  const std::string good = WriteLevelWith("good.grf", {{{"Sample", "Good One"}}});
  testsupport::WriteText(file("bad.grf"), "not a level");
  SoundNameCatalogue catalogue;
  std::string failed;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(
      FillSoundNameCatalogue(catalogue, {good, file("bad.grf"), file("later.grf")}, failed, SilentMessages()));
  ::testing::internal::GetCapturedStdout();
  // later.grf does not exist either, so naming bad.grf shows that loading stops at the first
  // failure.
  EXPECT_EQ(failed, file("bad.grf"));
  // The built-ins and the name from the good level, read before the failure, are kept.
  EXPECT_EQ(catalogue.size(), 54u + 1u);
}
