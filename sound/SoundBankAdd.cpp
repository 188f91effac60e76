// Adding a sound to a bank, or replacing one: placing the block in the file
// (over the old block when it fits, else at the end, a new block growing the
// directory by moving the file's tail 56 bytes up) and writing it.
//
// The file is changed so that a failure costs nothing: anything that makes
// the file longer (an appended block, the room for a new directory entry) is
// written first, at the end, and cut off again if it cannot be completed.
// Only then are bytes inside the file moved, which needs no new space.
//
// Long PCM waves are not read whole: their format comes from the first bytes
// of the file, and their samples go to the bank piece by piece, compressed on
// the way when asked. Every ADPCM block starts afresh, so pieces of whole
// 2048-frame blocks compress to exactly the bytes the whole wave would.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/ByteCursor.h"
#include "core/Status.h"
#include "sound/Adpcm.h"
#include "sound/SoundBank.h"
#include "sound/internal/SoundBankIo.h"
#include "sound/SoundId.h"
#include "sound/Wave.h"

using namespace soundbankio;

namespace {

constexpr uint64_t kLargestOffset = 0xFFFFFFFFull;
constexpr uint8_t kNewBlockTag[8] = {0x52, 0x42, 0x4F, 0x00, 0x6E, 0x00, 0x00, 0x00};

// Writes the 36-byte block header and then, through `writeData`, the sample
// data at `offset`.
bool WriteBlockRegion(std::FILE* file, uint64_t offset, const SoundBlock& block, const SoundDataWriter& writeData) {
  std::vector<uint8_t> header;
  AppendSoundBlockHeader(header, block);
  return WriteAt(file, offset, header.data(), header.size()) && writeData(file, offset + header.size()).ok();
}

// Appends `lead` zero bytes and then the block region at the end of a file of
// `length` bytes; on failure the file is cut back to `length`.
Status AppendBlockRegion(std::FILE* file, uint64_t length, uint64_t lead, const SoundBlock& block,
                         const SoundDataWriter& data) {
  std::vector<uint8_t> zeros(size_t(lead), 0);
  bool ok = (zeros.empty() || WriteAt(file, length, zeros.data(), zeros.size())) &&
            WriteBlockRegion(file, length + lead, block, data);
  if (ok) return Status();
  const int error = errno;
  TruncateTo(file, length);
  return Refuse("", std::string("cannot write the new block: ") + std::strerror(error));
}

SoundBlock* WriteFailed(SoundAddStatus& status, Status& reason, Status why) {
  status = SoundAddStatus::kWriteFailed;
  reason = std::move(why);
  return nullptr;
}

// The first bytes of a wave file: enough for its format and the start of
// its data; a wave no longer than this is read whole.
constexpr size_t kWavePrefix = 64 * 1024;
// Streamed samples move in pieces of this many ADPCM blocks of frames.
constexpr uint64_t kPieceBlocks = 64;

// A wave's format and where its samples are: in memory, or in the open file.
struct WaveSamples {
  std::string path;
  std::unique_ptr<SoundBlock> block = std::make_unique<SoundBlock>();
  std::vector<uint8_t> data;   // the samples, when read whole
  std::FILE* file = nullptr;   // else the wave file, streamed
  uint64_t dataOffset = 0;     // where its samples start
  uint64_t pcmBytes = 0;       // how many bytes of samples
  uint8_t channels = 0;
  uint32_t storedSize = 0;     // bytes of sample data the block will hold

