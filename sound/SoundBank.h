// Sound banks (.zsb): a 24-byte header, a directory of 56-byte block entries
// from offset 24, and each block's region (a 36-byte block header, optional
// extra header bytes, then the sample data) wherever its entry points.
//
// A bank is edited in place, never rewritten whole: the bank file stays open,
// owned by its SoundBank, from read to release. Sample data stays in the file;
// only the header and the directory are held in memory.
//
// Bank files and wave files are untrusted: every offset and size is checked
// against what the file holds before it is used. Nothing here writes to the
// standard streams: the operations that have lines to show (the open, the
// tool's two changes) say them on the kOutput channel of the MessageSink
// their caller passes; the others say nothing.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "sound/SoundBlock.h"
#include "core/Status.h"

constexpr uint32_t kSoundBankVersion = 336;
constexpr uint32_t kSoundBankHeaderSize = 24;

struct SoundBank {
  uint32_t version = 0;
  uint32_t entryTally = 0;       // grows by 1 with every appended block
  uint32_t bankWord8 = 0;        // preserved unchanged
  uint32_t bankWord12 = 0;       // preserved unchanged
  uint32_t directoryExtent = 0;  // grows by 56 with every appended block
  uint32_t blockCount = 0;
  std::vector<std::unique_ptr<SoundBlock>> blocks;  // directory order
  std::FILE* file = nullptr;                        // owned once stored

  SoundBank() = default;
  SoundBank(const SoundBank&) = delete;
  SoundBank& operator=(const SoundBank&) = delete;
  SoundBank(SoundBank&& other) noexcept;
  SoundBank& operator=(SoundBank&& other) noexcept;
  ~SoundBank();
};

// Reads the header, the directory and the blocks' extra header bytes from an
// open file (the position on entry does not matter). Nothing is allocated or
// read beyond what the file holds. A first word other than 336 is refused as
// StatusKind::kUnsupported (nothing else is read); a header or directory that
// points past the end of the file as StatusKind::kDamaged. A refusal names
// `path`; the problem alone also goes to `problem` when given; `bank` is left
// empty. The file is not stored in the bank; the caller does that.
Status ReadSoundBank(std::FILE* file, SoundBank& bank, const std::string& path,
                     std::string* problem = nullptr);

// The line shown for a damaged bank: "Damaged ZSB \"<path>\": <problem>.\n".
std::string DamagedBankMessage(const std::string& path, const std::string& problem);

// Opens `path` with the stdio `mode` and reads it. Says on kOutput
// "Could not find ZSB \"<path>\"\n" when it cannot be opened (a folder
// never can), else "Loaded ZSB \"<path>\"\n" and, when the bank is refused,
// "Incorrect ZSB version number.\n" or DamagedBankMessage's line. On success
// the bank owns the open file; on failure the file is closed and `bank` left
// empty.
Status OpenSoundBank(const std::string& path, const char* mode, SoundBank& bank, MessageSink& say);

// Writes the header and the whole directory at offset 0 and flushes. True only
// when every byte reached the file.
[[nodiscard]] bool WriteSoundBank(std::FILE* file, const SoundBank& bank);

// The first block with identifier `id`, in directory order, or nullptr.
SoundBlock* FindSoundBlock(const SoundBank& bank, uint32_t id);

// Closes the file (if any) and frees every block; the header fields stay.
void ReleaseSoundBank(SoundBank& bank);

// Copies the bytes from `start` to the end of the file `distance` bytes up,
// working backwards in chunks of 1 MiB so that nothing is overwritten before
// it is read. Memory use does not depend on the file's size. True when every
// read and write succeeded.
[[nodiscard]] bool MoveTailUp(std::FILE* file, uint64_t start, uint64_t distance);

// The 56-byte directory entry and the 36-byte block header of a block.
void AppendSoundBlockEntry(std::vector<uint8_t>& out, const SoundBlock& block);
void AppendSoundBlockHeader(std::vector<uint8_t>& out, const SoundBlock& block);

enum class SoundAddStatus {
  kPlaced,        // the block is in the file and in the list
  kWaveRejected,  // the wave reader refused the file: bank and file untouched
  kWriteFailed,   // the bank file could not take the change
};

// Builds a block from a wave file (compressing 16-bit PCM to IMA ADPCM when
// `compress` is set), places it (over the first block with the same
// identifier when it fits there, else at the end of the file, a new block
// growing the directory by moving the file's tail 56 bytes up) and writes its
// block header and data. The directory on disk is not rewritten: the caller
// saves the bank. Returns the block placed, or nullptr with what went wrong in
// `status` and the refusal in `reason`. When the file cannot take the new data, the bank and, wherever it
// could be kept so, the file are left as they were.
SoundBlock* AddOrReplaceSoundBlock(SoundBank& bank, const std::string& wavePath, const std::string& soundName,
                                   bool compress, SoundAddStatus& status, Status& reason);

// Places `block` (its `id` and `size` already set) as add-or-replace does and
// writes its block header and `data`. Used by AddOrReplaceSoundBlock; exposed
// for callers that already hold the block's data.
SoundBlock* PlaceSoundBlock(SoundBank& bank, std::unique_ptr<SoundBlock> block, const std::vector<uint8_t>& data,
                            SoundAddStatus& status, Status& reason);

// Writes a block's `dataSize` bytes of sample data at `pos` of the bank file;
// refused when any of it could not be produced or written.
using SoundDataWriter = std::function<Status(std::FILE* bankFile, uint64_t pos)>;

// The same, with the data produced while it is written (a long wave streamed
// from its file), so that memory does not grow with the sound's length.
SoundBlock* PlaceSoundBlock(SoundBank& bank, std::unique_ptr<SoundBlock> block, const SoundDataWriter& data,
                            SoundAddStatus& status, Status& reason);

// The tool's changes to a bank on disk, as ZSBAdd makes them. Each opens the
// bank for update, says "Loaded ZSB \"<path>\"\n" once it is open, then the
// line of the change ("Added sound ...", "Replaced sound ...", "Set block
// ..."; before them "(Ignored compress option, ...)" when it applies), saves,
// and says "Saved ZSB.\n", all on kOutput of `say`. On failure it returns
// false with the message line (ending in a newline) in `failure`, for the
// caller to show (it is not said); the bank is then left as it was.
Status AddSoundToBankFile(const std::string& bankPath, const std::string& wavePath, const std::string& soundName,
                        bool compress, std::string& failure, MessageSink& say);
Status RenameSoundInBankFile(const std::string& bankPath, int32_t blockNumber, const std::string& soundName,
                           std::string& failure, MessageSink& say);

// Reads a block number as the tool's command line does: true for a text made
// only of decimal digits (the empty text is block 0) whose value fits a
// signed 32-bit number; anything else names a wave file or a sound instead.
[[nodiscard]] bool ParseSoundBlockNumber(const std::string& text, int32_t& number);
