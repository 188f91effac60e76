// The Linux wave player, through SDL's audio output.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <atomic>
#include <cstring>

#include "core/Status.h"
#include "core/SoundPlayer.h"

namespace {

class SdlSoundPlayer : public SoundPlayer {
 public:
  SdlSoundPlayer() = default;
  SdlSoundPlayer(const SdlSoundPlayer&) = delete;
  SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;
  ~SdlSoundPlayer() override {
    stop();
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  void stop() override {
    // Closing the device waits for the audio thread, so nothing reads the
    // samples once it returns.
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (samples_) SDL_FreeWAV(samples_);
    samples_ = nullptr;
    length_ = 0;
    position_ = 0;
  }

  Status play(const std::string& path) override {
    stop();
    if (!initialised_) {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return Refuse("", std::string("no audio device can be opened: ") + SDL_GetError());
      initialised_ = true;
    }
    SDL_AudioSpec wanted;
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path.c_str(), &wanted, &samples, &length))
      return Refuse(path, std::string("cannot play the wave: ") + SDL_GetError());
    wanted.samples = 1024;
    wanted.callback = &SdlSoundPlayer::Feed;
    wanted.userdata = this;
    SDL_AudioSpec obtained;
    // No change of format allowed: SDL converts for the device, and the
    // callback hands over the file's own samples.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (!device) {
      SDL_FreeWAV(samples);
      return Refuse("", std::string("no audio device can be opened: ") + SDL_GetError());
    }
    device_ = device;
    samples_ = samples;
    length_ = length;
    position_ = 0;
    silence_ = obtained.silence;
    bufferMs_ = obtained.freq > 0 ? Uint32(uint64_t(obtained.samples) * 1000 / obtained.freq) : 0;
    const uint64_t bytesPerSecond =
        uint64_t(obtained.freq) * obtained.channels * (SDL_AUDIO_BITSIZE(obtained.format) / 8);
    durationMs_ = bytesPerSecond ? Uint32(uint64_t(length) * 1000 / bytesPerSecond) : 0;
    drained_.store(false);
    SDL_PauseAudioDevice(device_, 0);
    return Status();
  }

  void wait() override {
    if (!device_) return;
    // Real time plus a generous margin: a device that stalls or is lost does
    // not keep the caller waiting for ever.
    const Uint32 deadline = SDL_GetTicks() + durationMs_ + 5000;
    while (!drained_.load() && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING &&
           !SDL_TICKS_PASSED(SDL_GetTicks(), deadline))
      SDL_Delay(5);
    // The last buffer handed over still has to come out of the device.
    SDL_Delay(bufferMs_ + 20);
    stop();
  }

 private:
  // Runs on SDL's audio thread, under the device lock.
  static void Feed(void* self, Uint8* stream, int len) {
    auto* player = static_cast<SdlSoundPlayer*>(self);
    const Uint32 left = player->length_ - player->position_;
    const Uint32 n = Uint32(len) < left ? Uint32(len) : left;
    // A call that finds nothing left means the buffer holding the last
    // samples has already gone to the device.
    if (n == 0) player->drained_.store(true);
    if (n) std::memcpy(stream, player->samples_ + player->position_, n);
    if (Uint32(len) > n) std::memset(stream + n, player->silence_, size_t(len) - n);
    player->position_ += n;
  }

  bool initialised_ = false;
  SDL_AudioDeviceID device_ = 0;
  Uint8* samples_ = nullptr;
  Uint32 length_ = 0;
  Uint32 position_ = 0;  // read and written by the audio thread only while the device is open
  Uint8 silence_ = 0;
  Uint32 bufferMs_ = 0;
  Uint32 durationMs_ = 0;
  std::atomic<bool> drained_{false};
};

}  // namespace

std::unique_ptr<SoundPlayer> NewPlatformSoundPlayer() { return std::make_unique<SdlSoundPlayer>(); }
