// Repacking a level's textures into a fresh page file.
//
// The new PID and SWP are built under temporary names beside their
// destinations and renamed into place only when complete, so a failure (or the
// out-of-space stop) never leaves a half-made pair posing as a good one, and
// the source may be the destination itself.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "core/FileIO.h"
#include "core/Platform.h"
#include "core/Refusal.h"
#include "textures/TextureOperations.h"

namespace {

// Temporary files still to be removed if the process ends early (the
// out-of-space stop ends it through exit()).
std::set<std::string>& PendingTemporaries() {
  static std::set<std::string> files;
  return files;
}

void RemovePendingTemporaries() {
  for (const std::string& path : PendingTemporaries()) std::remove(path.c_str());
  PendingTemporaries().clear();
}

// A temporary file beside `destination`, removed when the object goes unless
// it was renamed into place.
class TemporaryBeside {
 public:
  explicit TemporaryBeside(const std::string& destination) : destination_(destination) {
    static bool registered = false;
    if (!registered) {
      // The list first, so that it outlives the handler run at exit.
      PendingTemporaries();
      std::atexit(RemovePendingTemporaries);
      registered = true;
    }
    std::string created;
    std::FILE* file = CreateFileBeside(destination, created);
    if (!file) {
      error_ = std::strerror(errno);
      return;
    }
    std::fclose(file);
    path_ = created;
    PendingTemporaries().insert(path_);
  }
  ~TemporaryBeside() {
    if (!path_.empty()) {
      std::remove(path_.c_str());
      PendingTemporaries().erase(path_);
    }
  }
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  bool RenameIntoPlace() {
    if (!ReplaceFileWith(path_, destination_))
      return Refuse(destination_, std::string("cannot replace: ") + std::strerror(errno));
    PendingTemporaries().erase(path_);
    path_.clear();
    return true;
  }

 private:
  std::string destination_;
  std::string path_;
  std::string error_;
};

struct CopiedImage {
  uint32_t key;
  TextureImage image;
  bool makeMips;
  bool occludes;
};

bool IsPowerOfTwoOrZero(uint32_t v) { return (v & (v - 1)) == 0; }

bool CopyTextures(const TextureFiles& destination, const TextureFiles& source, bool rebuild) {
  if (destination.pid.empty() || destination.swp.empty())
    return Refuse("", "the destination PID and SWP paths must be given");
  // 1. Read everything that will be copied before writing anything.
  TextureDirectory from;
  if (!from.Load(source.pid)) return false;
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
    if (!swp.OpenRead(source.swp)) return false;
    for (size_t i : copied) {
      const PidEntry& e = from.entries[i];
      // The image of a key is its first full-size entry's.
      const size_t imageIndex = firstImage.at(e.textureKey);
      const PidEntry& first = from.entries[imageIndex];
      if (rebuild && !(IsPowerOfTwoOrZero(first.width) && IsPowerOfTwoOrZero(first.height))) continue;
      CopiedImage item;
      item.key = e.textureKey;
      if (!ExtractEntry(from, imageIndex, swp, item.image)) return false;
      item.makeMips = i + 1 < from.entries.size() && from.entries[i + 1].textureKey == e.textureKey;
      item.occludes = rebuild && e.occlusion != 0;
      images.push_back(std::move(item));
    }
  }
  if (!destination.spz.empty()) {
    std::FILE* spz = std::fopen(destination.spz.c_str(), "r+b");
    if (!spz) return Refuse(destination.spz, std::string("cannot open for update: ") + std::strerror(errno));
    std::fclose(spz);
  }

  // 2. Build the new pair under temporary names.
  TextureDirectory to;
  if (rebuild) {
    to.used = 0;
    to.available = kNewSwpSize;
  } else {
    to.used = from.used;
    to.available = from.available;
  }
  TemporaryBeside pid(destination.pid), swp(destination.swp);
  if (!pid.ok()) return Refuse(destination.pid, "cannot create: " + pid.error());
  if (!swp.ok()) return Refuse(destination.swp, "cannot create: " + swp.error());
  if (!to.Save(pid.path())) return false;
  if (rebuild) std::printf("Creating SWP \"%s\"...\n", destination.swp.c_str());
  if (!CreateEmptySwp(swp.path())) return false;
  if (rebuild) std::printf("Adding textures...\n");
  TextureAdder& adder = TheTextureAdder();
  if (!adder.Open(pid.path(), swp.path())) return false;
  for (const CopiedImage& item : images) {
    if (!adder.AddImage(item.image, item.key, item.makeMips, item.occludes)) {
      adder.Abandon();
      return false;
    }
  }
  if (!adder.Finish(std::string())) return false;

  // 3. Into place, then the SPZ's size word.
  if (!swp.RenameIntoPlace() || !pid.RenameIntoPlace()) return false;
  if (!destination.spz.empty()) {
    const int64_t size = FileSize(destination.swp);
    if (!PatchSpzSize(destination.spz, uint32_t(size < 0 ? 0 : size))) return false;
    CopyFileTime(destination.spz, destination.swp);
  }
  if (rebuild) std::printf("Saved PID \"%s\"\n", destination.pid.c_str());
  CheckPid(destination.pid);
  return true;
}

}  // namespace

bool RebuildTextures(const TextureFiles& destination, const TextureFiles& source) {
  return CopyTextures(destination, source, true);
}

bool RefreshTextures(const TextureFiles& destination, const TextureFiles& source) {
  return CopyTextures(destination, source, false);
}

