// The platform's wave player, heard through SDL's disk audio driver, which
// writes what the device is given to a file.
#include <chrono>
#include <vector>

#include "TestSupport.h"
#include "core/Status.h"
#include "core/SoundPlayer.h"
#include "tests/sound/SoundBankTestFiles.h"

using banktest::PcmWave;
using banktest::PlayedBetweenSilence;
using testsupport::ReadBytes;
using testsupport::ScopedEnv;
using testsupport::WriteBytes;

namespace {

// Both variables are set when the fixture is built, before a test body makes its player, so SDL
// finds them when it opens the device. Each test has its own device.raw.
class SoundPlayerTest : public testsupport::FileTest {
 protected:
  ScopedEnv driver{"SDL_AUDIODRIVER", "disk"};
  ScopedEnv output{"SDL_DISKAUDIOFILE", file("device.raw")};
};

// Gives values from 1 to 250 and never 0, the silence of 16-bit sound. With different steps two
// sounds differ from their second byte on, so one cannot pass for the other.
std::vector<uint8_t> Ramp(size_t n, int step) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(1 + (i * size_t(step)) % 250);
  return out;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// At 8000 one-byte samples a second, 40000 bytes last 5 s and 2400 bytes 0.3 s. The limit of 4 s
// therefore fails if the first sound plays out, and the 0.25 s leaves a little room for timing.
TEST_F(SoundPlayerTest, StoppedAndPlayedAgainTheDeviceGetsTheSecondSoundAndWaitLastsItsLength) {
  const std::vector<uint8_t> first = Ramp(40000, 3);  // 5 s: cut off by the stop
  const std::vector<uint8_t> second = Ramp(2400, 7);  // 0.3 s
  WriteBytes(file("first.wav"), PcmWave(8, 1, 8000, first));
  WriteBytes(file("second.wav"), PcmWave(8, 1, 8000, second));
  std::unique_ptr<SoundPlayer> player = NewPlatformSoundPlayer();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(Succeeded(player->play(file("first.wav"))));
  player->stop();
  ASSERT_TRUE(Succeeded(player->play(file("second.wav"))));
  player->wait();
  EXPECT_LT(Seconds(started), 4.0);  // the first sound did not play to its end
  const auto again = std::chrono::steady_clock::now();
  ASSERT_TRUE(Succeeded(player->play(file("second.wav"))));
  player->wait();
  EXPECT_GE(Seconds(again), 0.25);  // waits for the sound, played in real time
  // 0x80 is the middle of unsigned 8-bit samples and so their silence; for signed 16-bit samples
  // it is 0.
  EXPECT_TRUE(PlayedBetweenSilence(ReadBytes(file("device.raw")), second, 0x80));
}

TEST_F(SoundPlayerTest, SixteenBitStereoReachesTheDeviceUnchanged) {
  // 8820 bytes are 2205 frames of four bytes, 0.1 s of sound.
  std::vector<uint8_t> samples = Ramp(8820, 5);  // 16-bit stereo, 22050 Hz
  WriteBytes(file("s.wav"), PcmWave(16, 2, 22050, samples));
  // Shortens the disk driver's pause between writes, as this test checks the bytes and not the
  // timing.
  ScopedEnv fast("SDL_DISKAUDIODELAY", "1");
  std::unique_ptr<SoundPlayer> player = NewPlatformSoundPlayer();
  ASSERT_TRUE(Succeeded(player->play(file("s.wav"))));
  player->wait();
  player->wait();  // nothing playing: returns at once
  EXPECT_TRUE(PlayedBetweenSilence(ReadBytes(file("device.raw")), samples, 0));
}

TEST_F(SoundPlayerTest, NoDeviceOrNoWaveIsRefusedWithTheReason) {
  WriteBytes(file("s.wav"), PcmWave(8, 1, 8000, Ramp(100, 1)));
  testsupport::WriteText(file("bad.wav"), "not a wave");
  {
    std::unique_ptr<SoundPlayer> player = NewPlatformSoundPlayer();
    const Status refused = player->play(file("bad.wav"));
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.message().find(file("bad.wav")), std::string::npos);
  }
  // Replaces the fixture's setting for the rest of the test. Making a player still works; the
  // refusal comes from play.
  ScopedEnv none("SDL_AUDIODRIVER", "no-such-driver");
  std::unique_ptr<SoundPlayer> player = NewPlatformSoundPlayer();
  const Status refused2 = player->play(file("s.wav"));
  EXPECT_FALSE(refused2);
  EXPECT_NE(refused2.message().find("no audio device can be opened"), std::string::npos) << refused2.message();
  // After a refused play nothing is running, and both calls must simply return.
  player->wait();
  player->stop();
}
