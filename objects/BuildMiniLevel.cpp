// A small, complete level out of a full one: the objects it needs to start,
// their textures, the new SCN and GRF, then the result read back, exported
// and verified.
#include "core/FileIO.h"
#include "core/Platform.h"
#include "level/LevelFile.h"
#include "objects/Objects.h"
#include "textscene/TextScene.h"
#include "textures/TextureOperations.h"

std::string MiniLevelGameFolder(const std::string& folder) {
  // The game reads Windows paths; a folder already ending in a separator
  // keeps it.
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') return folder + '\\';
  return folder;
}

Status BuildMiniLevel(const LevelPaths& src, const LevelPaths& dest, const std::string& gameFolder,
                      MessageSink& say, VerifyCounts* counts) {
  // 1. Every source is read and checked, and dest's folder tried, before
  // anything is written.
  auto source = std::make_unique<Level>();
  if (Status s = ReadLevel(src.grf, *source, say); !s) return s;
  TextureDirectory directory;
  if (Status s = directory.Load(src.pid); !s) return s;
  {
    SwpFile pages;
    if (Status s = pages.OpenRead(src.swp); !s) return s;
  }
  {
    SafeOutputFile probe;  // dropped again: it only shows that dest's folder takes new files
    if (Status s = probe.open(dest.grf); !s) return s;
  }
  if (Status s = ExportLevelText(*source, JoinFolder(StartDirectory, "lev")); !s) return s;

  // 2. The mini level and its textures, in memory.
  Level mini;
  SelectMiniLevel(mini, *source);
  source.reset();
  StagedTextureFiles textures;
  if (Status s = StageMiniLevelTextures(mini, directory, src.swp, dest, textures, say); !s) return s;

  // 3. dest's four files, put in place together.
  SafeOutputFile scn, grf;
  if (Status s = WriteSceneFile(dest.scn, MiniLevelGameFolder(gameFolder) + dest.name + ".GRF", say,
                                &scn);
      !s)
    return s;
  if (Status s = WriteLevel(mini, dest.grf, say, &grf); !s) return s;
  if (Status s = CommitAll({&scn, &grf, &textures.pid, &textures.swp}); !s) return s;

  // 4. The picture and warnings, the result read back, exported and verified.
  if (Status s = FinishMiniLevelTextures(mini, dest, true, say); !s) return s;
  Level result;
  if (Status s = ReadLevel(dest.grf, result, say); !s) return s;
  if (Status s = ExportLevelText(result, JoinFolder(StartDirectory, "lev2")); !s) return s;
  const VerifyCounts found = VerifyLevel(result, dest, say);
  if (counts) *counts = found;
  return Status();
}
