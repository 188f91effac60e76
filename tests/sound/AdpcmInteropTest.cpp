// Our wave reader and codec against the real tools: sox decodes IMA ADPCM
// with the same per-sample arithmetic as ours, so its decode must equal ours
// except for the one header sample per block that the usual wave convention
// outputs and the bank framing does not. ffmpeg rounds each step its own way:
// it is used only to check that our ADPCM waves open and sound the same.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "WaveTestFiles.h"
#include "core/Status.h"
#include "sound/Adpcm.h"
#include "sound/Wave.h"

using namespace wavetest;
using testsupport::FileTest;

namespace {

struct Wave {
  SoundBlock block;
  std::vector<uint8_t> data;
};

// Frames of interleaved 16-bit samples.
struct Frames {
  int channels = 1;
  std::vector<int16_t> samples;
  size_t count() const { return samples.size() / channels; }
  int16_t at(size_t frame, int channel) const { return samples[frame * channels + channel]; }
};

Frames ToFrames(const std::vector<uint8_t>& bytes, int channels) { return Frames{channels, Samples(bytes)}; }

// Compares our decode (2B - 8 frames per block of B bytes per channel) with a
// decode in the usual convention (2B - 7 frames per block: the header sample,
// then the coded ones). Every frame of theirs is accounted for: each header
// sample must equal the block's stored predictor, every other frame must
// equal ours.
void ExpectSameDecode(const Frames& ours, const Frames& theirs, const std::vector<uint8_t>& adpcm,
                      uint32_t blockAlign) {
  ASSERT_EQ(ours.channels, theirs.channels);
  const int channels = ours.channels;
  const size_t blockBytes = blockAlign / channels;
  const size_t oursPerBlock = 2 * blockBytes - 8, theirsPerBlock = oursPerBlock + 1;
  ASSERT_GT(theirs.count(), 0u);
  size_t headerMismatches = 0, mismatches = 0, unmatched = 0, covered = 0;
  for (size_t f = 0; f < theirs.count(); ++f) {
    const size_t block = f / theirsPerBlock, m = f % theirsPerBlock;
    for (int c = 0; c < channels; ++c) {
      if (m == 0) {
        // The header of channel c of this block: its first 4-byte group.
        const size_t at = block * blockAlign + 4 * c;
        if (at + 2 > adpcm.size() || int16_t(Get16(adpcm, at)) != theirs.at(f, c)) ++headerMismatches;
        continue;
      }
      const size_t mine = block * oursPerBlock + (m - 1);
      if (mine >= ours.count()) {
        ++unmatched;
        continue;
      }
      covered = mine + 1;
      if (ours.at(mine, c) != theirs.at(f, c) && mismatches++ < 5)
        ADD_FAILURE() << "frame " << f << " channel " << c << ": ours " << ours.at(mine, c) << ", theirs "
                      << theirs.at(f, c);
    }
  }
  EXPECT_EQ(headerMismatches, 0u);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(unmatched, 0u);
  // Theirs may stop at the fact chunk's count, inside the last block.
  EXPECT_GE(covered + oursPerBlock, ours.count());
}

// Drops the header sample of each block from a decode in the usual convention.
Frames DropHeaderSamples(const Frames& theirs, uint32_t blockAlign) {
  const size_t perBlock = 2 * (blockAlign / theirs.channels) - 7;
  Frames out{theirs.channels, {}};
  for (size_t f = 0; f < theirs.count(); ++f)
    if (f % perBlock != 0)
      for (int c = 0; c < theirs.channels; ++c) out.samples.push_back(theirs.at(f, c));
  return out;
}

class AdpcmInterop : public FileTest {
 protected:
  Wave Read(const std::string& path) {
    Wave w;
    EXPECT_TRUE(Succeeded(ReadWave(path, w.block, w.data)));
    return w;
  }

