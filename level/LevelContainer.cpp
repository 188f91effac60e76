/*
 * Reads and writes the container of a level file: a header, a section directory, the sections'
 * bytes and a name table. For reading, open() or openBytes() picks the source, readHeader() yields
 * the counts and offset that readNameTable() and readDirectory() take, and section() then checks
 * an id before cursor() or sectionWords() fetches its bytes through bytesAt(). For writing, names
 * are registered before startFile(), which assigns their ids and reserves the front of the file.
 * Sections follow one at a time between beginSection() and endSection(), and finish() appends the
 * names and goes back to fill the front.
 */
#include "level/internal/LevelContainer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/LzExpand.h"
#include "core/Platform.h"
#include "core/Status.h"

namespace {

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- reading

namespace {

// The most of a plain file read in one go.
constexpr size_t kWindow = size_t(1) << 18;

}  // namespace

// A plain file keeps its descriptor open and is read piece by piece later; a compressed one ends
// up in expanded_ with no descriptor. The other methods tell the two apart by descriptor_ alone.
bool LevelReader::open() {
  reset();
  // The refusals a whole-file read gives, for the same faults.
  if (KindOfPath(path_) == PathKind::kDirectory)
    return fail(std::string("cannot read: ") + std::strerror(EISDIR));
  descriptor_ = OpenDescriptor(path_, false);
  if (descriptor_ < 0) return fail(std::string("cannot open: ") + std::strerror(errno));
  const int64_t size = RegularFileSize(descriptor_);
  if (size < 0) {
    reset();
    return fail("cannot read: not a regular file");
  }
  if (uint64_t(size) > (uint64_t(1) << 32)) {
    reset();
    return fail("file is too large (" + std::to_string(size) + " bytes)");
  }
  fileSize_ = uint64_t(size);
  uint8_t start[kSzddHeaderSize] = {};
  const size_t probe = size_t(std::min<uint64_t>(fileSize_, sizeof start));
  if (probe > 0 && ReadAtOffset(descriptor_, start, probe, 0) != int64_t(probe)) {
    // errno is saved first because closing the descriptor in reset() may change it.
    const int err = errno;
    reset();
    return fail(std::string("cannot read: ") + std::strerror(err ? err : EIO));
  }
  if (!IsSzddData(start, probe)) return true;
  // A compressed file is expanded whole.
  CloseDescriptor(descriptor_);
  descriptor_ = -1;
  if (!ReadExpandedFile(path_, expanded_)) return false;
  fileSize_ = expanded_.size();
  memory_ = expanded_.data();
  return true;
}

// The bytes are not copied, so the caller must keep them alive and unchanged while the reader uses
// them. Null data is taken as an empty file whatever the size.
void LevelReader::openBytes(const uint8_t* data, size_t size) {
  reset();
  memory_ = data;
  fileSize_ = data ? size : 0;
}

// Swapping with an empty vector gives the memory back, which clear() would not. The views in
// otherNames_ point into nameBytes_, so both have to go together.
void LevelReader::reset() {
  if (descriptor_ >= 0) CloseDescriptor(descriptor_);
  descriptor_ = -1;
  fileSize_ = 0;
  std::vector<uint8_t>().swap(expanded_);
  memory_ = nullptr;
  std::vector<uint8_t>().swap(window_);
  windowStart_ = 0;
  windowFilled_ = 0;
  std::vector<uint8_t>().swap(nameBytes_);
  std::vector<NamePlace>().swap(denseNames_);
  otherNames_.clear();
  std::vector<SectionEntry>().swap(directory_);
}

bool LevelReader::fail(const std::string& problem) const { return fail(Refuse(path_, problem)); }

// Returning false lets callers write "return fail(...)". A later failure replaces an earlier one.
bool LevelReader::fail(const Status& failure) const {
  failure_ = failure;
  return false;
}

// One read may deliver fewer bytes than asked, so the loop goes on from where it stopped. A result
// of 0 means the file ended early, for instance because it was shortened after open(); errno says
// nothing then, hence the separate message.
bool LevelReader::readExactly(uint64_t offset, uint8_t* into, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    const int64_t got = ReadAtOffset(descriptor_, into + filled, size - filled, offset + filled);
    if (got <= 0) {
      const int err = got < 0 ? errno : 0;
      return fail(err ? std::string("cannot read: ") + std::strerror(err) : "cannot read the whole file");
    }
    filled += size_t(got);
  }
  return true;
}

