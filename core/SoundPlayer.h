// The platform's wave player: plays one wave file in the background and can be
// stopped and started again. Sound previews play through it; tests hand the
// previews a stand-in instead.
#pragma once
#include <memory>
#include <string>

#include "core/Status.h"

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;

  // Stops whatever is playing. Afterwards the player no longer uses the file
  // it was given, which may then be rewritten.
  virtual void stop() = 0;

  // Stops what is playing, then starts playing the wave file at `path` and
  // returns at once; the sound goes on in the background. Refused when the
  // file cannot be played or no audio device can be opened.
  virtual Status play(const std::string& path) = 0;

  // Returns when the sound started last has finished playing (at once when
  // nothing plays), then releases the audio device.
  virtual void wait() = 0;
};

// The platform's own player. On Windows it is the system's sound player
// (PlaySoundA). On Linux it plays through SDL's audio output,
// whose usual settings apply (SDL_AUDIODRIVER chooses the driver; the "disk"
// driver writes what is played to SDL_DISKAUDIOFILE instead of a sound card).
std::unique_ptr<SoundPlayer> NewPlatformSoundPlayer();
