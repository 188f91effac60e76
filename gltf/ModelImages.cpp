// A model's images added as the textures of the level imported from it.
#include <set>
#include <utility>

#include "core/FileIO.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "gltf/Gltf.h"
#include "level/LevelFile.h"
#include "sound/SoundId.h"
#include "textures/TextureOperations.h"
#include "verify/Verifier.h"

namespace {

// The first source that is present wins: a named file, then encoded bytes, then raw texels. An
// image with none of them still reaches TextureFromImage.
Status TextureOfImage(const ModelImage& image, TextureImage& texture, MessageSink& say) {
  if (!image.file.empty()) return ReadBitmapTexture(image.file, texture, say);
  const std::string name = "the model's image \"" + image.texture + "\"";
  if (!image.bytes.empty()) return DecodeBitmapTexture(name, image.bytes, texture);
  return TextureFromImage(name, image.texels, texture);
}

}  // namespace

Status WriteLevelWithModelImages(Level& level, const std::vector<ModelImage>& images, const std::string& grf,
                               const std::string& pid, const std::string& swp, MessageSink& say) {
  // Every image is read before anything changes.
  std::vector<std::pair<TextureImage, std::set<uint32_t>>> textures(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    if (Status s = TextureOfImage(images[i], textures[i].first, say); !s) return s;
    // The key comes from the mesh's diffuse bits as well as both material names, so one image can
    // collect several keys. The set drops repeats, and an image whose texture no material names
    // keeps an empty set and adds nothing.
    for (const auto& mesh : level.meshes)
      for (const Material& material : mesh->materials)
        if (material.texture == images[i].texture)
          textures[i].second.insert(NameValueId(DiffuseBits(mesh->values.get()), material.texture, material.bumpmap));
  }
  TextureAdder adder;
  // Both files must be missing to start a new pair; if just one is, Open gets the paths and its
  // error ends the import.
  const bool neither = KindOfPath(pid) == PathKind::kMissing && KindOfPath(swp) == PathKind::kMissing;
  if (neither) {
    TextureDirectory empty;
    empty.used = 0;
    // The whole page file starts as free space, so this must match the size passed to OpenNew.
    empty.available = kNewSwpSize;
    if (Status s = adder.OpenNew(pid, swp, empty, kNewSwpSize); !s) return s;
  } else if (Status s = adder.Open(pid, swp); !s) {
    return s;
  }
  // AddImage runs once per key, so an image with three keys is added three times.
  for (const auto& [texture, keys] : textures)
    for (uint32_t key : keys) {
      const TextureResult added = adder.AddImage(texture, key, true, false);
      if (!added) {
        adder.Abandon();
        if (added.spaceFull()) return Refuse(pid, "the page file has no room left for the model's textures");
        return added.status();
      }
    }
  StagedTextureFiles staged;
  SafeOutputFile levelFile;
  if (Status s = adder.Finish(std::string(), &staged); !s) return s;
  if (Status s = WriteLevel(level, grf, say, &levelFile); !s) return s;
  // The level and both texture files are committed together, after Finish and WriteLevel have
  // succeeded; an earlier error returns before this commit.
  return CommitAll({&levelFile, &staged.pid, &staged.swp});
}
