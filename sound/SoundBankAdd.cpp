// Adding a sound to a bank, or replacing one: placing the block in the file
// (over the old block when it fits, else at the end, a new block growing the
// directory by moving the file's tail 56 bytes up) and writing it.
//
// The file is changed so that a failure costs nothing: anything that makes
// the file longer (an appended block, the room for a new directory entry) is
// written first, at the end, and cut off again if it cannot be completed.
// Only then are bytes inside the file moved, which needs no new space.
#include <cerrno>
#include <cstring>

#include "core/Refusal.h"
#include "sound/Adpcm.h"
#include "sound/SoundBank.h"
#include "sound/SoundBankIo.h"
#include "sound/SoundId.h"
#include "sound/Wave.h"

using namespace soundbankio;

namespace {

constexpr uint64_t kLargestOffset = 0xFFFFFFFFull;
constexpr uint8_t kNewBlockTag[8] = {0x52, 0x42, 0x4F, 0x00, 0x6E, 0x00, 0x00, 0x00};

// Writes the 36-byte block header and the sample data at `offset`.
bool WriteBlockRegion(std::FILE* file, uint64_t offset, const SoundBlock& block, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> header;
  AppendSoundBlockHeader(header, block);
  return WriteAt(file, offset, header.data(), header.size()) &&
         (data.empty() || WriteAt(file, offset + header.size(), data.data(), data.size()));
}

// Appends `lead` zero bytes and then the block region at the end of a file of
// `length` bytes; on failure the file is cut back to `length`.
bool AppendBlockRegion(std::FILE* file, uint64_t length, uint64_t lead, const SoundBlock& block,
                       const std::vector<uint8_t>& data) {
  std::vector<uint8_t> zeros(size_t(lead), 0);
  bool ok = (zeros.empty() || WriteAt(file, length, zeros.data(), zeros.size())) &&
            WriteBlockRegion(file, length + lead, block, data);
  if (!ok) {
    int error = errno;
    Refuse("", std::string("cannot write the new block: ") + std::strerror(error));
    TruncateTo(file, length);
  }
  return ok;
}

SoundBlock* WriteFailed(SoundAddStatus& status) {
  status = SoundAddStatus::kWriteFailed;
  return nullptr;
}

}  // namespace

SoundBlock* PlaceSoundBlock(SoundBank& bank, std::unique_ptr<SoundBlock> block, const std::vector<uint8_t>& data,
                            SoundAddStatus& status) {
  if (!bank.file) {
    Refuse("", "no sound bank is open");
    return WriteFailed(status);
  }
  if (data.size() != block->dataSize || uint64_t(kSoundBlockHeaderSize) + block->dataSize > block->size) {
    Refuse("", "the block's sizes do not match its data");
    return WriteFailed(status);
  }
  int64_t fileLength = FileLength(bank.file);
  if (fileLength < 0) {
    Refuse("", "cannot find the length of the sound bank");
    return WriteFailed(status);
  }
  const uint64_t length = uint64_t(fileLength);
  const uint64_t regionBytes = kSoundBlockHeaderSize + uint64_t(data.size());

  size_t found = bank.blocks.size();
  for (size_t i = 0; i < bank.blocks.size(); ++i) {
    if (bank.blocks[i]->id == block->id) {
      found = i;
      break;
    }
  }

  if (found < bank.blocks.size()) {
    SoundBlock& old = *bank.blocks[found];
    if (block->size <= old.size) {
      // Over the old block, in place.
      block->offset = old.offset;
      if (!WriteBlockRegion(bank.file, block->offset, *block, data)) {
        Refuse("", std::string("cannot write the block: ") + std::strerror(errno));
        return WriteFailed(status);
      }
    } else {
      // At the end; the old region stays in the file as dead space.
      if (length + regionBytes > kLargestOffset) {
        Refuse("", "the sound bank would grow past 4 GiB");
        return WriteFailed(status);
      }
      block->offset = uint32_t(length);
      if (!AppendBlockRegion(bank.file, length, 0, *block, data)) return WriteFailed(status);
    }
    bank.blocks[found] = std::move(block);
    status = SoundAddStatus::kPlaced;
    return bank.blocks[found].get();
  }

  // A new block: its directory entry needs 56 bytes after the directory.
  if (length + kSoundEntrySize + regionBytes > kLargestOffset) {
    Refuse("", "the sound bank would grow past 4 GiB");
    return WriteFailed(status);
  }
  const uint64_t directoryEnd = kSoundBankHeaderSize + uint64_t(bank.blockCount) * kSoundEntrySize;
  block->offset = uint32_t(length + kSoundEntrySize);
  if (!AppendBlockRegion(bank.file, length, kSoundEntrySize, *block, data)) return WriteFailed(status);
  if (!MoveRangeUp(bank.file, directoryEnd, length, kSoundEntrySize)) {
    Refuse("", std::string("cannot move the blocks up: ") + std::strerror(errno));
    return WriteFailed(status);
  }
  for (auto& existing : bank.blocks) existing->offset += kSoundEntrySize;
  bank.directoryExtent += kSoundEntrySize;
  bank.blocks.push_back(std::move(block));
  bank.blockCount += 1;
  bank.entryTally += 1;
  status = SoundAddStatus::kPlaced;
  return bank.blocks.back().get();
}

SoundBlock* AddOrReplaceSoundBlock(SoundBank& bank, const std::string& wavePath, const std::string& soundName,
                                   bool compress, SoundAddStatus& status) {
  auto block = std::make_unique<SoundBlock>();
  std::vector<uint8_t> data;
  if (!ReadWave(wavePath, *block, data)) {
    status = SoundAddStatus::kWaveRejected;
    return nullptr;
  }
  std::memset(block->aux, 0, sizeof block->aux);
  std::memcpy(block->tag, kNewBlockTag, sizeof block->tag);
  block->headerSize = kSoundBlockHeaderSize;
  block->id = SoundNameId(soundName);
  if (compress && block->compression == 0) {
    std::vector<uint8_t> encoded;
    if (AdpcmEncode(*block, data, encoded)) data.swap(encoded);
  }
  if (uint64_t(kSoundBlockHeaderSize) + block->dataSize > kLargestOffset) {
    Refuse(wavePath, "the sound is too large for a sound bank");
    return WriteFailed(status);
  }
  block->size = kSoundBlockHeaderSize + block->dataSize;
  return PlaceSoundBlock(bank, std::move(block), data, status);
}
