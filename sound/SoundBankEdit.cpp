// The tool's two changes to a bank on disk: add (or replace) a sound from a
// wave file, and give a block a new sound identifier. Progress lines go to
// the caller's sink; the failure line goes back to the caller, which shows it
// where its users expect it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/Status.h"
#include "sound/SoundBank.h"
#include "sound/SoundId.h"

namespace {

std::string Quoted(const char* before, const std::string& text, const char* after) {
  return std::string(before) + "\"" + text + "\"" + after;
}

std::string SaveFailure(const std::string& bankPath) { return Quoted("Could not save ZSB ", bankPath, "\n"); }

// Opens the bank for update and reads it; says the Loaded line once the file
// is open.
Status OpenForEdit(const std::string& bankPath, SoundBank& bank, std::string& failure, MessageSink& say) {
  std::FILE* file = std::fopen(bankPath.c_str(), "r+b");
  if (!file) {
    const Status reason = Refuse(bankPath, std::strerror(errno));
    failure = Quoted("Could not find ZSB ", bankPath, "\n");
    return reason;
  }
  say.Output("Loaded ZSB \"%s\"\n", bankPath.c_str());
  std::string problem;
  Status status = ReadSoundBank(file, bank, bankPath, &problem);
  if (!status) {
    std::fclose(file);
    if (status.kind() == StatusKind::kUnsupported) {
      failure = "Incorrect ZSB version number.\n";
      return status;
    }
    failure = DamagedBankMessage(bankPath, problem);
    return Status::Failed();  // the line says it all
  }
  bank.file = file;
  return Status();
}

// Writes the header and directory back; "Saved ZSB." only when every byte of
// the run reached the file.
Status Save(const std::string& bankPath, SoundBank& bank, std::string& failure, MessageSink& say) {
  Status result;
  bool ok = WriteSoundBank(bank.file, bank);
  if (!ok) result = Refuse(bankPath, std::string("cannot write the directory: ") + std::strerror(errno));
  // The file is closed before the bank is declared saved: a network file
  // system may report a lost write only when the file is closed.
  std::FILE* file = bank.file;
  bank.file = nullptr;
  if (file && std::fclose(file) != 0 && ok) {
    ok = false;
    result = Refuse(bankPath, std::string("cannot close the sound bank: ") + std::strerror(errno));
  }
  if (ok) say.Output("Saved ZSB.\n");
  else failure = SaveFailure(bankPath);
  ReleaseSoundBank(bank);
  return result;
}

}  // namespace

Status AddSoundToBankFile(const std::string& bankPath, const std::string& wavePath, const std::string& soundName,
                        bool compress, std::string& failure, MessageSink& say) {
  SoundBank bank;
  if (Status s = OpenForEdit(bankPath, bank, failure, say); !s) return s;

  std::FILE* wave = std::fopen(wavePath.c_str(), "rb");
  if (!wave) {
    const Status reason = Refuse(wavePath, std::strerror(errno));
    failure = Quoted("Wave file ", wavePath, " not found.\n");
    return reason;
  }
  std::fclose(wave);

  const bool existed = FindSoundBlock(bank, SoundNameId(soundName)) != nullptr;
  SoundAddStatus status;
  Status reason;
  SoundBlock* block = AddOrReplaceSoundBlock(bank, wavePath, soundName, compress, status, reason);
  if (!block) {
    failure = status == SoundAddStatus::kWaveRejected ? Quoted("Wave file ", wavePath, " is not of supported type.\n")
                                                      : SaveFailure(bankPath);
    return reason;
  }
  if (compress && block->bitsPerSample != 16)
    say.Output("(Ignored compress option, compression is only supported for 16-bit wave files.)\n");
  const char* suffix = block->compression == 1 ? " (compressed)" : "";
  if (existed)
    say.Output("Replaced sound \"%s\" with \"%s\"%s\n", soundName.c_str(), wavePath.c_str(), suffix);
  else
    say.Output("Added sound \"%s\" from \"%s\"%s\n", soundName.c_str(), wavePath.c_str(), suffix);
  return Save(bankPath, bank, failure, say);
}

Status RenameSoundInBankFile(const std::string& bankPath, int32_t blockNumber, const std::string& soundName,
                           std::string& failure, MessageSink& say) {
  SoundBank bank;
  if (Status s = OpenForEdit(bankPath, bank, failure, say); !s) return s;

  const uint32_t id = SoundNameId(soundName);
  if (blockNumber < 0 || uint32_t(blockNumber) >= bank.blockCount) {
    char line[96];
    std::snprintf(line, sizeof line, "Invalid block number. ZSB contains blocks numbered 0 to %d\n",
                  int(int64_t(bank.blockCount) - 1));
    failure = line;
    return Status::Failed();  // the line says it all
  }
  bank.blocks[size_t(blockNumber)]->id = id;
  say.Output("Set block %d name to \"%s\"\n", int(blockNumber), soundName.c_str());
  return Save(bankPath, bank, failure, say);
}

bool ParseSoundBlockNumber(const std::string& text, int32_t& number) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Too large for the signed 32-bit block number: like the negative value
    // such a text would give, it can name no block and is taken as a path.
    if (value > INT32_MAX) return false;
  }
  number = int32_t(value);
  return true;
}