// The pointer may lead into window_, so it holds only until the next call that moves the window;
// copy what must last longer. Null means failure and nothing else.
const uint8_t* LevelReader::bytesAt(uint64_t offset, size_t size) {
  // Subtracting, rather than adding offset and size, keeps the test from overflowing.
  if (offset > fileSize_ || size > fileSize_ - offset) {
    fail("internal error: a read beyond the end of the file");
    return nullptr;
  }
  static const uint8_t kNothing = 0;
  if (size == 0) return &kNothing;  // nothing to read, but not a failure
  if (descriptor_ < 0) return memory_ + offset;
  // With a full window starting at 1000, a request for 500 bytes at 2000 gives 1000 + 500 <=
  // 262144 and is served without touching the file.
  if (offset >= windowStart_ && offset - windowStart_ + size <= windowFilled_)
    return window_.data() + (offset - windowStart_);
  // A new window from `offset`: the bytes asked for and what follows them,
  // up to the window's size or the end of the file.
  const size_t want = size_t(std::min<uint64_t>(std::max(size, kWindow), fileSize_ - offset));
  // The old block is released before the new one is allocated, so the two never exist together and
  // no stale bytes are copied.
  if (window_.size() < want) {
    std::vector<uint8_t>().swap(window_);
    window_.resize(want);
  }
  windowStart_ = offset;
  // The window counts as empty until the read succeeds; otherwise a failed read would leave wrong
  // bytes to be served later.
  windowFilled_ = 0;
  if (!readExactly(offset, window_.data(), want)) return nullptr;
  windowFilled_ = want;
  return window_.data();
}

bool LevelReader::readHeader(uint32_t& sectionCount, uint32_t& nameCount, uint32_t& nameTableOffset) {
  // A file shorter than the header is still read as far as it goes, so that a wrong signature is
  // reported before a truncated header.
  const size_t have = size_t(std::min<uint64_t>(fileSize_, kLevelHeaderSize));
  const uint8_t* bytes = bytesAt(0, have);
  if (!bytes) return false;
  ByteCursor in(bytes, have);
  uint32_t magic = 0;
  if (!in.u32(magic)) return fail("not a level file (too short for its signature)");
  if (magic != kLevelMagic) return fail("not a level file (no 0x0ACEBABE signature)");
  if (!in.has(kLevelHeaderSize - 4)) return fail("level header is truncated");
  // The words at 8, 12 and 20; the rest of the header is rewritten, not read.
  return in.skip(4) && in.u32(sectionCount) && in.u32(nameCount) && in.skip(4) && in.u32(nameTableOffset);
}

bool LevelReader::readNameTable(uint32_t nameCount, uint32_t nameTableOffset) {
  if (nameTableOffset > fileSize_)
    return fail("name table offset " + std::to_string(nameTableOffset) + " lies beyond the end of the file");
  // Every entry takes at least its three words.
  const uint64_t tableBytes = fileSize_ - nameTableOffset;
  // The product is taken in 64 bits and checked before denseNames_ is sized, so a false count
  // cannot ask for more entries than the file could hold.
  if (uint64_t(nameCount) * 12 > tableBytes)
    return fail("name table of " + std::to_string(nameCount) + " entries does not fit in the file");
  // The table runs to the end of the file at most; its bytes are kept, the
  // names are places in them.
  if (descriptor_ < 0) {
    nameBytes_.assign(memory_ + nameTableOffset, memory_ + fileSize_);
  } else {
    nameBytes_.resize(size_t(tableBytes));
    if (!readExactly(nameTableOffset, nameBytes_.data(), nameBytes_.size())) return false;
  }
  ByteCursor in(nameBytes_);
  denseNames_.assign(nameCount, NamePlace());
  for (uint32_t i = 0; i < nameCount; ++i) {
    uint32_t id = 0, length = 0, uses = 0;
    if (!(in.u32(id) && in.u32(length) && in.u32(uses)))
      return fail("name table entry " + std::to_string(i) + " runs past the end of the file");
    if (!in.has(length))
      return fail("name table entry " + std::to_string(i) + " (" + std::to_string(length) +
                  " bytes) runs past the end of the file");
    const char* text = reinterpret_cast<const char*>(in.here());
    // The stored length may include a closing zero. The name ends at the first zero, or at the
    // full length if there is none.
    const void* zero = std::memchr(text, 0, length);
    const size_t characters = zero ? size_t(static_cast<const char*>(zero) - text) : length;
    // A later entry with the same id replaces the earlier.
    uint32_t slot = id - kFirstNameId;
    // Ids that run on from kFirstNameId index a plain vector; others go to the map. The first test
    // is needed because the subtraction wraps for smaller ids.
    if (id >= kFirstNameId && slot < nameCount) {
      denseNames_[slot] = NamePlace{uint32_t(in.position()), uint32_t(characters)};
    } else {
      otherNames_[id] = std::string_view(text, characters);
    }
    in.skip(length);
  }
  return true;
}

