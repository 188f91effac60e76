// Loaded sound banks and sound previews: banks opened for reading, kept in
// the order they were loaded, and any of their sounds played by name.
//
// A preview writes the sound's block as a wave file (ADPCM decoded to PCM)
// into a private folder made for the process (mode 0700, the file 0600) and
// plays that file in the background. The folder is reused for every preview
// and removed, with the file, when the preview goes (for the process's own:
// at exit, or when the process is interrupted). Only when no private folder
// can be made does the preview go to "vmedit877712.wav" in the current
// folder, created only if nothing exists there yet and never through a
// symbolic link.
//
// A preview is an object its caller owns (a program makes one, a test as many
// as it likes); nothing of it is process-wide but the interrupt handler's
// record of the file to remove (core/Platform.h). What it has to say goes to
// the sink it was made with, on kOutput: the bank open's lines
// (OpenSoundBank) and "\nFailure opening file!" when no preview file can be
// made.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "core/SoundPlayer.h"
#include "sound/SoundBank.h"
#include "core/Status.h"

// What SoundPreview::play did.
enum PlaySoundResult : int {
  kSoundPlayed = 0,            // found, playing (the block was PCM)
  kSoundNotFound = 1,          // no loaded bank holds the sound
  kSoundDecodedPlayed = 2,     // found, playing (the block was ADPCM, decoded)
  kSoundPreviewNotWritten = 3  // found, but the preview could not be written: nothing plays
};

// The preview file's name.
extern const char* const kPreviewWaveName;  // "vmedit877712.wav"

class SoundPreview {
 public:
  // Says its lines to `say` (which must outlive the preview); plays through
  // `player`, or through the platform's player (made on first use) when none
  // is given.
  explicit SoundPreview(MessageSink& say, std::unique_ptr<SoundPlayer> player = nullptr);
  SoundPreview(const SoundPreview&) = delete;
  SoundPreview& operator=(const SoundPreview&) = delete;
  // Stops the sound, releases the banks, removes the preview file and folder.
  ~SoundPreview();

  // Opens a bank for reading through the bank's open operation (which says
  // "Loaded ZSB ..." or why not) and appends it; a bank that fails is left out.
  Status loadBank(const std::string& path);
  // "Menu.zsb", "Ambient.zsb", "Effects.zsb" from `first`, then "Stream.zsb"
  // from `second`; each path is the folder text followed directly by the file
  // name (the folder must end with its separator). Failures are skipped.
  void loadStandardBanks(const std::string& first, const std::string& second);
  // Releases every bank in order and empties the list.
  void releaseAll();

  // Plays the first block, in load order, with the name's identifier (see
  // PlaySoundResult). `playing`, when given, tells whether the player took
  // the sound (no audio device: false). `why`, when given, receives the
  // refusal of a preview not written or of a sound the player did not take.
  [[nodiscard]] int play(const std::string& name, bool* playing = nullptr, Status* why = nullptr);
  // Returns when the sound playing has finished.
  void wait();
  void stop();

  std::vector<SoundBank>& banks() { return banks_; }
  // The preview file, "" until the first preview has chosen it.
  const std::string& previewPath() const { return path_; }

 private:
  Status choosePreviewPath();
  SoundPlayer& player();

  MessageSink& say_;
  std::vector<SoundBank> banks_;
  std::unique_ptr<SoundPlayer> player_;
  std::string path_;
  std::string privateFolder_;  // "" when the fallback in the current folder is used
};
