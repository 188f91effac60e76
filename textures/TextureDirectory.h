// The PID texture directory: where each stored image lies in the SWP page file
// and how to read it, plus the palettes those images use.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>
#include "core/Status.h"

constexpr uint32_t kPidVersion = 304;          // 0x130, first word of every PID file
constexpr uint32_t kPidEntrySize = 56;         // fourteen u32 words
constexpr uint32_t kPidHeaderSize = 32;        // eight u32 words
constexpr uint32_t kOccludes = 0x2000000;      // `occlusion` of an image that occludes
constexpr uint32_t kTransparentFlag = 8;       // `transparency` when colour 0 is see-through
constexpr uint32_t kNoPalette = 0xFFFFFFFF;    // `palette` of an entry without one
constexpr uint32_t kPaletteTagSlots = 98;      // palettes before tags repeat

// One stored image (a full-size texture or one of its mip levels). The fields
// are the fourteen words of the file's entry, in file order.
struct PidEntry {
  uint32_t entrySize = kPidEntrySize;
  uint32_t swpOffset = 0;     // SWP byte offset of the top-left texel
  uint32_t width = 0;         // texels per row
  uint32_t height = 0;        // rows
  uint32_t stride = 0;        // bytes from one row to the next in the SWP
  uint32_t bitsPerPixel = 0;  // 8 or 16
  uint32_t word6 = 0;
  uint32_t transparency = 0;  // kTransparentFlag or 0
  uint32_t word8 = 0;
  uint32_t occlusion = 0;     // 0 or kOccludes
  uint32_t palette = kNoPalette;  // index into the palettes, or kNoPalette
  uint32_t word11 = 0;
  uint32_t textureKey = 0;    // shared by an image and its mip levels
  uint32_t mipTag = 0;        // 0 for a full-size image

  // The SWP offset just past the image's last texel byte counted as the
  // directory counts it: swpOffset + (height - 1) * stride + width.
  uint64_t End() const;
};

// The one-line listing form of an entry (no newline).
std::string PidEntryText(const PidEntry& entry);

struct PidPalette {
  std::vector<uint8_t> colours;  // count * 4 bytes: b0, b1, b2, b3 per colour
  uint32_t count = 0;
  uint32_t paletteId = 0;
  uint32_t word = 0;
  uint32_t tag = 0xFFFFFFFF;  // high 12 bits; 0xFFFFFFFF until known (memory only)
};

struct PaletteTagSlot {
  uint32_t tag;
  uint32_t paletteId;
};
// The tag and id given to palette `index` (slot index mod 98).
const PaletteTagSlot& PaletteTagFor(size_t index);

class TextureDirectory {
 public:
  std::vector<PidEntry> entries;    // file order; mip levels follow their image
  std::vector<PidPalette> palettes;
  uint32_t used = 0;        // bytes of primary texture space in use
  uint32_t available = 0;   // bytes of primary texture space

  // ReadPid(path, *this).
  Status Load(const std::string& path);
  // Writes the directory; the file is replaced only when complete.
  Status Save(const std::string& path) const;
  // The file's bytes, as Save writes them.
  std::vector<uint8_t> Bytes() const;
  void Clear();

  // Index of the first palette with this count and byte-identical colours,
  // else of a newly appended copy (paletteId 0, word 0, tag 0).
  size_t FindOrAddPalette(uint32_t count, const uint8_t* colours);

  // Gives every palette its slot's tag and paletteId (word 0), then moves
  // every mip level's tag bits to its palette's tag.
  void AssignPaletteTags();

  // The first full-size entry (mipTag 0) of a key, or nullptr / -1.
  const PidEntry* FindImage(uint32_t key) const;
  long FindImageIndex(uint32_t key) const;

  // True when `palette` names one of the directory's palettes.
  [[nodiscard]] bool HasPalette(uint32_t palette) const { return palette < palettes.size(); }
};

// Replaces the content of `out` with the PID file held in memory (untrusted:
// every count and offset is checked against the `size` bytes at `data` before
// anything is allocated or read; nothing outside them is read). `name` is
// what refusals call the file. A file of another version, one shorter than
// its header, and counts, offsets or palettes that run past the end are
// refused with the problem in the returned Status; `out` is then left empty.
// Says nothing.
Status ParsePid(const uint8_t* data, size_t size, const std::string& name, TextureDirectory& out);
// Reads the PID file at `path` whole and parses it (ParsePid, naming it
// `path`); a file that cannot be read is refused, `out` left empty.
Status ReadPid(const std::string& path, TextureDirectory& out);

// For many look-ups in a large directory: key -> index of the first
// full-size entry of that key, as FindImageIndex would find it.
std::unordered_map<uint32_t, size_t> BuildImageIndex(const TextureDirectory& directory);
