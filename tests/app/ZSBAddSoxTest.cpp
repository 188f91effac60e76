// Waves made by sox go into a bank with ZSBAdd and come back out with
// `vmtool bank export` holding the same samples.
#include <cmath>

#include "TestSupport.h"
#include "tests/sound/SoundBankTestFiles.h"

using namespace banktest;
using testsupport::ReadBytes;

using testsupport::RunVmtool;
using testsupport::WriteBytes;

namespace {

// Gives each test an empty bank in its own folder and helpers that run sox and ZSBAdd there. Both
// programs start in that folder, so a plain name such as "b.zsb" and the path from file("b.zsb")
// reach the same file.
class ZSBAddSox : public testsupport::FileTest {
 protected:
  void SetUp() override {
    // ZSBAdd does not create a bank, so one without blocks has to exist first.
    WriteBytes(file("b.zsb"), EmptyBank());
  }
  void Sox(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"sox"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testsupport::Run(argv, std::string(), dir.path());
    // A failed ASSERT leaves only this helper; the calling test carries on with whatever files
    // there are.
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  std::string Zsb(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {testsupport::ZsbAddPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv, std::string(), dir.path()).out;
  }
  // The samples of a wave as sox reads them, as signed 16-bit raw.
  std::vector<int16_t> SoxSamples(const std::string& wave) {
    // Sox widens 8-bit waves to 16 bits here, so one comparison serves both depths.
    Sox({wave, "-t", "raw", "-e", "signed", "-b", "16", "-L", file(wave + ".raw")});
    std::vector<uint8_t> raw = ReadBytes(file(wave + ".raw"));
    std::vector<int16_t> out(raw.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = int16_t(LoadU16(raw.data() + 2 * i));
    return out;
  }
};

}  // namespace

TEST_F(ZSBAddSox, PcmWavesComeBackWithTheSameSamples) {
  REQUIRE_PEER("sox");
  struct Case {
    const char* wave;
    std::vector<std::string> format;
    const char* name;
  };
  const Case cases[] = {
      {"s8.wav", {"-r", "11025", "-b", "8", "-c", "1"}, "Eight Bit"},
      {"s16.wav", {"-r", "22050", "-b", "16", "-c", "2"}, "Sixteen\\Bit"},
      {"odd.wav", {"-r", "8000", "-b", "8", "-c", "1"}, "odd length"},
  };
  // The bank starts empty and each name is new, so the case's index is also its block number.
  size_t number = 0;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-n"};
    args.insert(args.end(), c.format.begin(), c.format.end());
    args.push_back(c.wave);
    for (std::string a : {"synth", "0.2013", "sine", "300-2000", "gain", "-3"}) args.push_back(a);
    Sox(args);
    EXPECT_EQ(Zsb({"b.zsb", c.wave, c.name}), "Loaded ZSB \"b.zsb\"\nAdded sound \"" + std::string(c.name) +
                                                  "\" from \"" + c.wave + "\"\nSaved ZSB.\n");
    // "s8.wav" comes back as "backs8.wav", which leaves the original in place for comparison.
    std::string out = std::string("back") + c.wave;
    auto r = RunVmtool({"bank", "export", file("b.zsb"), c.name, file(out)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only the sample data is compared, because sox and vmtool may write different headers around
    // it.
    EXPECT_EQ(WaveData(ReadBytes(file(out))), WaveData(ReadBytes(file(c.wave)))) << c.wave;
    // Reading both files through sox also proves the exported header: a wrong depth or channel
    // count would change these samples.
    EXPECT_EQ(SoxSamples(out), SoxSamples(c.wave)) << c.wave;
    // The same block by its number.
    r = RunVmtool({"bank", "export", file("b.zsb"), std::to_string(number), file("n" + out)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadBytes(file("n" + out)), ReadBytes(file(out)));
    ++number;
  }
}

TEST_F(ZSBAddSox, CompressedWavesDecodeCloseToTheOriginal) {
  REQUIRE_PEER("sox");
  Sox({"-n", "-r", "22050", "-b", "16", "-c", "2", "tone.wav", "synth", "0.5", "sine", "440", "sine", "660", "gain",
       "-6"});
  EXPECT_EQ(Zsb({"-c", "b.zsb", "tone.wav", "Tone"}),
            "Loaded ZSB \"b.zsb\"\nAdded sound \"Tone\" from \"tone.wav\" (compressed)\nSaved ZSB.\n");
  std::vector<uint8_t> bank = ReadBytes(file("b.zsb"));
  Entry e = EntryAt(bank, 0);
  EXPECT_EQ(e.compression, 1);
  // Eight bytes of block headers leave 2048 bytes of 4-bit codes: 4096 codes, or 2048 frames of
  // two channels.
  EXPECT_EQ(e.blockAlign, 2056u);
  // The sound was added as "Tone"; looking it up as "tone" shows that case does not matter.
  auto r = RunVmtool({"bank", "export", file("b.zsb"), "tone", file("back.wav"), "--decode"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<int16_t> original = SoxSamples("tone.wav");
  std::vector<int16_t> decoded = SoxSamples("back.wav");
  // 11025 frames: five full blocks and a short one of 785 frames, of which
  // the odd last one is not encoded.
  ASSERT_EQ(decoded.size(), size_t(2 * (5 * 2048 + 784)));
  // Signal to noise in decibels: above 25 dB the error's energy is less than about 1/316 of the
  // signal's.
  double signal = 0, noise = 0;
  // Bounded by the decoded size, 22048 values, since the original holds two more.
  for (size_t i = 0; i < decoded.size(); ++i) {
    signal += double(original[i]) * original[i];
    noise += double(original[i] - decoded[i]) * (original[i] - decoded[i]);
  }
  EXPECT_GT(10 * std::log10(signal / noise), 25.0);
  // The compressed block itself exported: an IMA ADPCM wave header that
  // ffprobe recognises.
  r = RunVmtool({"bank", "export", file("b.zsb"), "0", file("ima.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Asked for only here, so the checks above do not depend on ffprobe.
  REQUIRE_PEER("ffprobe");
  auto info = testsupport::Run({"ffprobe", "-v", "error", "-show_streams", file("ima.wav")});
  EXPECT_NE(info.out.find("codec_name=adpcm_ima_wav"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("channels=2"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("sample_rate=22050"), std::string::npos) << info.out;
}
