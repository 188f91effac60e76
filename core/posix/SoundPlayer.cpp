// The Linux wave player, through SDL's audio output. SDL (with the dozens of
// audio and display libraries it brings) is opened only when a sound is first
// played, so that no other verb pays for loading it.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <type_traits>

#include "core/Status.h"
#include "core/SoundPlayer.h"

namespace {

// The SDL functions the player calls, looked up in the library when it is
// first needed.
struct Sdl {
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_GetError) GetError = nullptr;
  decltype(&SDL_RWFromFile) RWFromFile = nullptr;
  decltype(&SDL_LoadWAV_RW) LoadWAV_RW = nullptr;
  decltype(&SDL_FreeWAV) FreeWAV = nullptr;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
  decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus = nullptr;
  decltype(&SDL_GetTicks) GetTicks = nullptr;
  decltype(&SDL_Delay) Delay = nullptr;

  // Opens the library (it stays loaded: SDL's threads may outlive a player)
  // and finds every function; refused, naming what is missing, otherwise.
  Status Load() {
    if (Delay) return Status();
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      return Refuse("", std::string("no audio output: SDL2 cannot be loaded: ") + (why ? why : "not found"));
    }
    Status found;
    auto find = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
      if (!function && found) found = Refuse("", std::string("no audio output: SDL2 lacks ") + name);
    };
    find(InitSubSystem, "SDL_InitSubSystem");
    find(QuitSubSystem, "SDL_QuitSubSystem");
    find(GetError, "SDL_GetError");
    find(RWFromFile, "SDL_RWFromFile");
    find(LoadWAV_RW, "SDL_LoadWAV_RW");
    find(FreeWAV, "SDL_FreeWAV");
    find(OpenAudioDevice, "SDL_OpenAudioDevice");
    find(CloseAudioDevice, "SDL_CloseAudioDevice");
    find(PauseAudioDevice, "SDL_PauseAudioDevice");
    find(GetAudioDeviceStatus, "SDL_GetAudioDeviceStatus");
    find(GetTicks, "SDL_GetTicks");
    find(Delay, "SDL_Delay");
    if (!found) Delay = nullptr;
    return found;
  }
};

class SdlSoundPlayer : public SoundPlayer {
 public:
  SdlSoundPlayer() = default;
  SdlSoundPlayer(const SdlSoundPlayer&) = delete;
  SdlSoundPlayer& operator=(const SdlSoundPlayer&) = delete;
  ~SdlSoundPlayer() override {
    stop();
    if (initialised_) sdl_.QuitSubSystem(SDL_INIT_AUDIO);
  }

  void stop() override {
    // Closing the device waits for the audio thread, so nothing reads the
    // samples once it returns.
    if (device_) sdl_.CloseAudioDevice(device_);
    device_ = 0;
    if (samples_) sdl_.FreeWAV(samples_);
    samples_ = nullptr;
    length_ = 0;
    position_ = 0;
  }

  Status play(const std::string& path) override {
    stop();
    if (Status loaded = sdl_.Load(); !loaded) return loaded;
    if (!initialised_) {
      if (sdl_.InitSubSystem(SDL_INIT_AUDIO) != 0)
        return Refuse("", std::string("no audio device can be opened: ") + sdl_.GetError());
      initialised_ = true;
    }
    SDL_AudioSpec wanted;
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!sdl_.LoadWAV_RW(sdl_.RWFromFile(path.c_str(), "rb"), 1, &wanted, &samples, &length))
      return Refuse(path, std::string("cannot play the wave: ") + sdl_.GetError());
    wanted.samples = 1024;
    wanted.callback = &SdlSoundPlayer::Feed;
    wanted.userdata = this;
    SDL_AudioSpec obtained;
    // No change of format allowed: SDL converts for the device, and the
    // callback hands over the file's own samples.
    SDL_AudioDeviceID device = sdl_.OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (!device) {
      sdl_.FreeWAV(samples);
      return Refuse("", std::string("no audio device can be opened: ") + sdl_.GetError());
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
    sdl_.PauseAudioDevice(device_, 0);
    return Status();
  }

  void wait() override {
    if (!device_) return;
    // Real time plus a generous margin: a device that stalls or is lost does
    // not keep the caller waiting for ever.
    const Uint32 deadline = sdl_.GetTicks() + durationMs_ + 5000;
    while (!drained_.load() && sdl_.GetAudioDeviceStatus(device_) == SDL_AUDIO_PLAYING &&
           !SDL_TICKS_PASSED(sdl_.GetTicks(), deadline))
      sdl_.Delay(5);
    // The last buffer handed over still has to come out of the device.
    sdl_.Delay(bufferMs_ + 20);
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

  Sdl sdl_;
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
