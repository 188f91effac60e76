#include "level/LevelContainer.h"

#include <algorithm>
#include <cstdio>

#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Refusal.h"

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
  names_.clear();
  directory_.clear();
}

bool LevelReader::fail(const std::string& problem) const { return Refuse(path_, problem); }

bool LevelReader::readHeader(uint32_t& sectionCount, uint32_t& nameCount, uint32_t& nameTableOffset) {
  if (bytes_.size() < 4) return fail("not a level file (too short for its signature)");
  if (LoadU32(bytes_.data()) != kLevelMagic) return fail("not a level file (no 0x0ACEBABE signature)");
  if (bytes_.size() < kLevelHeaderSize) return fail("level header is truncated");
  sectionCount = LoadU32(bytes_.data() + 8);
  nameCount = LoadU32(bytes_.data() + 12);
  nameTableOffset = LoadU32(bytes_.data() + 20);
  return true;
}

bool LevelReader::readNameTable(uint32_t nameCount, uint32_t nameTableOffset) {
  ByteCursor in(bytes_);
  if (!in.seek(nameTableOffset))
    return fail("name table offset " + std::to_string(nameTableOffset) + " lies beyond the end of the file");
  // Every entry takes at least its three words.
  if (!in.has(uint64_t(nameCount) * 12))
    return fail("name table of " + std::to_string(nameCount) + " entries does not fit in the file");
  names_.reserve(nameCount);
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
    names_[id].assign(text, characters);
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
  const std::string* found = findName(nameId);
  return found ? *found : std::string();
}

const std::string* LevelReader::findName(uint32_t nameId) const {
  auto it = names_.find(nameId);
  return it == names_.end() ? nullptr : &it->second;
}

const SectionEntry* LevelReader::section(uint32_t sectionId, const std::string& what) const {
  uint32_t index = sectionId & kSectionIndexMask;
  if (index >= directory_.size()) {
    fail(what + " refers to section " + Hex(sectionId) + ", which is not in the directory of " +
         std::to_string(directory_.size()) + " sections");
    return nullptr;
  }
  const SectionEntry& entry = directory_[index];
  if (uint64_t(entry.offset) + entry.size > bytes_.size()) {
    fail(what + ": section " + std::to_string(index) + " (offset " + std::to_string(entry.offset) + ", " +
         std::to_string(entry.size) + " bytes) lies outside the file of " + std::to_string(bytes_.size()) +
         " bytes");
    return nullptr;
  }
  return &entry;
}

ByteCursor LevelReader::cursor(const SectionEntry& entry) const {
  return ByteCursor(bytes_.data() + entry.offset, entry.size);
}

bool LevelReader::sectionWords(const SectionEntry& entry, std::vector<uint32_t>& words,
                               const std::string& what) const {
  if (entry.size % 4 != 0)
    return fail(what + " is " + std::to_string(entry.size) + " bytes long, not a whole number of words");
  const uint8_t* p = bytes_.data() + entry.offset;
  words.resize(entry.size / 4);
  for (size_t i = 0; i < words.size(); ++i) words[i] = LoadU32(p + 4 * i);
  return true;
}

// ---------------------------------------------------------------- writing

void LevelWriter::reset() {
  counts_.clear();
  ids_.clear();
  nameTable_.clear();
  std::vector<uint8_t>().swap(out_);
  directory_.clear();
  sectionCount_ = 0;
  current_ = 0;
}

void LevelWriter::registerName(const std::string& text) { ++counts_[text]; }

void LevelWriter::startFile() {
  std::vector<const std::string*> sorted;
  sorted.reserve(counts_.size());
  for (const auto& entry : counts_) sorted.push_back(&entry.first);
  // std::string compares its characters as unsigned bytes: byte-wise order.
  std::sort(sorted.begin(), sorted.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  ids_.reserve(sorted.size());
  uint32_t id = kFirstNameId;
  for (const std::string* text : sorted) {
    AppendU32(nameTable_, id);
    AppendU32(nameTable_, uint32_t(text->size() + 1));
    AppendU32(nameTable_, counts_[*text]);
    AppendBytes(nameTable_, text->data(), text->size());
    nameTable_.push_back(0);
    ids_.emplace(*text, id);
    ++id;
  }
  out_.assign(kLevelHeaderSize + kDirectoryEntrySize * size_t(sectionCount_), 0);
  directory_.assign(sectionCount_, SectionEntry());
  current_ = 0;
}

uint32_t LevelWriter::nameId(const std::string& text) const {
  auto it = ids_.find(text);
  return it == ids_.end() ? 0 : it->second;
}

uint32_t LevelWriter::beginSection(const std::string& name, uint32_t kind) {
  uint32_t id = current_ | kSectionIdFlag;
  if (current_ >= directory_.size()) directory_.resize(current_ + 1);
  SectionEntry& entry = directory_[current_];
  entry.nameId = nameId(name);
  entry.offset = uint32_t(out_.size());
  entry.kind = kind;
  entry.sectionId = id;
  return id;
}

void LevelWriter::endSection() {
  SectionEntry& entry = directory_[current_];
  entry.size = uint32_t(out_.size() - entry.offset);
  ++current_;
}

void LevelWriter::u32(uint32_t v) { AppendU32(out_, v); }
void LevelWriter::f32(float v) { AppendF32(out_, v); }

void LevelWriter::vector3(const Vector3& v) {
  AppendF32(out_, v.x);
  AppendF32(out_, v.y);
  AppendF32(out_, v.z);
}

void LevelWriter::bytes(const void* data, size_t n) { AppendBytes(out_, data, n); }

void LevelWriter::putU32(size_t position, uint32_t v) { StoreU32(out_.data() + position, v); }

void LevelWriter::finishImage() {
  uint32_t nameTableOffset = uint32_t(out_.size());
  out_.insert(out_.end(), nameTable_.begin(), nameTable_.end());
  for (size_t i = 0; i < directory_.size() && i < sectionCount_; ++i) {
    uint8_t* p = out_.data() + kLevelHeaderSize + kDirectoryEntrySize * i;
    const SectionEntry& entry = directory_[i];
    StoreU32(p + 0, entry.nameId);
    StoreU32(p + 4, 0);
    StoreU32(p + 8, entry.offset);
    StoreU32(p + 12, entry.size);
    StoreU32(p + 16, 0);
    StoreU32(p + 20, 0);
    StoreU32(p + 24, entry.kind);
    StoreU32(p + 28, entry.sectionId);
  }
  uint8_t* h = out_.data();
  StoreU32(h + 0, kLevelMagic);
  StoreU32(h + 4, uint32_t(out_.size()));
  StoreU32(h + 8, sectionCount_);
  StoreU32(h + 12, uint32_t(ids_.size()));
  StoreU32(h + 16, uint32_t(nameTable_.size()));
  StoreU32(h + 20, nameTableOffset);
  StoreU32(h + 24, 0);
  StoreU32(h + 28, 12);
  StoreU32(h + 32, 10);
  StoreU32(h + 36, 0);
  StoreU32(h + 40, 0);
  StoreU32(h + 44, 0);
}

bool StoreLevelImage(SafeOutputFile& file, const std::string& path, const std::vector<uint8_t>& image) {
  if (!image.empty() && std::fwrite(image.data(), 1, image.size(), file.file()) != image.size()) {
    file.abandon();
    return Refuse(path, "write failed");
  }
  return file.commit();
}
