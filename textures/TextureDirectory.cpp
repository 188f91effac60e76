// Reading and writing the PID texture directory.
#include "textures/TextureDirectory.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/ByteCursor.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Status.h"

namespace {

// Converts a texture directory between its byte form and the palettes and entries held in memory,
// and answers lookups by key or by colours. Loading goes through ReadPid, which fetches the bytes,
// to ParsePid, which checks each count against the data before trusting it. Saving builds the
// whole image in Bytes and hands it to the file writer. Entries refer to palettes by index, so the
// order of the palettes has to survive a round trip.
constexpr uint32_t kHeaderWord1 = 16;

// The fourteen words of an entry; false when the cursor holds fewer.
bool ReadEntryWords(ByteCursor& in, PidEntry& e) {
  // This order is the layout on disk and has to match the list in AppendEntry word for word.
  uint32_t* fields[14] = {&e.entrySize, &e.swpOffset, &e.width,  &e.height,      &e.stride,
                          &e.bitsPerPixel, &e.word6, &e.transparency, &e.word8, &e.occlusion,
                          &e.palette,   &e.word11,    &e.textureKey, &e.mipTag};
  for (uint32_t* field : fields)
    if (!in.u32(*field)) return false;
  return true;
}

void AppendEntry(std::vector<uint8_t>& out, const PidEntry& e) {
  const uint32_t words[14] = {e.entrySize, e.swpOffset,    e.width, e.height,    e.stride,
                              e.bitsPerPixel, e.word6,     e.transparency, e.word8, e.occlusion,
                              e.palette,   e.word11,       e.textureKey, e.mipTag};
  for (uint32_t w : words) AppendU32(out, w);
}

std::string Num(uint64_t v) { return std::to_string(v); }

}  // namespace

uint64_t PidEntry::End() const {
  // One past the last texel: full strides for all rows but the last, then only the width. With
  // offset 100, width 16, height 3 and stride 2048 that is 100 + 4096 + 16 = 4212. The 64-bit sum
  // cannot wrap, and a height of 0 skips the subtraction that would underflow.
  return uint64_t(swpOffset) + (height ? uint64_t(height - 1) * stride : 0) + width;
}

std::string PidEntryText(const PidEntry& e) {
  char line[256];
  // The signed casts make a word of all one bits print as -1.
  std::snprintf(line, sizeof line, "%7x %3x %3x %3x %2d %8x %2d %2d %8x %2d %8x %8x %8x", e.swpOffset,
                e.width, e.height, e.stride, int32_t(e.bitsPerPixel), e.word6, int32_t(e.transparency),
                int32_t(e.word8), e.occlusion, int32_t(e.palette), e.word11, e.textureKey, e.mipTag);
  return line;
}

void TextureDirectory::Clear() {
  entries.clear();
  palettes.clear();
  used = 0;
  available = 0;
}

Status ReadPid(const std::string& path, TextureDirectory& out) {
  // Cleared before the read, so a file that cannot be read leaves an empty directory, not the
  // previous one.
  out.Clear();
  std::vector<uint8_t> bytes;
  if (Status s = ReadFileBytes(path, bytes); !s) return s;
  return ParsePid(bytes.data(), bytes.size(), path, out);
}

Status TextureDirectory::Load(const std::string& path) { return ReadPid(path, *this); }