bool LevelReader::readDirectory(uint32_t sectionCount) {
  const uint64_t bytes = uint64_t(sectionCount) * kDirectoryEntrySize;
  // The size test comes first so that the subtraction after it cannot wrap. Entries are not
  // checked against the file here: section() does that when one is used, so a bad entry that
  // nothing refers to does no harm to loading.
  if (fileSize_ < kLevelHeaderSize || bytes > fileSize_ - kLevelHeaderSize)
    return fail("section directory of " + std::to_string(sectionCount) + " entries runs past the end of the file");
  const uint8_t* at = bytesAt(kLevelHeaderSize, size_t(bytes));
  if (!at) return false;
  ByteCursor in(at, size_t(bytes));
  directory_.resize(sectionCount);
  for (SectionEntry& entry : directory_) {
    uint32_t unused = 0;
    // The results can be ignored because bytesAt() has already delivered all the entries' bytes.
    in.u32(entry.nameId);
    in.u32(unused);
    in.u32(entry.offset);
    in.u32(entry.size);
    in.u32(unused);
    in.u32(unused);
    in.u32(entry.kind);
    in.u32(entry.sectionId);
  }
  return true;
}

std::string LevelReader::name(uint32_t nameId) const {
  std::string_view text;
  return findName(nameId, text) ? std::string(text) : std::string();
}

bool LevelReader::findName(uint32_t nameId, std::string_view& text) const {
  uint32_t slot = nameId - kFirstNameId;
  if (nameId >= kFirstNameId && slot < denseNames_.size()) {
    const NamePlace place = denseNames_[slot];
    // A slot marked kNoName had no entry in the table, which differs from a name that is present
    // but empty.
    if (place.length == kNoName) return false;
    text = std::string_view(reinterpret_cast<const char*>(nameBytes_.data()) + place.offset, place.length);
    return true;
  }
  auto it = otherNames_.find(nameId);
  if (it == otherNames_.end()) return false;
  text = it->second;
  return true;
}

std::string LevelReader::Describe(const char* role, const std::string* mesh) {
  return mesh ? std::string(role) + " mesh '" + *mesh + "'" : std::string(role);
}

// The pointer leads into directory_ and holds until that is read again or reset. The role and mesh
// name serve only the error text.
const SectionEntry* LevelReader::section(uint32_t sectionId, const char* role, const std::string* mesh) const {
  uint32_t index = sectionId & kSectionIndexMask;
  if (index >= directory_.size()) {
    const std::string what = Describe(role, mesh);
    fail(what + " refers to section " + Hex(sectionId) + ", which is not in the directory of " +
         std::to_string(directory_.size()) + " sections");
    return nullptr;
  }
  const SectionEntry& entry = directory_[index];
  // Widened to 64 bits, since two 32-bit values could wrap and pass.
  if (uint64_t(entry.offset) + entry.size > fileSize_) {
    fail(Describe(role, mesh) + ": section " + std::to_string(index) + " (offset " + std::to_string(entry.offset) +
         ", " + std::to_string(entry.size) + " bytes) lies outside the file of " + std::to_string(fileSize_) +
         " bytes");
    return nullptr;
  }
  return &entry;
}

// The cursor has the lifetime of the bytesAt() pointer behind it: reading another section may move
// the window under it. On failure it is left empty.
bool LevelReader::cursor(const SectionEntry& entry, ByteCursor& out) {
  const uint8_t* bytes = bytesAt(entry.offset, entry.size);
  out = ByteCursor(bytes, bytes ? entry.size : 0);
  return bytes != nullptr;
}

