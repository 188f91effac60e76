// A small, complete level out of a full one: the objects it needs to start,
// their textures, the new SCN and GRF, then the result read back, exported
// and verified.
#include "core/DebugTrace.h"
#include "core/FileIO.h"
#include "core/Platform.h"
#include "level/LevelFile.h"
#include "objects/Objects.h"
#include "textscene/TextScene.h"
#include "textures/TextureOperations.h"

namespace {

std::string& GameFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

void SetMiniLevelGameFolder(const std::string& folder) {
  GameFolder() = folder;
  // The game reads Windows paths; a folder already ending in a separator
  // keeps it.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') GameFolder() += '\\';
}

const std::string& MiniLevelGameFolder() { return GameFolder(); }

bool BuildMiniLevel(const LevelPaths& src, const LevelPaths& dest, MessagePrinter printer) {
  // 1. Every source is read and checked, and dest's folder tried, before
  // anything is written.
  auto source = std::make_unique<Level>();
  if (!ReadLevel(*source, src.grf)) return false;
  TextureDirectory directory;
  if (!directory.Load(src.pid)) return false;
  {
    SwpFile pages;
    if (!pages.OpenRead(src.swp)) return false;
  }
  {
    SafeOutputFile probe;  // dropped again: it only shows that dest's folder takes new files
    if (!probe.open(dest.grf)) return false;
  }
  if (!ExportLevelText(*source, JoinFolder(StartDirectory, "lev"))) return false;

  // 2. The mini level and its textures, in memory.
  Level mini;
  SelectMiniLevel(mini, *source);
  source.reset();
  StagedTextureFiles textures;
  if (!StageMiniLevelTextures(mini, directory, src.swp, dest, textures)) return false;

  // 3. dest's four files, put in place together.
  SafeOutputFile scn, grf;
  if (!WriteSceneFile(dest.scn, MiniLevelGameFolder() + dest.name + ".GRF", &scn)) return false;
  if (!WriteLevel(mini, dest.grf, &grf)) return false;
  if (!CommitAll({&scn, &grf, &textures.pid, &textures.swp})) return false;

  // 4. The picture and warnings, the result read back, exported and verified.
  if (!FinishMiniLevelTextures(mini, dest, true)) return false;
  Level result;
  if (!ReadLevel(result, dest.grf)) return false;
  if (!ExportLevelText(result, JoinFolder(StartDirectory, "lev2"))) return false;
  VerifyLevel(result, dest, printer ? printer : &DebugTrace);
  return true;
}
