// Reading, writing, finding and releasing sound banks.
#include <cerrno>
#include <cstring>

#include "core/ByteCursor.h"
#include "core/Endian.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "sound/SoundBank.h"
#include "sound/internal/SoundBankIo.h"

using namespace soundbankio;

// Move assignment releases the target first, so the members must already hold their defaults here:
// a stray non-null file would be passed to fclose.
SoundBank::SoundBank(SoundBank&& other) noexcept { *this = std::move(other); }

// Hands over the open stream and the blocks. The blocks sit behind unique_ptr, so a SoundBlock
// pointer taken earlier stays valid and now belongs to this bank.
SoundBank& SoundBank::operator=(SoundBank&& other) noexcept {
  if (this != &other) {
    ReleaseSoundBank(*this);
    version = other.version;
    entryTally = other.entryTally;
    bankWord8 = other.bankWord8;
    bankWord12 = other.bankWord12;
    directoryExtent = other.directoryExtent;
    blockCount = other.blockCount;
    blocks = std::move(other.blocks);
    file = other.file;
    other.blocks.clear();
    other.blockCount = 0;
    // Without this both banks would own the stream and the second destructor would close it again.
    other.file = nullptr;
  }
  return *this;
}

SoundBank::~SoundBank() { ReleaseSoundBank(*this); }

namespace {

// Fills the 15 on-disk fields of a block from its 56-byte directory entry;
// false when fewer bytes are there.
bool ParseEntry(ByteCursor entry, SoundBlock& block) {
  // The order of reads is the file layout: id, offset, size, aux and tag take bytes 0 to 27, five
  // 32-bit fields 28 to 47, four single bytes 48 to 51 and reserved52 the last four.
  // AppendSoundBlockEntry must keep the same order.
  return entry.u32(block.id) && entry.u32(block.offset) && entry.u32(block.size) && entry.bytes(block.aux, 8) &&
         entry.bytes(block.tag, 8) && entry.u32(block.headerSize) && entry.u32(block.blockAlign) &&
         entry.u32(block.dataSize) && entry.u32(block.sourceSize) && entry.u32(block.sampleRate) &&
         entry.u8(block.bitsPerSample) && entry.u8(block.channels) && entry.u8(block.compression) &&
         entry.u8(block.reserved51) && entry.bytes(block.reserved52, 4);
}

Status Damaged(const std::string& path, const std::string& what, std::string* problem) {
  if (problem) *problem = what;
  return Status::Failure(StatusKind::kDamaged, path, "damaged sound bank: " + what);
}

}  // namespace

std::string DamagedBankMessage(const std::string& path, const std::string& problem) {
  return "Damaged ZSB \"" + path + "\": " + problem + ".\n";
}

// Fills bank only after every check has passed, so a failure leaves it as it was. The stream stays
// the caller's in both cases: it closes it on failure or stores it in bank.file on success.
Status ReadSoundBank(std::FILE* file, SoundBank& bank, const std::string& path, std::string* problem) {
  uint8_t header[kSoundBankHeaderSize];
  uint32_t version = 0;
  // The version is read alone first, so a short file of another kind is reported as unsupported,
  // not damaged.
  if (!ReadAt(file, 0, header, 4) || !ByteCursor(header, 4).u32(version) || version != kSoundBankVersion) {
    if (problem) *problem = "incorrect version number";
    return Status::Failure(StatusKind::kUnsupported, path, "not a sound bank (incorrect ZSB version number)");
  }
  int64_t length = FileLength(file);
  // The signed comparison also catches the -1 that FileLength returns on failure.
  if (length < int64_t(kSoundBankHeaderSize) || !ReadAt(file, 0, header, kSoundBankHeaderSize))
    return Damaged(path, "the header is cut short", problem);
  ByteCursor fields(header, kSoundBankHeaderSize);
  uint32_t entryTally = 0, bankWord8 = 0, bankWord12 = 0, directoryExtent = 0, count = 0;
  if (!fields.u32(version) || !fields.u32(entryTally) || !fields.u32(bankWord8) || !fields.u32(bankWord12) ||
      !fields.u32(directoryExtent) || !fields.u32(count))
    return Damaged(path, "the header is cut short", problem);
  // Computed in 64 bits because the count comes from the file: 76695845 entries of 56 bytes would
  // wrap to 24 in 32 bits and pass the check. The check also bounds the allocations below by the
  // file's length.
  uint64_t directoryEnd = kSoundBankHeaderSize + uint64_t(count) * kSoundEntrySize;
  if (directoryEnd > uint64_t(length))
    return Damaged(path, "the directory of " + std::to_string(count) + " blocks runs past the end of the file",
                   problem);

  std::vector<uint8_t> directory(size_t(directoryEnd - kSoundBankHeaderSize));
  if (!directory.empty() && !ReadAt(file, kSoundBankHeaderSize, directory.data(), directory.size()))
    return Damaged(path, "the directory cannot be read", problem);

  std::vector<std::unique_ptr<SoundBlock>> blocks;
  blocks.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    auto block = std::make_unique<SoundBlock>();
    if (!ParseEntry(ByteCursor(directory.data() + size_t(i) * kSoundEntrySize, kSoundEntrySize), *block))
      return Damaged(path, "the directory cannot be read", problem);
    const std::string name = "block " + std::to_string(i);
    // Widened so that the sums below cannot wrap.
    uint64_t offset = block->offset;
    if (offset < directoryEnd) return Damaged(path, name + " starts inside the directory", problem);
    // A full 36-byte header must fit even when headerSize claims less.
    if (offset + kSoundBlockHeaderSize > uint64_t(length) || offset + block->headerSize > uint64_t(length))
      return Damaged(path, name + "'s header runs past the end of the file", problem);
    if (offset + block->headerSize + block->dataSize > uint64_t(length))
      return Damaged(path, name + "'s data runs past the end of the file", problem);
    // A headerSize of 40 gives 4 extra bytes, read from offset + 36; at 36 or less extraHeader
    // stays empty.
    if (block->headerSize > kSoundBlockHeaderSize) {
      block->extraHeader.resize(block->headerSize - kSoundBlockHeaderSize);
      if (!ReadAt(file, offset + kSoundBlockHeaderSize, block->extraHeader.data(), block->extraHeader.size()))
        return Damaged(path, name + "'s header cannot be read", problem);
    }
    blocks.push_back(std::move(block));
  }

  bank.version = version;
  bank.entryTally = entryTally;
  bank.bankWord8 = bankWord8;
  bank.bankWord12 = bankWord12;
  bank.directoryExtent = directoryExtent;
  bank.blockCount = count;
  bank.blocks = std::move(blocks);
  return Status();
}