// The words are copied out, so unlike a cursor they outlast later reads. A section of 12 bytes
// gives 3 words; one of 10 is refused.
bool LevelReader::sectionWords(const SectionEntry& entry, std::vector<uint32_t>& words, const char* role,
                               const std::string* mesh) {
  if (entry.size % 4 != 0)
    return fail(Describe(role, mesh) + " is " + std::to_string(entry.size) +
                " bytes long, not a whole number of words");
  ByteCursor in(nullptr, 0);
  if (!cursor(entry, in)) return false;
  words.resize(entry.size / 4);
  for (uint32_t& word : words) in.u32(word);
  return true;
}

// ---------------------------------------------------------------- writing

namespace {

// Bytes from..from+7 of the string (zero past its end) as a big-endian number.
uint64_t BigEndianPrefix(const std::string& text, size_t from) {
  uint8_t bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  if (from < text.size()) std::memcpy(bytes, text.data() + from, std::min<size_t>(8, text.size() - from));
  uint64_t key = 0;
  for (uint8_t byte : bytes) key = (key << 8) | byte;
  return key;
}

}  // namespace

// Only the string's address is kept, so the string must stay in place and unchanged until
// finish(). The result is the registration's index before sorting, which ids_ is indexed by later.
LevelWriter::NameRef LevelWriter::registerName(const std::string& text) {
  const NameRef ref = NameRef(names_.size());
  names_.push_back({BigEndianPrefix(text, 0), BigEndianPrefix(text, 8), &text, ref, uint32_t(text.size())});
  return ref;
}

// The section count must be final by now, since it fixes how much room is reserved at the front.
void LevelWriter::startFile(std::FILE* file) {
  // The registrations in byte-wise order of their strings; equal strings end
  // up side by side and share one entry and id. The keys order as the
  // strings do, except that keys alone cannot tell a string from one with
  // zero bytes added: the shorter comes first when the keys hold both whole,
  // otherwise the strings decide (std::string compares its characters as
  // unsigned bytes).
  auto less = [](const Registration& a, const Registration& b) {
    if (a.key0 != b.key0) return a.key0 < b.key0;
    if (a.key1 != b.key1) return a.key1 < b.key1;
    if (a.length <= 16 && b.length <= 16) return a.length < b.length;
    return a.text != b.text && *a.text < *b.text;
  };
  auto same = [](const Registration& a, const Registration& b) {
    if (a.key0 != b.key0 || a.key1 != b.key1 || a.length != b.length) return false;
    return a.length <= 16 || a.text == b.text || *a.text == *b.text;
  };
  std::sort(names_.begin(), names_.end(), less);
  // Each distinct string keeps its first registration, moved to the front;
  // the name table is written from them at the end.
  ids_.assign(names_.size(), 0);
  tableUses_.clear();
  nameTableSize_ = 0;
  uint32_t id = kFirstNameId;
  size_t distinct = 0;
  // Registering "b", "a", "b" as refs 0, 1, 2 gives "a" the first id and both "b" the next, with
  // uses 1 and 2 and a table size of 14 + 14 = 28. Moving a name forward overwrites only entries
  // already handled, as distinct never passes i.
  for (size_t i = 0; i < names_.size();) {
    size_t j = i;
    while (j < names_.size() && same(names_[j], names_[i])) ids_[names_[j++].ref] = id;
    tableUses_.push_back(uint32_t(j - i));
    nameTableSize_ += 12 + uint64_t(names_[i].length) + 1;
    names_[distinct++] = names_[i];
    ++id;
    i = j;
  }
  names_.resize(distinct);
  file_ = file;
  buffer_.assign(kChunk, 0);
  used_ = 0;
  flushed_ = 0;
  writeFailed_ = false;
  writeError_ = 0;
  end_ = 0;
  directory_.assign(sectionCount_, SectionEntry());
  current_ = 0;
  // Placeholder for the header and directory, whose contents are known only in finish().
  zeros(kLevelHeaderSize + kDirectoryEntrySize * size_t(sectionCount_));
}

void LevelWriter::zeros(size_t n) {
  while (n > 0) {
    const size_t part = std::min(n, kChunk);
    std::memset(grow(part), 0, part);
    n -= part;
  }
}

// The id carries the directory index, which the reader gets back by masking. current_ moves on
// only in endSection(), so sections cannot be nested.
uint32_t LevelWriter::beginSection(NameRef name, uint32_t kind) {
  uint32_t id = current_ | kSectionIdFlag;
  if (current_ >= directory_.size()) directory_.resize(current_ + 1);
  SectionEntry& entry = directory_[current_];
  entry.nameId = nameId(name);
  entry.offset = uint32_t(tell());
  entry.kind = kind;
  entry.sectionId = id;
  return id;
}

