// The Windows wave player: the system's own sound player (PlaySoundA).
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdint>
#include <cstring>

#include "core/Platform.h"
#include "core/Status.h"
#include "core/SoundPlayer.h"

namespace {

uint32_t U32At(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// How long the wave at `path` plays, in milliseconds, from its "fmt " byte
// rate and its "data" size; 0 when the header cannot be read.
DWORD PlayingTime(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  unsigned char header[12];
  uint32_t byteRate = 0, dataSize = 0;
  if (std::fread(header, 1, 12, file) == 12 && std::memcmp(header, "RIFF", 4) == 0 &&
      std::memcmp(header + 8, "WAVE", 4) == 0) {
    unsigned char chunk[8];
    while (std::fread(chunk, 1, 8, file) == 8) {
      const uint32_t size = U32At(chunk + 4);
      if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 12) {
        unsigned char fmt[12];
        if (std::fread(fmt, 1, 12, file) != 12) break;
        byteRate = U32At(fmt + 8);
        if (std::fseek(file, long(size - 12 + (size & 1)), SEEK_CUR) != 0) break;
      } else if (std::memcmp(chunk, "data", 4) == 0) {
        dataSize = size;
        break;
      } else if (std::fseek(file, long(size + (size & 1)), SEEK_CUR) != 0) {
        break;
      }
    }
  }
  std::fclose(file);
  return byteRate ? DWORD(uint64_t(dataSize) * 1000 / byteRate) : 0;
}

class SystemSoundPlayer : public SoundPlayer {
 public:
  ~SystemSoundPlayer() override { stop(); }

  void stop() override {
    // Stops the sound and lets go of its file.
    if (playing_) PlaySoundA(nullptr, nullptr, 0);
    playing_ = false;
  }

  Status play(const std::string& path) override {
    stop();
    durationMs_ = PlayingTime(path);
    startedAt_ = GetTickCount64();
    if (!PlaySystemSound(path)) return Refuse(path, "cannot play the wave: the system's sound player refused it");
    playing_ = true;
    return Status();
  }

  void wait() override {
    if (!playing_) return;
    const ULONGLONG end = startedAt_ + durationMs_ + 100;
    const ULONGLONG now = GetTickCount64();
    if (now < end) Sleep(DWORD(end - now));
    stop();
  }

 private:
  bool playing_ = false;
  DWORD durationMs_ = 0;
  ULONGLONG startedAt_ = 0;
};

}  // namespace

std::unique_ptr<SoundPlayer> NewPlatformSoundPlayer() { return std::make_unique<SystemSoundPlayer>(); }
