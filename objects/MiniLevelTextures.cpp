// The texture half of the mini-level build: a texture directory and page file
// holding only what the new level's materials use.
#include <cstdio>
#include <unordered_set>

#include "core/FileIO.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "objects/Objects.h"
#include "sound/SoundId.h"
#include "textures/TextureDirectory.h"
#include "textures/TextureOperations.h"
#include "verify/Verifier.h"

namespace {

// Meshes whose materials lose their textures in a mini level.
bool LosesTextures(const Mesh& mesh) {
  for (const char* name : {"PrdOilBarrel00-00", "$FDlvrnRev2barrel-00", "MGate01-00", "MGate02-00", "MGate03-00"})
    if (mesh.name == name) {
      // The name alone does not decide: a mesh of a listed name keeps its textures when it has one
      // of these three classes.
      const std::string cls = mesh.className();
      return cls != "CTerrainObj" && cls != "CSky" && cls != "Player";
    }
  return false;
}

// An empty texture name also takes the material out of TrimDirectory, which skips such materials
// when it gathers the keys in use.
void DropTextureNames(Material& material) {
  material.texture.clear();
  material.map2.clear();
  material.bumpmap.clear();
}

void DropMiniLevelTextureNames(Level& level) {
  for (const auto& mesh : level.meshes)
    if (LosesTextures(*mesh))
      for (Material& material : mesh->materials) DropTextureNames(material);
}

// Cuts the directory down to the keys the level's materials use, then clears the names of
// materials whose entry has no palette. The mesh list must hold no empty slots, as each mesh is
// used without a test.
void TrimDirectory(Level& level, TextureDirectory& directory) {
  std::unordered_set<uint32_t> used;
  for (const auto& mesh : level.meshes)
    for (const Material& material : mesh->materials)
      if (!material.texture.empty()) used.insert(MaterialTextureKey(*mesh, material));
  std::vector<PidEntry> kept;
  // The loop works on a copy of each entry, so the two words are cleared in what is kept. Entries
  // sharing a used key are all kept, in their old order.
  for (PidEntry entry : directory.entries) {
    entry.word6 = 0;
    entry.word11 = 0;
    if (used.count(entry.textureKey)) kept.push_back(entry);
  }
  directory.entries = std::move(kept);
  // The first entry of a key (as a walk of the directory finds it).
  std::unordered_map<uint32_t, size_t> firstOfKey;
  // emplace ignores a key it already has, so keys 5, 9, 5 give 5 at index 0 and 9 at index 1.
  for (size_t i = 0; i < directory.entries.size(); ++i) firstOfKey.emplace(directory.entries[i].textureKey, i);
  for (const auto& mesh : level.meshes)
    for (Material& material : mesh->materials) {
      if (material.texture.empty()) continue;
      // The key is computed from the texture and bump-map names, so it has to be taken before they
      // are cleared. A material whose key has no entry keeps its names.
      auto found = firstOfKey.find(MaterialTextureKey(*mesh, material));
      if (found != firstOfKey.end() && directory.entries[found->second].palette == kNoPalette)
        DropTextureNames(material);
    }
}

// The directory's textures, their images read from `sourceSwp`, packed into
// a new PID and SWP at dest's paths, left in `staged`.
Status RebuildPages(const TextureDirectory& directory, const std::string& sourceSwp, const LevelPaths& dest,
                  StagedTextureFiles& staged, MessageSink& say) {
  const TextureResult built = RebuildTexturesStaged(directory, sourceSwp, TextureFiles{dest.pid, dest.swp, ""}, staged,
                                                    say);
  // Running out of space gets a refusal of its own that names the page file; every other outcome
  // passes on the rebuild's status.
  if (built.spaceFull()) return Refuse(dest.swp, "ran out of texture space");
  return built.status();
}

}  // namespace

uint32_t MaterialTextureKey(const Mesh& mesh, const Material& material) {
  // map2 takes no part in the key, so materials that differ only there share a directory entry.
  return NameValueId(DiffuseBits(mesh.values.get()), material.texture, material.bumpmap);
}

Status StageMiniLevelTextures(Level& level, TextureDirectory& directory, const std::string& sourceSwp,
                              const LevelPaths& dest, StagedTextureFiles& staged, MessageSink& say) {
  // Names are dropped before the trim, so a texture that only those materials used leaves the
  // directory too. Both steps change the caller's level and directory even when the rebuild then
  // fails.
  DropMiniLevelTextureNames(level);
  TrimDirectory(level, directory);
  return RebuildPages(directory, sourceSwp, dest, staged, say);
}

// Reads dest.pid back from disk, so the caller must have put the staged files in place first.
Status FinishMiniLevelTextures(const Level& level, const LevelPaths& dest, bool writePicture, MessageSink& say) {
  // The rebuild's last line, said once its files are in place.
  if (writePicture) {
    say.Output("Saved PID \"%s\"\n", dest.pid.c_str());
    (void)CheckPid(dest.pid);
  }
  if (writePicture) {
    // A picture that cannot be written ends the function here, before any of the warnings below.
    if (Status s = WritePidPicture(JoinFolder(StartDirectory, "pid.bmp"), dest.pid, say); !s) return s;
  }
  TextureDirectory result;
  if (Status s = result.Load(dest.pid); !s) return s;
  // The cast makes every value with the top bit set negative: 0xFFFFFFFF reads as -1. The line is
  // said once per such entry.
  for (const PidEntry& entry : result.entries)
    if (int32_t(entry.palette) < 0) say.Trace("WARNING: Some textures have -1 palette.\n");
  for (const auto& mesh : level.meshes)
    if (HasBoolValue(mesh->values.get(), "Curved", 1))
      say.Trace("WARNING: Mesh %s has Curved flag, will only work if was originally in level\n", mesh->name.c_str());
  return Status();
}

Status PrepareMiniLevelTextures(Level& level, const LevelPaths& dest, const LevelPaths& src, bool trimDirectory,
                              bool stripAndBuildPages, MessageSink& say) {
  // Every source is read before anything of dest is written.
  TextureDirectory directory;
  // With trimming, the directory comes from the source and is cut down; without it, the one
  // already at dest.pid is used.
  if (Status s = directory.Load(trimDirectory ? src.pid : dest.pid); !s) return s;
  if (stripAndBuildPages) {
    // The new files stay staged until both are complete. An error before CommitAll returns with
    // dest's files untouched, though the level's material names may already have changed.
    StagedTextureFiles files;
    Status staged;
    if (trimDirectory) {
      staged = StageMiniLevelTextures(level, directory, src.swp, dest, files, say);
    } else {
      // The fixed meshes still lose their names here, but the directory is repacked as loaded,
      // including entries no material uses.
      DropMiniLevelTextureNames(level);
      staged = RebuildPages(directory, src.swp, dest, files, say);
    }
    if (!staged) return staged;
    if (Status s = CommitAll({&files.pid, &files.swp}); !s) return s;
  } else if (trimDirectory) {
    // No pages are built on this path: only the directory is saved, and the fixed meshes do not
    // lose their names through the name list. With both flags false, nothing is written and only
    // the warnings remain.
    TrimDirectory(level, directory);
    if (Status s = directory.Save(dest.pid); !s) return s;
  }
  return FinishMiniLevelTextures(level, dest, stripAndBuildPages, say);
}
