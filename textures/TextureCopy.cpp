// Repacking a level's textures into a fresh page file.
//
// Every source image is read before anything is written, and the adder
// writes the new PID, SWP (and SPZ) only when all of them are complete, so a
// failure (or running out of space) never leaves a half-made pair posing as a
// good one, and the source may be the destination itself.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/FileIO.h"
#include "core/Messages.h"
#include "core/Status.h"
#include "textures/TextureOperations.h"

namespace {

struct CopiedImage {
  uint32_t key;
  TextureImage image;
  bool makeMips;
  bool occludes;
};

bool IsPowerOfTwoOrZero(uint32_t v) { return (v & (v - 1)) == 0; }

// `from` is the source directory, its images in the page file `sourceSwp`.
// With `staged`, the new PID and SWP are left there for the caller to commit.
TextureResult CopyTextures(const TextureFiles& destination, const TextureDirectory& from, const std::string& sourceSwp,
                           bool rebuild, std::vector<LeftOutTexture>* leftOut, StagedTextureFiles* staged,
                           MessageSink& say) {
  if (destination.pid.empty() || destination.swp.empty())
    return TextureResult::From(Refuse("", "the destination PID and SWP paths must be given"));
  // 1. Read everything that will be copied before writing anything.
  std::vector<size_t> copied;
  const auto firstImage = BuildImageIndex(from);
  for (size_t i = 0; i < from.entries.size(); ++i) {
    const PidEntry& e = from.entries[i];
    if (e.mipTag != 0 || IsMarkerEntry(e)) continue;
    copied.push_back(i);
  }
  std::vector<CopiedImage> images;
  images.reserve(copied.size());
  if (!copied.empty()) {
    SwpFile swp;
    if (Status s = swp.OpenRead(sourceSwp); !s) return TextureResult::From(s);
    for (size_t i : copied) {
      const PidEntry& e = from.entries[i];
      // The image of a key is its first full-size entry's.
      const size_t imageIndex = firstImage.at(e.textureKey);
      const PidEntry& first = from.entries[imageIndex];
      if (rebuild && !(IsPowerOfTwoOrZero(first.width) && IsPowerOfTwoOrZero(first.height))) {
        if (leftOut) leftOut->push_back({e.textureKey, first.width, first.height, "its sides are not powers of two"});
        continue;
      }
      CopiedImage item;
      item.key = e.textureKey;
      if (Status s = ExtractEntry(from, imageIndex, swp, item.image); !s) return TextureResult::From(s);
      item.makeMips = i + 1 < from.entries.size() && from.entries[i + 1].textureKey == e.textureKey;
      item.occludes = rebuild && e.occlusion != 0;
      images.push_back(std::move(item));
    }
  }
  if (!destination.spz.empty()) {
    std::FILE* spz = std::fopen(destination.spz.c_str(), "r+b");
    if (!spz) {
      return TextureResult::From(
          Refuse(destination.spz, std::string("cannot open for update: ") + std::strerror(errno)));
    }
    std::fclose(spz);
  }

  // 2. The new pair, written by the adder only when complete.
  TextureDirectory to;
  if (rebuild) {
    to.used = 0;
    to.available = kNewSwpSize;
  } else {
    to.used = from.used;
    to.available = from.available;
  }
  if (rebuild) say.Output("Creating SWP \"%s\"...\n", destination.swp.c_str());
  if (rebuild) say.Output("Adding textures...\n");
  TextureAdder adder;
  if (Status s = adder.OpenNew(destination.pid, destination.swp, to, kNewSwpSize); !s) return TextureResult::From(s);
  for (const CopiedImage& item : images) {
    TextureResult added = adder.AddImage(item.image, item.key, item.makeMips, item.occludes);
    if (!added) {
      adder.Abandon();
      return added;
    }
  }
  if (Status s = adder.Finish(destination.spz, staged); !s) return TextureResult::From(s);
  if (staged) return TextureResult::kDone;  // not in place yet
  if (rebuild) say.Output("Saved PID \"%s\"\n", destination.pid.c_str());
  (void)CheckPid(destination.pid);
  return TextureResult::kDone;
}

}  // namespace

TextureResult RebuildTextures(const TextureFiles& destination, const TextureFiles& source, MessageSink& say,
                              std::vector<LeftOutTexture>* leftOut) {
  TextureDirectory from;
  if (Status s = from.Load(source.pid); !s) return TextureResult::From(s);
  return CopyTextures(destination, from, source.swp, true, leftOut, nullptr, say);
}

TextureResult RebuildTexturesStaged(const TextureDirectory& source, const std::string& sourceSwp,
                                    const TextureFiles& destination, StagedTextureFiles& staged, MessageSink& say,
                                    std::vector<LeftOutTexture>* leftOut) {
  return CopyTextures(destination, source, sourceSwp, true, leftOut, &staged, say);
}

TextureResult RefreshTextures(const TextureFiles& destination, const TextureFiles& source) {
  TextureDirectory from;
  if (Status s = from.Load(source.pid); !s) return TextureResult::From(s);
  return CopyTextures(destination, from, source.swp, false, nullptr, nullptr, SilentMessages());
}