  WaveSamples() = default;
  WaveSamples(const WaveSamples&) = delete;
  WaveSamples& operator=(const WaveSamples&) = delete;
  ~WaveSamples() {
    if (file) std::fclose(file);
  }
};

// Reads a wave's format, and its samples unless it is a long PCM wave whose
// data chunk can be streamed. A wave is accepted or refused exactly as the
// wave reader does for the whole file.
Status ReadWaveSamples(const std::string& path, WaveSamples& wave) {
  wave.path = path;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  int64_t size = f ? FileLength(f) : -1;
  if (f && size > int64_t(kWavePrefix)) {
    std::vector<uint8_t> prefix(kWavePrefix);
    SoundBlock format;
    std::vector<uint8_t> head;
    // The reader keeps a data chunk that runs past the end of what it is
    // given, cut to what is there: here, the start of the samples.
    if (ReadAt(f, 0, prefix.data(), prefix.size()) && ParseWave(path, prefix, format, head) &&
        format.compression == 0 && !head.empty()) {
      const size_t start = prefix.size() - head.size();
      uint32_t claimed = 0;
      const bool cut = start >= 8 && std::memcmp(prefix.data() + start - 8, "data", 4) == 0 &&
                       ByteCursor(prefix.data() + start - 4, 4).u32(claimed) && claimed > head.size();
      if (cut) {
        const uint64_t length = std::min<uint64_t>(claimed, uint64_t(size) - start);
        format.dataSize = format.sourceSize = uint32_t(length);
        *wave.block = format;
        wave.file = f;
        wave.dataOffset = start;
        wave.pcmBytes = length;
        wave.channels = format.channels;
        wave.storedSize = uint32_t(length);
        return Status();
      }
    }
  }
  if (f) std::fclose(f);
  return ReadWave(path, *wave.block, wave.data);
}

// Decides whether a streamed PCM wave is compressed (the encoder's own
// choice, asked on a two-frame probe) and, if so, gives the block the fields
// of the compressed data.
bool CompressWhileCopying(WaveSamples& wave, SoundBlock& block) {
  SoundBlock probe = block;
  const uint32_t frameBytes = 2u * block.channels;
  probe.sourceSize = probe.dataSize = 2 * frameBytes;
  std::vector<uint8_t> pcm(2 * frameBytes, 0), out;
  if (block.channels == 0 || !AdpcmEncode(probe, pcm, out)) return false;
  const uint64_t frames = wave.pcmBytes / frameBytes;
  const uint64_t fullBlocks = frames / kAdpcmSamplesPerBlock;
  const uint64_t rest = frames % kAdpcmSamplesPerBlock;
  const uint64_t length = kAdpcmChannelBlockBytes * fullBlocks + (rest > 0 ? 4 + rest / 2 : 0);
  if (length * block.channels > kLargestOffset) return false;
  block.compression = probe.compression;
  block.blockAlign = probe.blockAlign;
  block.dataSize = uint32_t(length * block.channels);
  wave.storedSize = block.dataSize;
  return true;
}

Status WaveReadFailed(const WaveSamples& wave) {
  return Refuse(wave.path, "cannot read the samples");
}

// Copies the samples of a streamed wave to the bank unchanged.
Status CopyPcm(const WaveSamples& wave, std::FILE* bankFile, uint64_t pos) {
  std::vector<uint8_t> piece;
  for (uint64_t done = 0; done < wave.pcmBytes;) {
    piece.resize(size_t(std::min<uint64_t>(1 << 20, wave.pcmBytes - done)));
    if (!ReadAt(wave.file, wave.dataOffset + done, piece.data(), piece.size())) return WaveReadFailed(wave);
    if (!WriteAt(bankFile, pos + done, piece.data(), piece.size())) return Status::Failed();
    done += piece.size();
  }
  return Status();
}

// Compresses the samples of a streamed wave into the bank, a piece of whole
// ADPCM blocks at a time.
Status CopyCompressed(const WaveSamples& wave, std::FILE* bankFile, uint64_t pos) {
  const uint64_t pieceBytes = kPieceBlocks * kAdpcmSamplesPerBlock * 2 * wave.channels;
  std::vector<uint8_t> pcm, out;
  uint64_t written = 0;
  for (uint64_t done = 0; done < wave.pcmBytes;) {
    pcm.resize(size_t(std::min<uint64_t>(pieceBytes, wave.pcmBytes - done)));
    if (!ReadAt(wave.file, wave.dataOffset + done, pcm.data(), pcm.size())) return WaveReadFailed(wave);
    SoundBlock piece;
    piece.channels = wave.channels;
    piece.bitsPerSample = 16;
    piece.compression = 0;
    piece.sourceSize = piece.dataSize = uint32_t(pcm.size());
    if (!AdpcmEncode(piece, pcm, out)) return Refuse(wave.path, "the samples could not be compressed");
    if (written + out.size() > wave.storedSize) break;
    if (!out.empty() && !WriteAt(bankFile, pos + written, out.data(), out.size())) return Status::Failed();
    written += out.size();
    done += pcm.size();
  }
  if (written != wave.storedSize) return Refuse(wave.path, "the compressed samples came out at an unexpected size");
  return Status();
}

SoundDataWriter WriterOf(const std::vector<uint8_t>& data) {
  return [&data](std::FILE* file, uint64_t pos) {
    if (!data.empty() && !WriteAt(file, pos, data.data(), data.size())) return Status::Failed();
    return Status();
  };
}

}  // namespace

