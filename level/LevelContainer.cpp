#include "level/LevelContainer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/Endian.h"
#include "core/Status.h"

namespace {

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- reading

void LevelReader::reset() {
  std::vector<uint8_t>().swap(bytes_);
  denseNames_.clear();
  denseFilled_.clear();
  otherNames_.clear();
  directory_.clear();
}

bool LevelReader::fail(const std::string& problem) const { return fail(Refuse(path_, problem)); }

bool LevelReader::fail(const Status& failure) const {
  failure_ = failure;
  return false;
}

bool LevelReader::readHeader(uint32_t& sectionCount, uint32_t& nameCount, uint32_t& nameTableOffset) {
  ByteCursor in(bytes_);
  uint32_t magic = 0;
  if (!in.u32(magic)) return fail("not a level file (too short for its signature)");
  if (magic != kLevelMagic) return fail("not a level file (no 0x0ACEBABE signature)");
  if (!in.has(kLevelHeaderSize - 4)) return fail("level header is truncated");
  // The words at 8, 12 and 20; the rest of the header is rewritten, not read.
  return in.skip(4) && in.u32(sectionCount) && in.u32(nameCount) && in.skip(4) && in.u32(nameTableOffset);
}

bool LevelReader::readNameTable(uint32_t nameCount, uint32_t nameTableOffset) {
  ByteCursor in(bytes_);
  if (!in.seek(nameTableOffset))
    return fail("name table offset " + std::to_string(nameTableOffset) + " lies beyond the end of the file");
  // Every entry takes at least its three words.
  if (!in.has(uint64_t(nameCount) * 12))
    return fail("name table of " + std::to_string(nameCount) + " entries does not fit in the file");
  denseNames_.assign(nameCount, std::string_view());
  denseFilled_.assign(nameCount, false);
  for (uint32_t i = 0; i < nameCount; ++i) {
    uint32_t id = 0, length = 0, uses = 0;
    if (!(in.u32(id) && in.u32(length) && in.u32(uses)))
      return fail("name table entry " + std::to_string(i) + " runs past the end of the file");
    if (!in.has(length))
      return fail("name table entry " + std::to_string(i) + " (" + std::to_string(length) +
                  " bytes) runs past the end of the file");
    const char* text = reinterpret_cast<const char*>(in.here());
    size_t characters = 0;
    while (characters < length && text[characters] != '\0') ++characters;
    // A later entry with the same id replaces the earlier.
    uint32_t slot = id - kFirstNameId;
    if (id >= kFirstNameId && slot < nameCount) {
      denseNames_[slot] = std::string_view(text, characters);
      denseFilled_[slot] = true;
    } else {
      otherNames_[id] = std::string_view(text, characters);
    }
    in.skip(length);
  }
  return true;
}

bool LevelReader::readDirectory(uint32_t sectionCount) {
  ByteCursor in(bytes_);
  in.seek(kLevelHeaderSize);
  if (!in.has(uint64_t(sectionCount) * kDirectoryEntrySize))
    return fail("section directory of " + std::to_string(sectionCount) + " entries runs past the end of the file");
  directory_.resize(sectionCount);
  for (SectionEntry& entry : directory_) {
    uint32_t unused = 0;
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
    if (!denseFilled_[slot]) return false;
    text = denseNames_[slot];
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

const SectionEntry* LevelReader::section(uint32_t sectionId, const char* role, const std::string* mesh) const {
  uint32_t index = sectionId & kSectionIndexMask;
  if (index >= directory_.size()) {
    const std::string what = Describe(role, mesh);
    fail(what + " refers to section " + Hex(sectionId) + ", which is not in the directory of " +
         std::to_string(directory_.size()) + " sections");
    return nullptr;
  }
  const SectionEntry& entry = directory_[index];
  if (uint64_t(entry.offset) + entry.size > bytes_.size()) {
    fail(Describe(role, mesh) + ": section " + std::to_string(index) + " (offset " + std::to_string(entry.offset) +
         ", " + std::to_string(entry.size) + " bytes) lies outside the file of " + std::to_string(bytes_.size()) +
         " bytes");
    return nullptr;
  }
  return &entry;
}

ByteCursor LevelReader::cursor(const SectionEntry& entry) const {
  return ByteCursor(bytes_.data() + entry.offset, entry.size);
}

bool LevelReader::sectionWords(const SectionEntry& entry, std::vector<uint32_t>& words, const char* role,
                               const std::string* mesh) const {
  if (entry.size % 4 != 0)
    return fail(Describe(role, mesh) + " is " + std::to_string(entry.size) +
                " bytes long, not a whole number of words");
  ByteCursor in = cursor(entry);
  words.resize(entry.size / 4);
  for (uint32_t& word : words) in.u32(word);
  return true;
}

// ---------------------------------------------------------------- writing

LevelWriter::NameRef LevelWriter::registerName(const std::string& text) {
  refs_.push_back(&text);
  return NameRef(refs_.size() - 1);
}

namespace {

// A registration in the sort: the string's first 16 bytes as two big-endian
// numbers (zero-padded), so that most comparisons need not visit the string.
struct SortedName {
  uint64_t key0, key1;
  const std::string* text;
  LevelWriter::NameRef ref;
};

uint64_t BigEndianPrefix(const std::string& text, size_t from) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) {
    uint8_t byte = from + i < text.size() ? uint8_t(text[from + i]) : 0;
    key = (key << 8) | byte;
  }
  return key;
}

}  // namespace

void LevelWriter::startFile(std::FILE* file) {
  // The registrations in byte-wise order of their strings; equal strings end
  // up side by side and share one entry and id. The keys order as the
  // strings do, except that keys alone cannot tell a string from one with
  // zero bytes added: ties go to the strings themselves (std::string compares
  // its characters as unsigned bytes).
  std::vector<SortedName> sorted(refs_.size());
  for (size_t i = 0; i < refs_.size(); ++i)
    sorted[i] = {BigEndianPrefix(*refs_[i], 0), BigEndianPrefix(*refs_[i], 8), refs_[i], NameRef(i)};
  auto less = [](const SortedName& a, const SortedName& b) {
    if (a.key0 != b.key0) return a.key0 < b.key0;
    if (a.key1 != b.key1) return a.key1 < b.key1;
    return a.text != b.text && *a.text < *b.text;
  };
  auto same = [](const SortedName& a, const SortedName& b) {
    return a.key0 == b.key0 && a.key1 == b.key1 && (a.text == b.text || *a.text == *b.text);
  };
  std::sort(sorted.begin(), sorted.end(), less);
  ids_.assign(refs_.size(), 0);
  nameTable_.clear();
  distinctNames_ = 0;
  uint32_t id = kFirstNameId;
  for (size_t i = 0; i < sorted.size();) {
    const std::string& text = *sorted[i].text;
    size_t j = i;
    while (j < sorted.size() && same(sorted[j], sorted[i])) ids_[sorted[j++].ref] = id;
    size_t at = nameTable_.size();
    nameTable_.resize(at + 12 + text.size() + 1);
    uint8_t* p = nameTable_.data() + at;
    StoreU32(p, id);
    StoreU32(p + 4, uint32_t(text.size() + 1));
    StoreU32(p + 8, uint32_t(j - i));
    if (!text.empty()) std::memcpy(p + 12, text.data(), text.size());
    p[12 + text.size()] = 0;
    ++id;
    ++distinctNames_;
    i = j;
  }
  file_ = file;
  buffer_.clear();
  buffer_.reserve(kChunk);
  flushed_ = 0;
  writeFailed_ = false;
  writeError_ = 0;
  end_ = 0;
  directory_.assign(sectionCount_, SectionEntry());
  current_ = 0;
  zeros(kLevelHeaderSize + kDirectoryEntrySize * size_t(sectionCount_));
}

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

void LevelWriter::flush() {
  if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) NoteWriteFailure();
  flushed_ += buffer_.size();
  buffer_.clear();
}

