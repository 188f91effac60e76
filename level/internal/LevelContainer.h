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
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ByteCursor.h"
#include "core/Endian.h"
#include "core/Status.h"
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
  SectionHeader = 0x1,               // ".header"
  SectionRegion = 0x2,               // ".region": the instance list
  SectionMesh = 0x4,                 // named after the mesh
  SectionGeometry = 0x8,             // ".geometry"
  SectionMapping = 0x10,             // ".mapping"
  SectionMaterial = 0x20,            // ".material"
  SectionValueTable = 0x2000,        // ".valuetable"
  SectionSceneHeader = 0x80000000u,  // "Header" of an SCN file
};

struct SectionEntry {
  uint32_t nameId = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t kind = 0;
  uint32_t sectionId = 0;
};

// A GRF being read, with its name table and section directory, from one of
// two sources: a file (open()) or bytes in memory (openBytes()). A plain file
// is read a window at a time (only the name table and the directory are
// held whole); an LZ-compressed one is expanded into memory first and then
// read like bytes in memory. Every access is checked against the bytes of the
// file; a failed check records what was wrong under the file's name, as the
// reader's failure().
class LevelReader {
 public:
  // `path` is the file open() reads, and the name refusals give it.
  explicit LevelReader(std::string path) : path_(std::move(path)) {}
  LevelReader(const LevelReader&) = delete;
  LevelReader& operator=(const LevelReader&) = delete;
  ~LevelReader() { reset(); }

  const std::string& path() const { return path_; }
  // The size of the file (expanded, when it was compressed).
  uint64_t fileSize() const { return fileSize_; }
  const std::vector<SectionEntry>& directory() const { return directory_; }

  // Opens the file (expanding it when it is compressed); false, refused,
  // when it cannot be read.
  bool open();
  // Reads `size` bytes at `data` (not copied: they must outlive the reader
  // or the next reset()) instead of a file.
  void openBytes(const uint8_t* data, size_t size);
  // Closes the file: forgets its bytes, name table and directory.
  void reset();
  // Records "<path>: <problem>" as the failure and returns false.
  bool fail(const std::string& problem) const;
  // Records `failure` (of a step that names the file itself) and returns false.
  bool fail(const Status& failure) const;
  // The failure recorded last; ok when none was.
  const Status& failure() const { return failure_; }

  // Header checks and the two tables (steps of ReadLevel).
  [[nodiscard]] bool readHeader(uint32_t& sectionCount, uint32_t& nameCount, uint32_t& nameTableOffset);
  [[nodiscard]] bool readNameTable(uint32_t nameCount, uint32_t nameTableOffset);
  [[nodiscard]] bool readDirectory(uint32_t sectionCount);

  // The string of a name id; "" (and false from findName) when the table
  // lacks it. The text lies in the reader's copy of the name table, valid
  // until reset().
  std::string name(uint32_t nameId) const;
  [[nodiscard]] bool findName(uint32_t nameId, std::string_view& text) const;

  // The directory entry a section id (or index) refers to, when it is in the
  // directory and its bytes lie inside the file; the refusal names it by
  // `role` (and the mesh when one is given).
  const SectionEntry* section(uint32_t sectionId, const char* role, const std::string* mesh = nullptr) const;
  // A cursor over exactly the bytes of a checked entry; false (refused)
  // when they cannot be read. The bytes stay valid until the next cursor(),
  // bytesAt() or sectionWords().
  bool cursor(const SectionEntry& entry, ByteCursor& out);
  // The file's bytes [offset, offset + size), which must lie inside the
  // file; nullptr (refused) when they cannot be read. Valid as for cursor().
  const uint8_t* bytesAt(uint64_t offset, size_t size);
  // The section's bytes as little-endian words; a size that is not a
  // multiple of 4 is refused.
  [[nodiscard]] bool sectionWords(const SectionEntry& entry, std::vector<uint32_t>& words, const char* role,
                    const std::string* mesh = nullptr);
  // "<role>" or "<role> mesh '<name>'", for refusals.
  static std::string Describe(const char* role, const std::string* mesh);

 private:
  // Reads exactly `size` bytes of the plain file; false (refused) when it
  // cannot.
  bool readExactly(uint64_t offset, uint8_t* into, size_t size);

  std::string path_;
  int descriptor_ = -1;            // the plain file, read a window at a time
  uint64_t fileSize_ = 0;
  std::vector<uint8_t> expanded_;  // a compressed file, expanded whole
  const uint8_t* memory_ = nullptr;  // the bytes read when there is no descriptor
  std::vector<uint8_t> window_;    // bytes of the plain file from windowStart_
  uint64_t windowStart_ = 0;
  size_t windowFilled_ = 0;
  // The name table's bytes (to the end of the file) and the names by id: the
  // ids of a well-formed table run from 0x00A00000 up and are kept in a plain
  // array of places in those bytes; any others in a map.
  std::vector<uint8_t> nameBytes_;
  struct NamePlace {
    uint32_t offset = 0;
    uint32_t length = kNoName;
  };
  static constexpr uint32_t kNoName = 0xFFFFFFFFu;
  std::vector<NamePlace> denseNames_;
  std::unordered_map<uint32_t, std::string_view> otherNames_;
  std::vector<SectionEntry> directory_;
  mutable Status failure_;
};