Status OpenSoundBank(const std::string& path, const char* mode, SoundBank& bank, MessageSink& say) {
  // Some C libraries open a folder for reading, others refuse it: a folder
  // cannot be opened as a bank anywhere.
  const bool folder = KindOfPath(path) == PathKind::kDirectory;
  std::FILE* file = folder ? nullptr : std::fopen(path.c_str(), mode);
  if (!file) {
    // Saved before the message goes out, since output may change errno. A folder never reached
    // fopen, so its code is set by hand.
    const int err = folder ? EISDIR : errno;
    say.Output("Could not find ZSB \"%s\"\n", path.c_str());
    return Refuse(path, std::string("cannot open the sound bank: ") + std::strerror(err));
  }
  say.Output("Loaded ZSB \"%s\"\n", path.c_str());
  std::string problem;
  Status status = ReadSoundBank(file, bank, path, &problem);
  if (!status) {
    if (status.kind() == StatusKind::kUnsupported)
      say.Output("Incorrect ZSB version number.\n");
    else
      say.Output("%s", DamagedBankMessage(path, problem).c_str());
    std::fclose(file);
    return status;
  }
  // From here the bank owns the stream and ReleaseSoundBank closes it.
  bank.file = file;
  return Status();
}

void AppendSoundBlockHeader(std::vector<uint8_t>& out, const SoundBlock& block) {
  AppendBytes(out, block.tag, 8);
  AppendU32(out, block.headerSize);
  AppendU32(out, block.blockAlign);
  AppendU32(out, block.dataSize);
  AppendU32(out, block.sourceSize);
  AppendU32(out, block.sampleRate);
  AppendU8(out, block.bitsPerSample);
  AppendU8(out, block.channels);
  AppendU8(out, block.compression);
  AppendU8(out, block.reserved51);
  AppendBytes(out, block.reserved52, 4);
}

void AppendSoundBlockEntry(std::vector<uint8_t>& out, const SoundBlock& block) {
  AppendU32(out, block.id);
  AppendU32(out, block.offset);
  AppendU32(out, block.size);
  AppendBytes(out, block.aux, 8);
  AppendSoundBlockHeader(out, block);
}

// Rewrites the header and directory from position 0 and leaves the sample data alone. The count
// written is blockCount, so it must match blocks.size(), and room for a longer directory must be
// made beforehand.
bool WriteSoundBank(std::FILE* file, const SoundBank& bank) {
  std::vector<uint8_t> bytes;
  bytes.reserve(kSoundBankHeaderSize + bank.blocks.size() * kSoundEntrySize);
  AppendU32(bytes, bank.version);
  AppendU32(bytes, bank.entryTally);
  AppendU32(bytes, bank.bankWord8);
  AppendU32(bytes, bank.bankWord12);
  AppendU32(bytes, bank.directoryExtent);
  AppendU32(bytes, bank.blockCount);
  for (const auto& block : bank.blocks) AppendSoundBlockEntry(bytes, *block);
  return file && WriteAt(file, 0, bytes.data(), bytes.size()) && std::fflush(file) == 0;
}

// Linear search in directory order: with duplicate identifiers the first block wins. The bank
// keeps ownership of the result.
SoundBlock* FindSoundBlock(const SoundBank& bank, uint32_t id) {
  for (const auto& block : bank.blocks)
    if (block->id == id) return block.get();
  return nullptr;
}

// Can be called repeatedly, as the destructor does after an explicit release. The result of fclose
// is dropped, so a writer that needs it closes the stream itself and nulls bank.file first, as
// Save does.
void ReleaseSoundBank(SoundBank& bank) {
  if (bank.file) {
    std::fclose(bank.file);
    bank.file = nullptr;
  }
  bank.blocks.clear();
  bank.blockCount = 0;
}

// Shifts everything from start to the end of the file, which grows by distance. With length 1000,
// start 80 and distance 56, bytes 80 to 999 land at 136 to 1055. Block offsets in the directory
// are not adjusted here.
bool MoveTailUp(std::FILE* file, uint64_t start, uint64_t distance) {
  if (distance == 0) return true;
  int64_t length = FileLength(file);
  // Cast to unsigned, -1 would become a huge end position.
  if (length < 0) return false;
  return MoveRangeUp(file, start, uint64_t(length), distance);
}