Status ParsePid(const uint8_t* data, size_t size, const std::string& path, TextureDirectory& out) {
  out.Clear();
  ByteCursor in(data, size);
  uint32_t header[8];
  if (!in.has(kPidHeaderSize)) {
    return Refuse(path, "not a PID file: " + Num(size) + " bytes, shorter than its 32-byte header");
  }
  for (uint32_t& word : header) in.u32(word);
  if (header[0] != kPidVersion) {
    return Refuse(path, "not a PID file of version 304 (version " + Num(header[0]) + ")");
  }
  const uint32_t entriesOffset = header[2];
  const uint32_t entryCount = header[3];
  const uint32_t paletteCount = header[5];
  // Each palette record is at least 16 bytes: size, count, id, word.
  if (!in.has(uint64_t(paletteCount) * 16)) {
    return Refuse(path, "palette count " + Num(paletteCount) + " is beyond the end of the file");
  }
  // The check above bounds this allocation by the size of the data.
  std::vector<PidPalette> readPalettes(paletteCount);
  for (uint32_t i = 0; i < paletteCount; ++i) {
    PidPalette& palette = readPalettes[i];
    uint32_t recordSize = 0;
    in.u32(recordSize);
    if (!in.u32(palette.count) || !in.u32(palette.paletteId)) {
      return Refuse(path, "palette " + Num(i) + " is cut short by the end of the file");
    }
    // The extra 4 bytes are the word after the colours. Widening first matters: a count of
    // 0x40000000 times 4 would wrap to 0 in 32 bits and pass.
    if (!in.has(uint64_t(palette.count) * 4 + 4)) {
      return Refuse(path, "palette " + Num(i) + " has " + Num(palette.count) +
                              " colours, beyond the end of the file");
    }
    in.bytes(palette.colours, size_t(palette.count) * 4);
    in.u32(palette.word);
    // Means "no tag seen yet". Tags are not stored with the palette but recovered from the entries
    // below.
    palette.tag = 0xFFFFFFFF;
  }
  // A second cursor, because the header gives the entries their own offset, independent of where
  // the palettes end.
  ByteCursor entryWords(data, size);
  if (!entryWords.seek(entriesOffset) || !entryWords.has(uint64_t(entryCount) * kPidEntrySize)) {
    return Refuse(path, "entry count " + Num(entryCount) + " at offset " + Num(entriesOffset) +
                            " is beyond the end of the file");
  }
  std::vector<PidEntry> readEntries(entryCount);
  for (uint32_t i = 0; i < entryCount; ++i) {
    PidEntry& entry = readEntries[i];
    if (!ReadEntryWords(entryWords, entry))
      return Refuse(path, "entry " + Num(i) + " is cut short by the end of the file");
    // An entry whose palette index is out of range is still kept; it just supplies no tag.
    if (entry.palette != kNoPalette && entry.mipTag != 0 && entry.palette < readPalettes.size()) {
      PidPalette& palette = readPalettes[entry.palette];
      // The first mip entry using the palette decides its tag, the top 12 bits: 0x00300002 gives
      // 0x00300000. The mask clears the low bits, so a stored tag can never equal the marker
      // value.
      if (palette.tag == 0xFFFFFFFF) palette.tag = entry.mipTag & 0xFFF00000;
    }
  }
  // Handed over only after every check has passed, so a refusal leaves `out` empty rather than
  // half filled.
  out.entries = std::move(readEntries);
  out.palettes = std::move(readPalettes);
  out.available = header[6];
  out.used = header[7];
  return Status();
}

Status TextureDirectory::Save(const std::string& path) const { return WriteFileBytes(path, Bytes()); }

std::vector<uint8_t> TextureDirectory::Bytes() const {
  std::vector<uint8_t> out;
  size_t size = kPidHeaderSize + entries.size() * kPidEntrySize;
  for (const PidPalette& p : palettes) size += 16 + p.colours.size();
  out.reserve(size);
  // Space for the header, filled in last because the entries' offset is known only once the
  // palettes are written.
  out.resize(kPidHeaderSize);
  for (const PidPalette& p : palettes) {
    // The 16 covers the size, count, id and trailing word; two colours make a 24-byte record.
    AppendU32(out, 16 + 4 * p.count);
    AppendU32(out, p.count);
    AppendU32(out, p.paletteId);
    // The colours are written as count * 4 bytes whatever the vector holds.
    for (uint32_t i = 0; i < p.count * 4; ++i) out.push_back(i < p.colours.size() ? p.colours[i] : 0);
    AppendU32(out, p.word);
  }
  const uint32_t entriesOffset = uint32_t(out.size());
  for (const PidEntry& e : entries) AppendEntry(out, e);
  const uint32_t header[8] = {kPidVersion, kHeaderWord1, entriesOffset, uint32_t(entries.size()),
                              kPidHeaderSize, uint32_t(palettes.size()), available, used};
  for (int i = 0; i < 8; ++i) StoreU32(out.data() + 4 * i, header[i]);
  return out;
}

// Returns the index of the first palette with the same count and bytes, ignoring id and tag, or
// appends a new one. `colours` must hold count * 4 bytes.
size_t TextureDirectory::FindOrAddPalette(uint32_t count, const uint8_t* colours) {
  const size_t bytes = size_t(count) * 4;
  for (size_t i = 0; i < palettes.size(); ++i) {
    const PidPalette& p = palettes[i];
    if (p.count == count && p.colours.size() == bytes &&
        (bytes == 0 || std::memcmp(p.colours.data(), colours, bytes) == 0))
      return i;
  }
  PidPalette added;
  added.count = count;
  added.colours.assign(colours, colours + bytes);
  added.paletteId = 0;
  added.word = 0;
  added.tag = 0;
  palettes.push_back(std::move(added));
  return palettes.size() - 1;
}

long TextureDirectory::FindImageIndex(uint32_t key) const {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].textureKey == key && entries[i].mipTag == 0) return long(i);
  return -1;
}

// The pointer goes into `entries`, so adding or removing entries can invalidate it.
const PidEntry* TextureDirectory::FindImage(uint32_t key) const {
  long i = FindImageIndex(key);
  return i < 0 ? nullptr : &entries[size_t(i)];
}

// Gives the same answers as FindImageIndex without a scan per key. It holds positions, so it must
// be rebuilt after entries are inserted, removed or reordered.
std::unordered_map<uint32_t, size_t> BuildImageIndex(const TextureDirectory& directory) {
  std::unordered_map<uint32_t, size_t> index;
  index.reserve(directory.entries.size());
  for (size_t i = 0; i < directory.entries.size(); ++i) {
    const PidEntry& e = directory.entries[i];
    if (e.mipTag == 0) index.emplace(e.textureKey, i);  // emplace keeps the first
  }
  return index;
}
