// Importing scenes given as text in tests, with the trace they say.
#pragma once
#include <memory>
#include <string>

#include "TestSupport.h"
#include "textscene/TextScene.h"

namespace scenetest {

struct Imported {
  std::unique_ptr<Level> level;
  std::string trace;  // everything the import said on the trace channel
};

// Imports `text` from memory as a scene named like a file "scene.txt" in
// `dir`; the import says nothing on the output channel.
inline Imported ImportText(const testsupport::TempDir& dir, const std::string& text) {
  Imported result;
  MessageRecorder said;
  EXPECT_TRUE(ParseTextScene(reinterpret_cast<const uint8_t*>(text.data()), text.size(), dir.file("scene.txt"),
                             result.level, said, nullptr));
  result.trace = said.Text(MessageChannel::kTrace);
  EXPECT_EQ(said.Text(MessageChannel::kOutput), "");
  return result;
}

// A test fixture that imports scenes in its own folder.
class SceneTest : public testsupport::FileTest {
 protected:
  Imported import(const std::string& text) {
    Imported result = ImportText(dir, text);
    EXPECT_TRUE(result.level);
    return result;
  }
};

}  // namespace scenetest