  // sox's decode of an ADPCM wave to 16-bit PCM, read back with our reader.
  Frames SoxDecode(const std::string& in) {
    const std::string out = in + ".sox.wav";
    auto r = testsupport::Run({"sox", in, "-e", "signed-integer", "-b", "16", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Wave w = Read(out);
    EXPECT_EQ(w.block.compression, 0);
    EXPECT_EQ(w.block.bitsPerSample, 16);
    return ToFrames(w.data, w.block.channels);
  }

  // ffmpeg's decode as raw 16-bit samples.
  Frames FfmpegDecode(const std::string& in, int channels) {
    const std::string out = in + ".ffmpeg.raw";
    auto r = testsupport::Run({"ffmpeg", "-v", "error", "-y", "-i", in, "-f", "s16le", "-c:a", "pcm_s16le", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ToFrames(testsupport::ReadBytes(out), channels);
  }

  // A sine-mix PCM source written as a canonical wave.
  std::string WriteSource(const std::string& name, size_t frames, int channels, uint32_t rate, double gain = 1) {
    source = SineMix(frames, channels, rate, gain);
    const std::string path = file(name);
    testsupport::WriteBytes(path, PcmWave(uint16_t(channels), rate, 16, SampleBytes(source)));
    return path;
  }

  std::vector<int16_t> source;
};

struct ToolCase {
  const char* tool;
  int channels;
  uint32_t rate;
  size_t frames;
};

}  // namespace

TEST_F(AdpcmInterop, AdpcmWavesOfOtherToolsReadAndDecodeAsSoxDoes) {
  REQUIRE_PEER("sox");
  REQUIRE_PEER("ffmpeg");
  const ToolCase cases[] = {
      {"sox", 1, 22050, 22050}, {"sox", 2, 44100, 30000}, {"sox", 1, 8000, 777},
      {"ffmpeg", 1, 22050, 22050}, {"ffmpeg", 2, 44100, 30000}, {"ffmpeg", 2, 11025, 100},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tool << " " << c.channels << " channels " << c.rate << " Hz");
    const std::string in = WriteSource("src.wav", c.frames, c.channels, c.rate);
    const std::string ima = file(std::string(c.tool) + ".wav");
    auto r = std::string(c.tool) == "sox"
                 ? testsupport::Run({"sox", in, "-e", "ima-adpcm", ima})
                 : testsupport::Run({"ffmpeg", "-v", "error", "-y", "-i", in, "-c:a", "adpcm_ima_wav", ima});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> image = testsupport::ReadBytes(ima);

    Wave w = Read(ima);
    EXPECT_EQ(w.block.compression, 1);
    EXPECT_EQ(w.block.bitsPerSample, 16);
    EXPECT_EQ(w.block.channels, c.channels);
    EXPECT_EQ(w.block.sampleRate, c.rate);
    EXPECT_EQ(w.block.blockAlign, Get16(image, 32));  // both tools write the format chunk first
    EXPECT_GE(w.block.sourceSize, c.frames);            // the fact chunk's count (ffmpeg counts its padding)
    EXPECT_EQ(w.block.dataSize, w.data.size());
    ASSERT_GT(w.block.blockAlign, 4u * c.channels);

    SoundBlock block = w.block;
    std::vector<uint8_t> pcm;
    ASSERT_TRUE(AdpcmDecode(block, w.data, pcm));
    EXPECT_EQ(block.dataSize, pcm.size());
    ExpectSameDecode(ToFrames(pcm, c.channels), SoxDecode(ima), w.data, w.block.blockAlign);
  }
}

TEST_F(AdpcmInterop, OurAdpcmWavesDecodeInSoxAsInOurDecoder) {
  REQUIRE_PEER("sox");
  for (int channels : {1, 2}) {
    for (size_t frames : {size_t(4096), size_t(10000), size_t(2050)}) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << frames << " frames");
      WriteSource("src.wav", frames, channels, 44100);
      SoundBlock block;
      std::vector<uint8_t> pcm, adpcm, decoded;
      ASSERT_TRUE(Succeeded(ReadWave(file("src.wav"), block, pcm)));
      ASSERT_TRUE(AdpcmEncode(block, pcm, adpcm));
      SoundBlock decodedBlock = block;
      ASSERT_TRUE(AdpcmDecode(decodedBlock, adpcm, decoded));

      // Our wave, then a copy whose samples-per-block field has the usual value 2 * (B - 4) + 1.
      std::vector<uint8_t> wave = WaveHeader(block);
      ASSERT_EQ(wave.size(), 60u);
      EXPECT_EQ(Get16(wave, 38), 2048u);
      wave.insert(wave.end(), adpcm.begin(), adpcm.end());
      testsupport::WriteBytes(file("ours.wav"), wave);
      std::vector<uint8_t> usual = wave;
      const uint16_t samplesPerBlock = uint16_t(2 * (block.blockAlign / channels - 4) + 1);
      usual[38] = uint8_t(samplesPerBlock);
      usual[39] = uint8_t(samplesPerBlock >> 8);
      testsupport::WriteBytes(file("usual.wav"), usual);

      const Frames ours = ToFrames(decoded, channels);
      ExpectSameDecode(ours, SoxDecode(file("usual.wav")), adpcm, block.blockAlign);
      // And what we decode is the source, closely.
      EXPECT_GT(SnrDb(source, ours.samples), 40.0);
    }
  }
}

TEST_F(AdpcmInterop, FfmpegOpensOurAdpcmWavesAndTheySoundTheSame) {
  REQUIRE_PEER("ffmpeg");
  for (int channels : {1, 2}) {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    WriteSource("src.wav", 3 * 2048 + 1000, channels, 44100, 2);
    SoundBlock block;
    std::vector<uint8_t> pcm, adpcm;
    ASSERT_TRUE(ReadWave(file("src.wav"), block, pcm));
    ASSERT_TRUE(AdpcmEncode(block, pcm, adpcm));
    std::vector<uint8_t> wave = WaveHeader(block);
    wave.insert(wave.end(), adpcm.begin(), adpcm.end());
    testsupport::WriteBytes(file("ours.wav"), wave);

    const Frames theirs = DropHeaderSamples(FfmpegDecode(file("ours.wav"), channels), block.blockAlign);
    EXPECT_GE(theirs.count(), 3u * 2048);
    // ffmpeg's decoder rounds each step up where ours truncates, so its
    // decode drifts a little from ours within each 2048-sample block; a loud
    // sine mix keeps that drift well below the signal.
    EXPECT_GT(SnrDb(source, theirs.samples), 40.0);
  }
}

TEST_F(AdpcmInterop, ExportedWavesPlayInSox) {
  REQUIRE_PEER("sox");
  // A bank-like file holding one ADPCM block; exported decoded and as it is,
  // sox reads both and they hold the sound.
  const std::vector<int16_t> src = SineMix(5000, 2, 22050);
  std::vector<uint8_t> pcm = SampleBytes(src);
  SoundBlock block;
  block.channels = 2;
  block.bitsPerSample = 16;
  block.sampleRate = 22050;
  block.dataSize = block.sourceSize = uint32_t(pcm.size());
  std::vector<uint8_t> adpcm;
  ASSERT_TRUE(AdpcmEncode(block, pcm, adpcm));
  std::vector<uint8_t> bank(200, 0xAB);
  block.offset = 164;
  block.headerSize = 36;
  bank.insert(bank.end(), adpcm.begin(), adpcm.end());
  testsupport::WriteBytes(file("bank.zsb"), bank);
  std::FILE* f = std::fopen(file("bank.zsb").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const Status decodedOk = ExportBlockAsWave(f, block, file("decoded.wav"), true, false, SilentMessages());
  std::fclose(f);
  ASSERT_TRUE(Succeeded(decodedOk));
  auto r = testsupport::Run({"sox", file("decoded.wav"), "-t", "raw", file("decoded.raw")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<int16_t> played = Samples(testsupport::ReadBytes(file("decoded.raw")));
  EXPECT_EQ(played.size(), src.size());
  EXPECT_GT(SnrDb(src, played), 40.0);
  auto info = testsupport::Run({"sox", "--i", "-c", file("decoded.wav")});
  EXPECT_EQ(info.out, "2\n");
}

TEST_F(AdpcmInterop, PcmWavesOfOtherToolsReadToTheSameSamples) {
  REQUIRE_PEER("sox");
  REQUIRE_PEER("ffmpeg");
  for (int channels : {1, 2}) {
    SCOPED_TRACE(testing::Message() << channels << " channels");
    const std::string in = WriteSource("src.wav", 3001, channels, 22050);
    const std::vector<uint8_t> expected = SampleBytes(source);
    // ffmpeg writes a LIST chunk between the format and data chunks.
    auto r = testsupport::Run({"ffmpeg", "-v", "error", "-y", "-i", in, "-c:a", "pcm_s16le", file("ff.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = testsupport::Run({"sox", in, file("sox.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"ff.wav", "sox.wav"}) {
      SCOPED_TRACE(name);
      Wave w = Read(file(name));
      EXPECT_EQ(w.data, expected);
      EXPECT_EQ(w.block.compression, 0);
      EXPECT_EQ(w.block.blockAlign, 0u);
      EXPECT_EQ(w.block.dataSize, expected.size());
      EXPECT_EQ(w.block.sourceSize, expected.size());
      EXPECT_EQ(w.block.channels, channels);
      EXPECT_EQ(w.block.bitsPerSample, 16);
      EXPECT_EQ(w.block.sampleRate, 22050u);
    }
  }
  // 8-bit unsigned PCM passes through unchanged.
  auto r = testsupport::Run({"sox", file("src.wav"), "-b", "8", "-e", "unsigned-integer", file("u8.wav")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Wave w = Read(file("u8.wav"));
  EXPECT_EQ(w.block.bitsPerSample, 8);
  EXPECT_EQ(w.data.size(), 2u * 3001);
}
