// The texture phases: the PID's use of texture space and palettes, its entries,
// the textures the meshes name, and whether the entries fit in the SWP (or in
// the SWP the SPZ unpacks to).

#include <cstdio>

#include "core/ByteCursor.h"
#include "core/Endian.h"
#include "core/Platform.h"
#include "sound/SoundId.h"
#include "verify/internal/VerifierState.h"

namespace {

constexpr int kAvailablePalettes = 98;
constexpr uint32_t kOcclusionNone = 0;

// The length of an open file, or -1.
long long FileLength(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  long long length = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  return length;
}

bool IsFolder(const std::string& path) {
  return KindOfPath(path) == PathKind::kDirectory;
}

// Opens a page file for binary reading; a folder is not a file, even where
// the C library lets one be opened.
std::FILE* OpenPageFile(const std::string& path) {
  if (path.empty() || IsFolder(path)) return nullptr;
  return std::fopen(path.c_str(), "rb");
}

bool OpensForBinaryReading(const std::string& path) {
  std::FILE* file = OpenPageFile(path);
  if (!file) return false;
  std::fclose(file);
  return true;
}

}  // namespace

void CheckPid(VerifierState& state, const Level& level) {
  const TextureDirectory& pid = *state.pid;
  VERIFIER_SAY(state, "    Used %.1fMB of %.1fMB available primary texture space\n", double(pid.used) * 0.000001,
               double(pid.available) * 0.000001);
  VERIFIER_SAY(state, "    Used %d of %d available palettes\n", int(pid.palettes.size()), kAvailablePalettes);

  // The entries are indexed by key when the PID is loaded (state.pidKeys).
  for (size_t i = 0; i < pid.entries.size(); ++i) {
    const PidEntry& entry = pid.entries[i];
    if (entry.occlusion != kOcclusionNone && entry.occlusion != kOccludes)
      VERIFIER_SAY(state, "WARNING: Unexpected PID occlusion value in entry %d.\n", int(i));
  }

  bool noteIgnored = true;
  for (const auto& slot : level.meshes) {
    if (!slot) continue;
    const Mesh& mesh = *slot;
    for (const Material& material : mesh.materials) {
      if (material.texture.empty()) continue;
      uint32_t key = NameValueId(DiffuseBits(mesh.values.get()), material.texture, material.bumpmap);
      if (state.pidKeys.count(key)) continue;
      if (state.ignoredTextures.count(material.texture)) {
        if (noteIgnored) {
          VERIFIER_SAY(state, "NOTE: Some textures known to cause verification problems were ignored. (see file "
                       "\"RodeVar.ignoretextures.txt\")\n");
          noteIgnored = false;
        }
      } else if (material.bumpmap.empty()) {
        VERIFIER_SAY(state, "WARNING: PID might be missing texture \"%s\" in mesh %s\n", material.texture.c_str(),
                     mesh.name.c_str());
      } else {
        VERIFIER_SAY(state, "WARNING: PID might be missing texture \"%s\" (bumpmap \"%s\") in mesh %s\n",
                     material.texture.c_str(), material.bumpmap.c_str(), mesh.name.c_str());
      }
    }
  }
}

void CheckSwpAndSpz(VerifierState& state, const LevelPaths& paths) {
  const bool spzPresent = OpensForBinaryReading(paths.spz);
  std::FILE* swp = OpenPageFile(paths.swp);
  if (!swp) return;
  long long swpLength = FileLength(swp);
  std::fclose(swp);
  if (swpLength < 0) return;
  uint32_t size = uint32_t(swpLength);

  if (spzPresent) {
    std::FILE* spz = OpenPageFile(paths.spz);
    if (!spz) return;
    // A size word that cannot be read (an SPZ shorter than 4 bytes) counts as 0.
    uint8_t word[4] = {0, 0, 0, 0};
    uint32_t spzSize = 0;
    if (ReadAtOffset(DescriptorOf(spz), word, sizeof word, 0) == int64_t(sizeof word))
      ByteCursor(word, sizeof word).u32(spzSize);
    std::fclose(spz);
    if (spzSize != size)
      VERIFIER_SAY(state, "WARNING: SWP file will be overwritten.\n         (Size at beginning of SPZ does not match size of "
                   "SWP file)\n");
    size = spzSize;
  }

  if (int32_t(size) <= 0) return;
  const TextureDirectory* pid = state.pid.get();
  int pastEnd = 0;
  if (pid) {
    for (const PidEntry& entry : pid->entries) {
      uint32_t end = entry.swpOffset + (entry.height - 1u) * entry.stride + entry.width * (entry.bitsPerPixel / 8u);
      if (end > size) ++pastEnd;
    }
  }
  if (pastEnd > 0) VERIFIER_SAY(state, "ERROR: %d PID entries extended past end of %s\n", pastEnd, spzPresent ? "SPZ" : "SWP");
}
