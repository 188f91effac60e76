// Reading text scenes: lines, comments, section headers, file info, notes.
#include <gtest/gtest.h>

#include <string>

#include "SceneTestSupport.h"

using scenetest::Imported;
using scenetest::ImportText;

namespace {

using SceneReading = scenetest::SceneTest;

// Scenes with the trace they give and the names of the meshes they make.
struct Case {
  const char* what;
  std::string scene;
  std::string trace;
  std::string meshes;  // mesh names joined by ","
};

// Names come in the order in which the meshes were made. A level without meshes gives an empty
// string, which the cases below use to say that nothing was imported.
std::string MeshNames(const Level& level) {
  std::string names;
  for (const auto& mesh : level.meshes) names += (names.empty() ? "" : ",") + mesh->name;
  return names;
}

TEST_F(SceneReading, LinesSectionsAndNotes) {
  const std::string sphere = "o = \"S\", sphere, (0,0,0), (0,0,0), 1\n";
  const Case cases[] = {
      {"lines before any header are skipped silently", "o = \"A\", box, (0,0,0), (0,0,0), (1,1,1)\n[objects]\n" + sphere, "", "S"},
      {"section names ignore case; blanks after [ are skipped", "[OBJECTS]\n" + sphere + "[  Objects]\no = \"T\", diamond, (0,0,0), (0,0,0), 1\n", "", "S,T"},
      {"a blank before ] belongs to the name", "[objects ]\n" + sphere, "NOTE: Unsupported section 'objects ' in line 1\n", ""},
      {"a missing ] is accepted", "[objects\n" + sphere, "", "S"},
      {"text after ] is ignored", "[objects] trailing words\n" + sphere, "", "S"},
      {"an unknown section's lines are skipped", "[lights]\nanything at all\n[objects]\n" + sphere, "NOTE: Unsupported section 'lights' in line 1\n", "S"},
      {"comments and empty lines are skipped but counted", "[objects]\n// a comment\n\n   \t\n  // indented comment\nnonsense\n", "NOTE: Unrecognised data in line 6\n", ""},
      {"a comment after the data is cut", "[objects]\no = \"S\", sphere, (0,0,0), (0,0,0), 1 // one\n", "", "S"},
      {"only the first slash is examined", "[objects]\nbad / line // not a comment\n", "NOTE: Unrecognised data in line 2\n", ""},
      {"a line of a carriage return and a line feed is empty", "[objects]\r\n\r\n" + std::string("o = \"S\", sphere, (0,0,0), (0,0,0), 1\r\n") + "x\r\n", "NOTE: Unrecognised data in line 4\n", "S"},
      {"the last line without a line end is processed", "[objects]\no = \"S\", sphere, (0,0,0), (0,0,0), 1", "", "S"},
      {"a header as the last line", "[objects]", "", ""},
      {"file version 0.21 says nothing", "[file info]\nfileversion = \"0.21\"\nother = \"x\"\n[objects]\n" + sphere, "", "S"},
      {"another version is noted and the import goes on", "[File Info]\nFileVersion = \"0.3\"\n[objects]\n" + sphere, "NOTE: File version number not supported, file may not parse correctly\n", "S"},
      {"an unquoted version counts as another", "[file info]\nfileversion = 0.21\n", "NOTE: File version number not supported, file may not parse correctly\n", ""},
      {"line letters are lower case only", "[objects]\nO = \"S\", sphere, (0,0,0), (0,0,0), 1\n", "NOTE: Unrecognised data in line 2\n", ""},
      {"a zero byte ends the line's text", std::string("[objects]\n") + sphere.substr(0, sphere.size() - 1) + std::string("\0 junk\n", 7) + "x\n", "NOTE: Unrecognised data in line 3\n", "S"},
  };
  for (const Case& c : cases) {
    Imported got = import(c.scene);
    ASSERT_TRUE(got.level) << c.what;
    EXPECT_EQ(got.trace, c.trace) << c.what;
    EXPECT_EQ(MeshNames(*got.level), c.meshes) << c.what;
  }
}

TEST_F(SceneReading, LongLinesComeInPiecesOf1022) {
  const std::string fill1022 = "//" + std::string(1020, 'x');
  struct Long {
    const char* what;
    std::string scene;
    std::string trace;
  };
  const Long cases[] = {
      {"exactly 1022 characters and the line feed are one line", "[objects]\n" + fill1022 + "\nbad\n",
       "NOTE: Unrecognised data in line 3\n"},
      {"the same with a carriage return", "[objects]\r\n" + fill1022 + "\r\nbad\r\n",
       "NOTE: Unrecognised data in line 3\n"},
      {"1023 characters are two lines", "[objects]\n" + fill1022 + "y\nbad\n",
       "NOTE: Unrecognised data in line 3\nNOTE: Unrecognised data in line 4\n"},
      {"a 5000-character line of data is five lines", "[objects]\n" + std::string(5000, 'z') + "\n",
       "NOTE: Unrecognised data in line 2\nNOTE: Unrecognised data in line 3\n"
       "NOTE: Unrecognised data in line 4\nNOTE: Unrecognised data in line 5\n"
       "NOTE: Unrecognised data in line 6\n"},
  };
  for (const Long& c : cases) {
    Imported got = import(c.scene);
    EXPECT_EQ(got.trace, c.trace) << c.what;
  }
}

TEST_F(SceneReading, MissingFileGivesNoLevelAndNoMessage) {
  MessageRecorder said;
  std::unique_ptr<Level> level;
  // Starts as true so that the check below proves the call itself cleared it. A file that cannot
  // be opened is reported through the status alone, with no message and no error flag.
  bool sawError = true;
  const Status read = ImportTextScene(file("missing.txt"), level, said, &sawError);
  EXPECT_EQ(said.All(), "");
  EXPECT_FALSE(sawError);
  EXPECT_FALSE(read);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // message begins with the path. The system's own reason after it is left open.
  EXPECT_EQ(read.message().rfind(file("missing.txt") + ": cannot open: ", 0), 0u) << read.message();
  EXPECT_FALSE(level);
}

// An empty file still gives a level, unlike a missing one, which leaves the pointer null. Refusing
// to write such a level is left to the vmtool command, as SceneVerbsTest.cpp shows.
TEST_F(SceneReading, EmptyFileGivesAnEmptyLevel) {
  Imported got = import("");
  EXPECT_TRUE(got.level->meshes.empty());
  EXPECT_TRUE(got.level->instances.empty());
  EXPECT_EQ(got.trace, "");
}

}  // namespace
