// Scenario levels for the verifier's tests: built through the level model,
// stored with the GRF writer and read back, then verified with a printer that
// collects every message.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "level/Level.h"
#include "textures/TextureDirectory.h"
#include "values/Value.h"
#include "verify/Verifier.h"

namespace verifytest {

// The sink of the tests: appends each message said on kOutput to Captured()
// and each said on kTrace to CapturedTrace().
MessageSink& Capture();
std::string& Captured();
std::string& CapturedTrace();

// The text split at each '\n' (a last line without one is kept).
std::vector<std::string> Lines(const std::string& text);

// The banner and the six input lines of a run.
std::vector<std::string> Banner(const LevelPaths& paths);

// Values of a group.
Value& Group(Mesh& mesh, const std::string& name);  // the mesh's value group
Value& Group(Mesh& mesh);                          // named after the mesh
Value& AddGroup(Value& group, const std::string& name);
Value& AddString(Value& group, const std::string& name, const std::string& text);
Value& AddInt(Value& group, const std::string& name, int32_t number);
Value& AddBool(Value& group, const std::string& name, bool flag);
Value& AddFloat(Value& group, const std::string& name, float number);

// A wedged mesh with one sound triangle and no material, appended to the level.
Mesh& AddMesh(Level& level, const std::string& name);
// A mesh of a class (a value group named after the mesh with "Class").
Mesh& AddObject(Level& level, const std::string& name, const std::string& className);
Instance& AddInstance(Level& level, const std::string& name, Mesh* mesh);
// One instance "<mesh>-00" per mesh that has none yet.
void PlaceEveryMesh(Level& level);

// The three objects every good level has: a sky, a terrain placement with its
// file and a player with its joints, animations, body, foot and hand (with
// the meshes they name), each placed once.
// A class named in `except` is left out (the test supplies its own).
void AddRequiredObjects(Level& level, const std::string& except = std::string());

// A PID entry of a texture key.
PidEntry Entry(uint32_t key, uint32_t swpOffset = 0, uint32_t width = 8, uint32_t height = 8);
uint32_t KeyOf(const std::string& texture, const std::string& bump = std::string(), float diffuse = 1.0f);

// Test fixture: a folder for the level's files.
class VerifyTest : public testsupport::FileTest {
 protected:
  void SetUp() override;

  // Writes the level as a GRF at paths.grf (or, when that is empty, in the
  // folder), reads it back and verifies what was read. Returns the messages,
  // one line each.
  std::vector<std::string> VerifyThroughGrf(Level& level, const LevelPaths& paths);
  // Verifies the level as it is in memory (for states no GRF can hold).
  std::vector<std::string> VerifyInMemory(const Level& level, const LevelPaths& paths);
  // Paths of a level named `name` in the folder: grf only.
  LevelPaths GrfOnly(const std::string& name) const;
  // Paths of the level "lvl" with its GRF (a placeholder file until a level is
  // written) and a PID holding `entries` (saved now); no SCN, SWP or SPZ.
  LevelPaths WithPid(const std::vector<PidEntry>& entries = {});

  // The whole output of a run over "lvl" with a PID: the banner, each phase's
  // heading followed by its lines, the PID summary of an empty directory
  // unless `pidLines` holds the whole PID phase, and the closing line.
  std::vector<std::string> Expected(const LevelPaths& paths, const std::vector<std::string>& instanceLines,
                                    const std::vector<std::string>& meshLines,
                                    const std::vector<std::string>& valueLines,
                                    const std::vector<std::string>& pidLines = {});

  // The settings the runs of a test are given.
  VerifyOptions options;
};

// The lists one after the other.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts);

}  // namespace verifytest