SoundBlock* PlaceSoundBlock(SoundBank& bank, std::unique_ptr<SoundBlock> block, const std::vector<uint8_t>& data,
                            SoundAddStatus& status, Status& reason) {
  if (data.size() != block->dataSize) {
    return WriteFailed(status, reason, Refuse("", "the block's sizes do not match its data"));
  }
  return PlaceSoundBlock(bank, std::move(block), WriterOf(data), status, reason);
}

SoundBlock* PlaceSoundBlock(SoundBank& bank, std::unique_ptr<SoundBlock> block, const SoundDataWriter& data,
                            SoundAddStatus& status, Status& reason) {
  if (!bank.file) {
    return WriteFailed(status, reason, Refuse("", "no sound bank is open"));
  }
  if (uint64_t(kSoundBlockHeaderSize) + block->dataSize > block->size) {
    return WriteFailed(status, reason, Refuse("", "the block's sizes do not match its data"));
  }
  int64_t fileLength = FileLength(bank.file);
  if (fileLength < 0) {
    return WriteFailed(status, reason, Refuse("", "cannot find the length of the sound bank"));
  }
  const uint64_t length = uint64_t(fileLength);
  const uint64_t regionBytes = kSoundBlockHeaderSize + uint64_t(block->dataSize);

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
        return WriteFailed(status, reason, Refuse("", std::string("cannot write the block: ") + std::strerror(errno)));
      }
    } else {
      // At the end; the old region stays in the file as dead space.
      if (length + regionBytes > kLargestOffset) {
        return WriteFailed(status, reason, Refuse("", "the sound bank would grow past 4 GiB"));
      }
      block->offset = uint32_t(length);
      if (Status s = AppendBlockRegion(bank.file, length, 0, *block, data); !s) return WriteFailed(status, reason, s);
    }
    bank.blocks[found] = std::move(block);
    status = SoundAddStatus::kPlaced;
    return bank.blocks[found].get();
  }

  // A new block: its directory entry needs 56 bytes after the directory.
  if (length + kSoundEntrySize + regionBytes > kLargestOffset) {
    return WriteFailed(status, reason, Refuse("", "the sound bank would grow past 4 GiB"));
  }
  const uint64_t directoryEnd = kSoundBankHeaderSize + uint64_t(bank.blockCount) * kSoundEntrySize;
  block->offset = uint32_t(length + kSoundEntrySize);
  if (Status s = AppendBlockRegion(bank.file, length, kSoundEntrySize, *block, data); !s)
    return WriteFailed(status, reason, s);
  if (!MoveRangeUp(bank.file, directoryEnd, length, kSoundEntrySize)) {
    return WriteFailed(status, reason, Refuse("", std::string("cannot move the blocks up: ") + std::strerror(errno)));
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
                                   bool compress, SoundAddStatus& status, Status& reason) {
  WaveSamples wave;
  if (Status s = ReadWaveSamples(wavePath, wave); !s) {
    status = SoundAddStatus::kWaveRejected;
    reason = s;
    return nullptr;
  }
  std::unique_ptr<SoundBlock> block = std::move(wave.block);
  std::memset(block->aux, 0, sizeof block->aux);
  std::memcpy(block->tag, kNewBlockTag, sizeof block->tag);
  block->headerSize = kSoundBlockHeaderSize;
  block->id = SoundNameId(soundName);

  SoundDataWriter writer;
  if (!wave.file) {
    if (compress && block->compression == 0) {
      std::vector<uint8_t> encoded;
      if (AdpcmEncode(*block, wave.data, encoded)) wave.data.swap(encoded);
    }
    writer = WriterOf(wave.data);
  } else if (compress && block->compression == 0 && CompressWhileCopying(wave, *block)) {
    writer = [&wave](std::FILE* bankFile, uint64_t pos) { return CopyCompressed(wave, bankFile, pos); };
  } else {
    writer = [&wave](std::FILE* bankFile, uint64_t pos) { return CopyPcm(wave, bankFile, pos); };
  }
  if (uint64_t(kSoundBlockHeaderSize) + block->dataSize > kLargestOffset) {
    return WriteFailed(status, reason, Refuse(wavePath, "the sound is too large for a sound bank"));
  }
  block->size = kSoundBlockHeaderSize + block->dataSize;
  return PlaceSoundBlock(bank, std::move(block), writer, status, reason);
}