// Reads the mesh whose mesh section is directory entry `index`, with its
// geometry, mapping and materials; nullptr (refused) when the file is damaged.
std::unique_ptr<Mesh> ReadMesh(LevelReader& reader, size_t index);

// The writing side: a container written to an output file front to back
// through a small buffer, the few parts known only at the end (the instance
// list, the directory, the header) put in place last.
//
// First the strings are registered and the sections counted; then
// startFile() gives every string its id and writes room for the header and
// directory; sections are written with beginSection / endSection; finish()
// appends the name table and fills in the directory and the header.
class LevelWriter {
 public:
  // A registration of a string; the string must stay alive and unchanged
  // until the file is written (the level's own strings do).
  using NameRef = uint32_t;

  void reserveNames(size_t count) { names_.reserve(count); }
  NameRef registerName(const std::string& text);
  void setSectionCount(uint32_t count) { sectionCount_ = count; }
  uint32_t sectionCount() const { return sectionCount_; }

  // Gives the registered strings their ids (ascending byte-wise order), then
  // writes the zeroed header and directory
  // to `file` (open for writing and reading, empty).
  void startFile(std::FILE* file);
  // The name id of a registered string, once startFile() has given them.
  uint32_t nameId(NameRef ref) const { return ids_[ref]; }

  // Section bookkeeping: begin returns the new section's id.
  uint32_t beginSection(NameRef name, uint32_t kind);
  void endSection();

  // Position in the file of the next byte written.
  uint64_t tell() const { return flushed_ + used_; }
  // Room for n more bytes at the end; returns where they start.
  uint8_t* grow(size_t n) {
    if (n > buffer_.size() - used_) makeRoom(n);
    uint8_t* at = buffer_.data() + used_;
    used_ += n;
    return at;
  }
  void u8(uint8_t v) { *grow(1) = v; }
  void u16(uint16_t v) { StoreU16(grow(2), v); }
  void u32(uint32_t v) { StoreU32(grow(4), v); }
  void f32(float v) { StoreU32(grow(4), FloatBits(v)); }
  void vector3(const Vector3& v) {
    uint8_t* p = grow(12);
    StoreU32(p, FloatBits(v.x));
    StoreU32(p + 4, FloatBits(v.y));
    StoreU32(p + 8, FloatBits(v.z));
  }
  void words(const std::vector<uint32_t>& values) {
    uint8_t* p = grow(4 * values.size());
    for (uint32_t v : values) {
      StoreU32(p, v);
      p += 4;
    }
  }
  void zeros(size_t n);
  void bytes(const void* data, size_t n) {
    if (n) std::memcpy(grow(n), data, n);
  }
  // Writes over earlier bytes: what is written next goes to `position`
  // until resume() goes back to the end. No section begins or ends meanwhile.
  void rewindTo(uint64_t position);
  void resume();

  // Appends the name table, fills in the directory and the header. False
  // when the sections written do not match those counted, the file would
  // pass 4 GB (its offsets are 32-bit) or a write failed; `problem` says which.
  [[nodiscard]] bool finish(std::string& problem);

 private:
  static constexpr size_t kChunk = 1 << 16;
  void flush();

  // A registration: the string's first 16 bytes as two big-endian numbers
  // (zero-padded), so that most comparisons need not visit the string, and
  // its length, taken when it is registered. By NameRef until startFile();
  // then each distinct string once, in id order.
  struct Registration {
    uint64_t key0, key1;
    const std::string* text;
    NameRef ref;
    uint32_t length;
  };
  std::vector<Registration> names_;
  std::vector<uint32_t> ids_;             // by NameRef
  // How many registrations share each entry of the name table.
  std::vector<uint32_t> tableUses_;
  uint64_t nameTableSize_ = 0;
  std::FILE* file_ = nullptr;
  // Flushes what is buffered and makes the buffer hold at least n bytes.
  void makeRoom(size_t n);
  std::vector<uint8_t> buffer_;  // its size is its capacity; used_ bytes hold data
  size_t used_ = 0;
  uint64_t flushed_ = 0;
  bool writeFailed_ = false;
  int writeError_ = 0;  // errno of the first failed write
  void NoteWriteFailure() {
    if (!writeFailed_) writeError_ = errno;
    writeFailed_ = true;
  }
  uint64_t end_ = 0;  // the end of the file while writing over earlier bytes
  void seek(uint64_t position);
  std::vector<SectionEntry> directory_;
  uint32_t sectionCount_ = 0;
  uint32_t current_ = 0;
};

// The strings of one mesh's sections, registered in the writer's first pass:
// the section names, the mesh name, and texture, map2 and bump-map names of
// each material in turn (three references from firstMaterial on).
struct MeshNames {
  LevelWriter::NameRef name = 0, geometry = 0, mapping = 0, material = 0, firstMaterial = 0;
};

// Registers the strings of a mesh's sections; adds the number of its
// sections (2, or 4 with materials) to `sectionCount`.
MeshNames RegisterMeshNames(LevelWriter& writer, const Mesh& mesh, uint32_t& sectionCount);

// Writes a mesh's sections: the mesh section (its sectionId is set), its
// ".geometry" and, when it has materials, ".mapping" and ".material".
void WriteMeshSections(LevelWriter& writer, Mesh& mesh, const MeshNames& names);

// Writes the ".valuetable" section for `groups` through the writer, as
// WriteValueTable (LevelFile.h) appends it to a vector.
void WriteValueTable(const std::vector<Value*>& groups, LevelWriter& writer);
