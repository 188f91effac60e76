// Loaded sound banks and playing their sounds by name.
#include <cstdio>

#include "core/Platform.h"
#include "core/Status.h"
#include "sound/SoundId.h"
#include "sound/SoundPreview.h"
#include "sound/Wave.h"

const char* const kPreviewWaveName = "vmedit877712.wav";

SoundPreview::SoundPreview(MessageSink& say, std::unique_ptr<SoundPlayer> player)
    : say_(say), player_(std::move(player)) {}

SoundPreview::~SoundPreview() {
  if (player_) player_->stop();
  releaseAll();
  if (!path_.empty()) {
    std::remove(path_.c_str());
    ForgetOnInterrupt();
  }
  if (!privateFolder_.empty()) std::remove(privateFolder_.c_str());
}

Status SoundPreview::loadBank(const std::string& path) {
  SoundBank bank;
  if (Status s = OpenSoundBank(path, "rb", bank, say_); !s) return s;
  banks_.push_back(std::move(bank));
  return Status();
}

void SoundPreview::loadStandardBanks(const std::string& first, const std::string& second) {
  // A bank that fails is skipped: its open has said why.
  for (const char* name : {"Menu.zsb", "Ambient.zsb", "Effects.zsb"}) loadBank(first + name).ignore();
  loadBank(second + "Stream.zsb").ignore();
}

void SoundPreview::releaseAll() {
  for (SoundBank& bank : banks_) ReleaseSoundBank(bank);
  banks_.clear();
}

SoundPlayer& SoundPreview::player() {
  if (!player_) player_ = NewPlatformSoundPlayer();
  return *player_;
}

Status SoundPreview::choosePreviewPath() {
  std::string folder;
  if (MakePrivateDirectory(TemporaryFolder(), "vmedit-", folder).ok()) {
    privateFolder_ = folder;
    path_ = folder + "/" + kPreviewWaveName;
  } else {
    // No private folder: the current folder, but only for a file made new here.
    if (Status s = CreateNewPrivateFile(kPreviewWaveName); !s) return s;
    path_ = kPreviewWaveName;
  }
  // A preview stopped with Ctrl-C leaves nothing behind either.
  RemoveOnInterrupt(path_, privateFolder_);
  return Status();
}

int SoundPreview::play(const std::string& name, bool* playing, Status* why) {
  if (playing) *playing = false;
  const uint32_t id = SoundNameId(name);
  const SoundBank* bank = nullptr;
  const SoundBlock* block = nullptr;
  for (const SoundBank& candidate : banks_) {
    block = FindSoundBlock(candidate, id);
    if (block) {
      bank = &candidate;
      break;
    }
  }
  if (!block) return kSoundNotFound;

  // The player lets go of the file before it is written again.
  if (player_) player_->stop();
  if (path_.empty()) {
    if (Status s = choosePreviewPath(); !s) {
      say_.Output("%s", "\nFailure opening file!");
      if (why) *why = s;
      return kSoundPreviewNotWritten;
    }
  }
  if (Status s = ExportBlockAsWave(bank->file, *block, path_, true, false, say_, 0600); !s) {
    if (why) *why = s;
    return kSoundPreviewNotWritten;
  }
  const Status started = player().play(path_);
  if (playing) *playing = started.ok();
  if (why) *why = started;
  return block->compression != 0 ? kSoundDecodedPlayed : kSoundPlayed;
}

void SoundPreview::wait() {
  if (player_) player_->wait();
}

void SoundPreview::stop() {
  if (player_) player_->stop();
}