void LevelWriter::seek(uint64_t position) {
  flush();
  if (std::fseek(file_, long(position), SEEK_SET) != 0) NoteWriteFailure();
  flushed_ = position;
}

void LevelWriter::rewindTo(uint64_t position) {
  flush();
  end_ = flushed_;
  seek(position);
}

void LevelWriter::resume() { seek(end_); }

bool LevelWriter::finish(std::string& problem) {
  if (current_ != sectionCount_ || directory_.size() != sectionCount_) {
    problem = "internal error: the sections written do not match the sections counted";
    return false;
  }
  uint64_t nameTableOffset = tell();
  bytes(nameTable_.data(), nameTable_.size());
  uint64_t fileSize = tell();
  if (fileSize > 0xFFFFFFFFu) {
    problem = "level is too large for the file format (over 4 GB)";
    return false;
  }
  flush();

  std::vector<uint8_t> head(kLevelHeaderSize + kDirectoryEntrySize * directory_.size(), 0);
  uint8_t* h = head.data();
  StoreU32(h + 0, kLevelMagic);
  StoreU32(h + 4, uint32_t(fileSize));
  StoreU32(h + 8, sectionCount_);
  StoreU32(h + 12, distinctNames_);
  StoreU32(h + 16, uint32_t(nameTable_.size()));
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
  resume();
  if (!writeFailed_ && std::fflush(file_) != 0) NoteWriteFailure();
  if (writeFailed_) {
    problem = std::string("write failed: ") + std::strerror(writeError_ ? writeError_ : EIO);
    return false;
  }
  return true;
}