void LevelWriter::endSection() {
  SectionEntry& entry = directory_[current_];
  entry.size = uint32_t(tell() - entry.offset);
  ++current_;
}

// A failed write is only noted, and the position advances regardless; finish() reports it.
void LevelWriter::flush() {
  if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) NoteWriteFailure();
  flushed_ += used_;
  used_ = 0;
}

// Flushing first leaves nothing in the buffer to preserve, and a request larger than the buffer
// enlarges it.
void LevelWriter::makeRoom(size_t n) {
  flush();
  if (buffer_.size() < n) buffer_.resize(n);
}

// The buffered bytes belong at the old position, so they must go out before the file moves.
void LevelWriter::seek(uint64_t position) {
  flush();
  if (std::fseek(file_, long(position), SEEK_SET) != 0) NoteWriteFailure();
  flushed_ = position;
}

void LevelWriter::rewindTo(uint64_t position) {
  flush();
  // Taken after the flush, when flushed_ covers everything written, and before seek() overwrites
  // it.
  end_ = flushed_;
  seek(position);
}

void LevelWriter::resume() { seek(end_); }

bool LevelWriter::finish(std::string& problem) {
  // A section left open or a wrong count would make the directory differ in size from the room
  // reserved for it.
  if (current_ != sectionCount_ || directory_.size() != sectionCount_) {
    problem = "internal error: the sections written do not match the sections counted";
    return false;
  }
  uint64_t nameTableOffset = tell();
  for (size_t i = 0; i < names_.size(); ++i) {
    const Registration& name = names_[i];
    uint8_t* p = grow(12 + size_t(name.length) + 1);
    StoreU32(p, kFirstNameId + uint32_t(i));
    // The length includes the closing zero: "door" is stored as 5 and its entry takes 17 bytes.
    StoreU32(p + 4, name.length + 1);
    StoreU32(p + 8, tableUses_[i]);
    if (name.length <= 16) {
      // The keys hold the whole string.
      for (uint32_t k = 0; k < name.length; ++k)
        p[12 + k] = uint8_t((k < 8 ? name.key0 : name.key1) >> (56 - 8 * (k % 8)));
    } else {
      std::memcpy(p + 12, name.text->data(), name.length);
    }
    p[12 + name.length] = 0;
  }
  uint64_t fileSize = tell();
  // Offsets and sizes were cut to 32 bits along the way. None can exceed the file's size, so this
  // one test covers them all.
  if (fileSize > 0xFFFFFFFFu) {
    problem = "level is too large for the file format (over 4 GB)";
    return false;
  }
  flush();

  // Starts as zeros, so header and directory words not stored below are written as 0.
  std::vector<uint8_t> head(kLevelHeaderSize + kDirectoryEntrySize * directory_.size(), 0);
  uint8_t* h = head.data();
  StoreU32(h + 0, kLevelMagic);
  StoreU32(h + 4, uint32_t(fileSize));
  StoreU32(h + 8, sectionCount_);
  StoreU32(h + 12, uint32_t(names_.size()));
  StoreU32(h + 16, uint32_t(nameTableSize_));
  StoreU32(h + 20, uint32_t(nameTableOffset));
  StoreU32(h + 28, 12);
  StoreU32(h + 32, 10);
  for (size_t i = 0; i < directory_.size(); ++i) {
    uint8_t* p = h + kLevelHeaderSize + kDirectoryEntrySize * i;
    const SectionEntry& entry = directory_[i];
    StoreU32(p + 0, entry.nameId);
    StoreU32(p + 8, entry.offset);
    StoreU32(p + 12, entry.size);
    StoreU32(p + 24, entry.kind);
    StoreU32(p + 28, entry.sectionId);
  }
  rewindTo(0);
  bytes(head.data(), head.size());
  // Puts the file position back at the end of the level, then the flush below brings out errors
  // that stdio had still to meet. The file is left open.
  resume();
  if (!writeFailed_ && std::fflush(file_) != 0) NoteWriteFailure();
  if (writeFailed_) {
    problem = std::string("write failed: ") + std::strerror(writeError_ ? writeError_ : EIO);
    return false;
  }
  return true;
}
