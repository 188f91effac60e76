// Importing scenes given as text in tests, with the trace they print.
#pragma once
#include <memory>
#include <string>

#include "TestSupport.h"
#include "textscene/TextScene.h"

namespace scenetest {

struct Imported {
  std::unique_ptr<Level> level;
  std::string trace;  // everything the import printed on the debug trace
};

// Writes `text` as a scene file in `dir` and imports it.
inline Imported ImportText(const testsupport::TempDir& dir, const std::string& text) {
  const std::string path = dir.file("scene.txt");
  testsupport::WriteText(path, text);
  Imported result;
  testing::internal::CaptureStderr();
  (void)ImportTextScene(path, result.level);
  result.trace = testing::internal::GetCapturedStderr();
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
