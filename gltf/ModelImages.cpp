// A model's images added as the textures of the level imported from it.
#include <set>
#include <utility>

#include "core/FileIO.h"
#include "core/Platform.h"
#include "core/Refusal.h"
#include "gltf/Gltf.h"
#include "level/LevelFile.h"
#include "sound/SoundId.h"
#include "textures/TextureOperations.h"
#include "verify/VerifierState.h"

namespace {

bool TextureOfImage(const ModelImage& image, TextureImage& texture) {
  if (!image.file.empty()) return ReadBitmapTexture(image.file, texture);
  const std::string name = "the model's image \"" + image.texture + "\"";
  if (!image.bytes.empty()) return DecodeBitmapTexture(name, image.bytes, texture);
  return TextureFromImage(name, image.texels, texture);
}

}  // namespace

bool WriteLevelWithModelImages(Level& level, const std::vector<ModelImage>& images, const std::string& grf,
                               const std::string& pid, const std::string& swp) {
  // Every image is read before anything changes.
  std::vector<std::pair<TextureImage, std::set<uint32_t>>> textures(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    if (!TextureOfImage(images[i], textures[i].first)) return false;
    for (const auto& mesh : level.meshes)
      for (const Material& material : mesh->materials)
        if (material.texture == images[i].texture)
          textures[i].second.insert(NameValueId(DiffuseBits(mesh->values.get()), material.texture, material.bumpmap));
  }
  TextureAdder& adder = TheTextureAdder();
  const bool neither = KindOfPath(pid) == PathKind::kMissing && KindOfPath(swp) == PathKind::kMissing;
  if (neither) {
    TextureDirectory empty;
    empty.used = 0;
    empty.available = kNewSwpSize;
    if (!adder.OpenNew(pid, swp, empty, kNewSwpSize)) return false;
  } else if (!adder.Open(pid, swp)) {
    return false;
  }
  for (const auto& [texture, keys] : textures)
    for (uint32_t key : keys) {
      const TextureResult added = adder.AddImage(texture, key, true, false);
      if (!added) {
        adder.Abandon();
        if (added.spaceFull()) return Refuse(pid, "the page file has no room left for the model's textures");
        return false;
      }
    }
  StagedTextureFiles staged;
  SafeOutputFile levelFile;
  if (!adder.Finish(std::string(), &staged)) return false;
  if (!WriteLevel(level, grf, &levelFile)) return false;
  return CommitAll({&levelFile, &staged.pid, &staged.swp});
}
