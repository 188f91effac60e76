// The level container shared by GRF and SCN files, as the level readers and
// writers see it:
//
//   header     48 bytes: magic 0x0ACEBABE, file size, section count, name
//              count, name table size, name table offset, 0, 12, 10, 0, 0, 0
//   directory  32 bytes per section: name id, 0, offset, size, 0, 0, kind,
//              section id (directory index | 0x80000000)
//   sections   where the directory points
//   name table (name id, length with the zero, uses, text and zero) per string
//
// A section refers to another by its section id; the low 28 bits are the
// directory index. Every string a GRF refers to is in its name table, with ids
// from 0x00A00000 given in byte-wise order of the strings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ByteCursor.h"
#include "level/Level.h"

constexpr uint32_t kLevelMagic = 0x0ACEBABEu;
constexpr uint32_t kHeaderSectionWord = 0x8000000Fu;  // second word of ".header"
constexpr uint32_t kFirstNameId = 0x00A00000u;
constexpr uint32_t kSectionIdFlag = 0x80000000u;
constexpr uint32_t kSectionIndexMask = 0x0FFFFFFFu;
constexpr size_t kLevelHeaderSize = 48;
constexpr size_t kDirectoryEntrySize = 32;
constexpr size_t kInstanceRecordSize = 44;
constexpr size_t kSceneRecordSize = 0x544;  // the SCN "Header" record

enum SectionKind : uint32_t {
  SectionHeader = 0x1,         // ".header"
  SectionRegion = 0x2,         // ".region": the instance list
  SectionMesh = 0x4,           // named after the mesh
  SectionGeometry = 0x8,       // ".geometry"
  SectionMapping = 0x10,       // ".mapping"
  SectionMaterial = 0x20,      // ".material"
  SectionValueTable = 0x2000,  // ".valuetable"
  SectionSceneHeader = 0x80000000u,  // "Header" of an SCN file
};

struct SectionEntry {
  uint32_t nameId = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t kind = 0;
  uint32_t sectionId = 0;
};

// A GRF in memory (expanded when it was LZ-compressed) with its name table and
// section directory. Every access is checked against the bytes of the file;
// a failed check records what was wrong (core/Refusal.h) under the file's path.
class LevelReader {
 public:
  explicit LevelReader(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<SectionEntry>& directory() const { return directory_; }

  // Closes the file: forgets its bytes, name table and directory.
  void reset();
  // Records "<path>: <problem>" and returns false.
  bool fail(const std::string& problem) const;

  // Header checks and the two tables (steps of ReadLevel).
  bool readHeader(uint32_t& sectionCount, uint32_t& nameCount, uint32_t& nameTableOffset);
  bool readNameTable(uint32_t nameCount, uint32_t nameTableOffset);
  bool readDirectory(uint32_t sectionCount);

  // The string of a name id; "" (and false from findName) when the table lacks it.
  std::string name(uint32_t nameId) const;
  const std::string* findName(uint32_t nameId) const;

  // The directory entry a section id (or index) refers to, when it is in the
  // directory and its bytes lie inside the file; `what` names it in the refusal.
  const SectionEntry* section(uint32_t sectionId, const std::string& what) const;
  // A cursor over exactly the bytes of a checked entry.
  ByteCursor cursor(const SectionEntry& entry) const;
  // The section's bytes as little-endian words; a size that is not a
  // multiple of 4 is refused.
  bool sectionWords(const SectionEntry& entry, std::vector<uint32_t>& words, const std::string& what) const;

 private:
  std::string path_;
  std::vector<uint8_t> bytes_;
  std::unordered_map<uint32_t, std::string> names_;
  std::vector<SectionEntry> directory_;
};

// Reads the mesh whose mesh section is directory entry `index`, with its
// geometry, mapping and materials; nullptr (refused) when the file is damaged.
std::unique_ptr<Mesh> ReadMesh(LevelReader& reader, size_t index);

// The writing side: a container built in memory and stored as a whole.
//
// First the strings are registered and the sections counted; then
// startFile() gives every string its id and lays out the header and directory;
// sections are written with beginSection / endSection; finish() appends the
// name table, fills the directory and the header and stores the file.
class LevelWriter {
 public:
  void reset();
  void registerName(const std::string& text);
  void setSectionCount(uint32_t count) { sectionCount_ = count; }
  uint32_t sectionCount() const { return sectionCount_; }

  // Gives the registered strings their ids (ascending byte-wise order) and
  // writes the name table aside, then the zeroed header and directory.
  void startFile();
  // The id of a registered string (0 when it was not registered).
  uint32_t nameId(const std::string& text) const;

  // Section bookkeeping: begin returns the new section's id.
  uint32_t beginSection(const std::string& name, uint32_t kind);
  void endSection();
  // False when a section count of the first pass did not match what was written.
  bool sectionsComplete() const { return current_ == sectionCount_; }

  size_t tell() const { return out_.size(); }
  std::vector<uint8_t>& out() { return out_; }
  void u8(uint8_t v) { out_.push_back(v); }
  void u32(uint32_t v);
  void f32(float v);
  void vector3(const Vector3& v);
  void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
  void bytes(const void* data, size_t n);
  // Overwrites a word already written.
  void putU32(size_t position, uint32_t v);
  const SectionEntry& entry(size_t index) const { return directory_[index]; }

  // Appends the name table, fills the directory and the header; the complete
  // image is then in out().
  void finishImage();

 private:
  std::unordered_map<std::string, uint32_t> counts_;  // string -> uses
  std::unordered_map<std::string, uint32_t> ids_;     // string -> name id
  std::vector<uint8_t> nameTable_;
  std::vector<uint8_t> out_;
  std::vector<SectionEntry> directory_;
  uint32_t sectionCount_ = 0;
  uint32_t current_ = 0;
};

// Writes a mesh's sections: the mesh section (its sectionId is set), its
// ".geometry" and, when it has materials, ".mapping" and ".material".
void WriteMeshSections(LevelWriter& writer, Mesh& mesh);

class SafeOutputFile;
// Writes a finished image through an open output and puts it in place as a
// whole (a failed write leaves no partial file); false with the reason
// recorded under `path`.
bool StoreLevelImage(SafeOutputFile& file, const std::string& path, const std::vector<uint8_t>& image);
