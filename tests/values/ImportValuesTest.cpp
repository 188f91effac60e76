// Importing value files into an index: what is taken, what is refused, and
// the trace messages, word for word.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "ValueFileTestUtil.h"
#include "values/ValueFile.h"

using valuetest::Dump;

namespace {

// The pointer borrows the string's own storage, so the string must outlive the call it is passed
// to. The length has to be passed separately, because the bytes may hold zeros.
const uint8_t* BytesOf(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// Imports `text` under `fileName` and returns what it said, all of it on the
// trace channel; the import's result says whether that holds an "ERROR:" line.
std::string Import(ValueIndex& index, const std::string& text, const std::string& fileName) {
  MessageRecorder said;
  const bool accepted = ImportValues(index, BytesOf(text), text.size(), fileName, said);
  const std::string trace = said.Text(MessageChannel::kTrace);
  // Comparing everything recorded with the trace text alone proves that no other channel received
  // a message.
  EXPECT_EQ(said.All(), trace) << text;
  // One refused name is enough to make the result false, even when other values of the same text
  // were taken. The flag therefore means that nothing was refused, not that nothing was imported.
  EXPECT_EQ(accepted, trace.find("ERROR:") == std::string::npos) << text;
  return trace;
}

// Names come out in the order the index iterates. Importing Crate, Zed and then Apple gives "Apple
// Crate Zed", so the expected strings in the tests are sorted, not in import order.
std::string Keys(const ValueIndex& index) {
  std::string out;
  for (const auto& entry : index) out += (out.empty() ? "" : " ") + entry.first;
  return out;
}

TEST(ImportValues, TakesNewNamesAndRefusesTakenOnes) {
  ValueIndex index;
  EXPECT_EQ(Import(index, "group Crate = { int Mass = 5 }\nint Zed = 1\n", "first.txt"),
            "  Value: Crate\n"
            "  Value: Zed\n");
  // A taken name is refused on its own: Zed is reported, and Apple after it in the same file still
  // goes in. The backslashes of the path must reach the message unchanged.
  EXPECT_EQ(Import(index, "int Zed = 2\nint Apple = 3\n", "C:\\data\\second.txt"),
            "      ERROR: value Zed in file \"C:\\data\\second.txt\" has already been imported from another file.\n"
            "  Value: Apple\n");
  EXPECT_EQ(Keys(index), "Apple Crate Zed");
  EXPECT_EQ(Dump(*index["Zed"]), "I(Zed)=1");  // the first one stays
  EXPECT_EQ(Dump(*index["Crate"]), "G(Crate){I(Mass)=5}");
}

// The kind plays no part in the clash: a float Dup is refused because an int Dup came first. The
// wording "from another file" is the same when both stand in one file, and reading goes on to
// Other.
TEST(ImportValues, NameRepeatedInOneFileIsReportedAgainstThatFile) {
  ValueIndex index;
  EXPECT_EQ(Import(index, "int Dup = 1\nfloat Dup = 2\nint Other = 3", "level.scn"),
            "  Value: Dup\n"
            "      ERROR: value Dup in file \"level.scn\" has already been imported from another file.\n"
            "  Value: Other\n");
  EXPECT_EQ(Dump(*index["Dup"]), "I(Dup)=1");
}

TEST(ImportValues, EmptyFileImportsNothingQuietly) {
  ValueIndex index;
  EXPECT_EQ(Import(index, " \n\n", "empty.txt"), "");
  EXPECT_TRUE(index.empty());
}

// Three imports send percent signs through three messages: a value taken, a name already taken and
// a text that does not parse. The second import relies on the first having left its name in the
// index.
TEST(ImportValues, DataIsNeverUsedAsAFormat) {
  ValueIndex index;
  EXPECT_EQ(Import(index, "int %s%n%d = 1\n", "%s%n.txt"), "  Value: %s%n%d\n");
  EXPECT_EQ(Import(index, "int %s%n%d = 1\n", "%s%n.txt"),
            "      ERROR: value %s%n%d in file \"%s%n.txt\" has already been imported from another file.\n");
  // The text has only one line to show, but three are always laid out here: the two absent ones
  // appear as bare six-space indents, and one line feed closes the block.
  EXPECT_EQ(Import(index, "bogus %s\n", "%n.txt"),
            "      ERROR: \"%n.txt\" is not a valid value file. (skipping)\n"
            "      The problem is in or near the following lines:\n"
            "      bogus %s\n"
            "      "
            "      \n");
}

// First and Second are well formed and still must not be imported, since a text goes in only once
// all of it parses. The display starts with the line of the unknown keyword "vector", and its last
// line feed gives the blank line at the end.
TEST(ImportValues, BadThirdDefinitionImportsNothingAndShowsThreeLines) {
  ValueIndex index;
  Import(index, "int Kept = 1", "before.txt");
  const std::string text =
      "int First = 1\n"
      "string Second = \"two\"\n"
      "vector Third = 3\n"
      "int Fourth = 4\n"
      "int Fifth = 5\n"
      "int Sixth = 6\n";
  EXPECT_EQ(Import(index, text, "bad.txt"),
            "      ERROR: \"bad.txt\" is not a valid value file. (skipping)\n"
            "      The problem is in or near the following lines:\n"
            "      vector Third = 3\n"
            "      int Fourth = 4\n"
            "      int Fifth = 5\n"
            "\n");
  EXPECT_EQ(Keys(index), "Kept");
}

struct WhereCase {
  const char* what;
  std::string text;
  std::string lines;  // what follows "The problem is in or near the following lines:\n"
};

// Each shown line gets six spaces in front of its own indentation, so a line indented by four
// appears with ten. When reading stops at the end of the text, the final line feed does not start
// a new line: after "int b =" one line feed shows that line, two show the empty line between them.
// In the long-line case reading stops after "bogus", so 94 spaces and 5 letters make up the 99
// characters.
const WhereCase kWhereCases[] = {
    {"failure on the first line", "bogus a = 1\nint b = 2\n",
     "      bogus a = 1\n      int b = 2\n      \n"},
    {"failure at the first character of a one-line file", "?", "      ?" "      " "      \n"},
    {"the bad word ends its line", "int a = 1\nbogus\nint b = 2\nint c = 3\n",
     "      bogus\n      int b = 2\n      int c = 3\n\n"},
    {"failure inside a group spanning lines", "group g = {\n    int a = 1\n    int b = oops\n}\nint c = 3\n",
     "          int b = oops\n      }\n      int c = 3\n\n"},
    {"text ends before the last lines", "int a = 1\nint b", "      int b" "      " "      \n"},
    {"a definition cut short before the final line feed", "int a = 1\nint b =\n",
     "      int b =\n" "      " "      \n"},
    {"a definition cut short before two final line feeds", "int a = 1\nint b =\n\n",
     "      \n" "      " "      \n"},
    {"a string cut by a line feed: reading stopped on the next line",
     "int a = 1\nstring s = \"abc\nint b = 2\nint c = 3\n", "      int b = 2\n      int c = 3\n" "      \n"},
    {"a long line is shown from at most 99 characters back",
     "int a = 1\n" + std::string(120, ' ') + "bogus = 1\n",
     "      " + std::string(94, ' ') + "bogus = 1\n" + "      " + "      \n"},
};

TEST(ImportValues, ShowsWhereReadingStopped) {
  for (const WhereCase& c : kWhereCases) {
    ValueIndex index;
    EXPECT_EQ(Import(index, c.text, "f"),
              "      ERROR: \"f\" is not a valid value file. (skipping)\n"
              "      The problem is in or near the following lines:\n" +
                  c.lines)
        << c.what;
    EXPECT_TRUE(index.empty()) << c.what;
  }
}

TEST(ImportValues, NoBytesImportNothingQuietly) {
  ValueIndex index;
  MessageRecorder said;
  // This calls ImportValues directly because the Import helper passes a string's data pointer,
  // which is not null even for an empty string.
  EXPECT_TRUE(ImportValues(index, nullptr, 0, "none", said));
  EXPECT_EQ(said.All(), "");
  EXPECT_TRUE(index.empty());
}

// All three texts give false, for two reasons. "int a = 1" parses but its name is taken; the other
// two do not parse. In the last one b and a are read before "c = x" fails, and b must still not
// reach the index.
TEST(ImportValues, ATextThatFailsLeavesTheIndexAsItWas) {
  for (const char* text : {"int a = 1", "bogus", "int b = 2 int a = 3 int c = x"}) {
    ValueIndex index;
    Import(index, "int a = 7", "first");
    // Here "good" means that the text parses, not that the import succeeds. It decides whether the
    // "not a valid value file" message is expected.
    const bool good = std::string(text) == "int a = 1";
    MessageRecorder said;
    EXPECT_EQ(ImportValues(index, BytesOf(text), std::string(text).size(), "f", said), false) << text;
    ASSERT_EQ(index.size(), 1u) << text;
    EXPECT_EQ(Dump(*index["a"]), "I(a)=7") << text;
    EXPECT_EQ(said.All().find("is not a valid value file") != std::string::npos, !good) << text;
  }
}

TEST(ImportValues, AFileIsReadWholeAndNamedInTheMessages) {
  testsupport::TempDir dir;
  const std::string path = dir.file("v.txt");
  testsupport::WriteText(path, "int a = 1\nint a = 2\n");
  ValueIndex index;
  MessageRecorder said;
  // Starting from true shows that the call itself sets the flag to false.
  bool accepted = true;
  // The status tells whether the file could be read, and the flag whether all its values were
  // taken. A duplicate name therefore gives a good status together with a false flag.
  ASSERT_TRUE(ImportValueFile(index, path, said, accepted));
  EXPECT_FALSE(accepted);
  EXPECT_EQ(said.Text(MessageChannel::kTrace),
            "  Value: a\n"
            "      ERROR: value a in file \"" + path + "\" has already been imported from another file.\n");

  // Without clearing, the trace of the first import would still be there and the check for silence
  // below would fail. A missing file is reported through the status alone, with no message
  // recorded.
  said.Clear();
  const Status missing = ImportValueFile(index, dir.file("missing.txt"), said, accepted);
  EXPECT_FALSE(missing);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(said.All(), "");
  EXPECT_EQ(index.size(), 1u);
}

}  // namespace
