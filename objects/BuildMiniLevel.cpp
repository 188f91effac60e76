// A small, complete level out of a full one: the objects it needs to start,
// their textures, the new SCN and GRF, then the result read back, exported
// and verified.
#include "core/DebugTrace.h"
#include "core/Platform.h"
#include "level/LevelFile.h"
#include "objects/Objects.h"
#include "textscene/TextScene.h"

namespace {

std::string& GameFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

void SetMiniLevelGameFolder(const std::string& folder) {
  GameFolder() = folder;
  // The game reads Windows paths.
  if (!folder.empty() && folder.back() != '\\') GameFolder() += '\\';
}

const std::string& MiniLevelGameFolder() { return GameFolder(); }

void BuildMiniLevel(const LevelPaths& src, const LevelPaths& dest, MessagePrinter printer) {
  // Every step runs whatever the earlier ones gave; the verification at the
  // end reports what went wrong.
  auto source = std::make_unique<Level>();
  (void)ReadLevel(*source, src.grf);
  (void)ExportLevelText(*source, JoinFolder(StartDirectory, "lev"));
  Level mini;
  SelectMiniLevel(mini, *source);
  source.reset();
  PrepareMiniLevelTextures(mini, dest, src, true, true);
  (void)WriteSceneFile(dest.scn, MiniLevelGameFolder() + dest.name + ".GRF");
  (void)WriteLevel(mini, dest.grf);
  Level result;
  (void)ReadLevel(result, dest.grf);
  (void)ExportLevelText(result, JoinFolder(StartDirectory, "lev2"));
  VerifyLevel(result, dest, printer ? printer : &DebugTrace);
}
