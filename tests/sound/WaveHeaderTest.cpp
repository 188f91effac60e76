/*
 * Checks the header bytes WaveHeader produces for a sound block, field by field at fixed offsets.
 * PCM gives 44 bytes and ADPCM 60, while other compressions give none. The tables include odd
 * inputs such as zero channels and oversized alignments, to pin down the arithmetic. The last test
 * appends samples to a header and passes the file through ReadWave, so that writer and reader are
 * held to the same layout.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "WaveTestFiles.h"
#include "core/Status.h"
#include "sound/Wave.h"

using namespace wavetest;

namespace {

// Takes dataSize and sourceSize separately because they differ for ADPCM: one counts stored bytes,
// the other is the number written to the fact chunk.
SoundBlock Block(uint8_t compression, uint8_t channels, uint8_t bits, uint32_t rate, uint32_t blockAlign,
                 uint32_t dataSize, uint32_t sourceSize) {
  SoundBlock b;
  b.compression = compression;
  b.channels = channels;
  b.bitsPerSample = bits;
  b.sampleRate = rate;
  b.blockAlign = blockAlign;
  b.dataSize = dataSize;
  b.sourceSize = sourceSize;
  return b;
}

}  // namespace

TEST(WaveHeader, PcmFields) {
  struct Case {
    SoundBlock block;
    uint16_t align;
    uint32_t bytesPerSecond;
  };
  // The alignment is worked out as channels * bits / 8 and the block's own blockAlign is ignored:
  // the first case holds 999 but expects 2 * 16 / 8 = 4. Zero channels give zero for both derived
  // fields.
  const Case cases[] = {
      {Block(0, 2, 16, 44100, 999, 1000, 777), 4, 4 * 44100},
      {Block(0, 1, 8, 11025, 0, 3, 3), 1, 11025},
      {Block(0, 1, 16, 22050, 0, 0, 0), 2, 44100},
      {Block(0, 2, 12, 8000, 0, 6, 6), 3, 24000},  // integer division of 12 * 2 / 8
      {Block(0, 0, 16, 8000, 0, 6, 6), 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> h = WaveHeader(c.block);
    ASSERT_EQ(h.size(), 44u);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8-byte chunk header, so it is 44 - 8 = 36 plus the data. An
    // odd data size is not rounded up: 3 bytes give 39.
    EXPECT_EQ(Get32(h, 4), c.block.dataSize + 36);
    EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Get32(h, 16), 16u);
    EXPECT_EQ(Get16(h, 20), 1u);
    EXPECT_EQ(Get16(h, 22), c.block.channels);
    EXPECT_EQ(Get32(h, 24), c.block.sampleRate);
    EXPECT_EQ(Get32(h, 28), c.bytesPerSecond);
    EXPECT_EQ(Get16(h, 32), c.align);
    EXPECT_EQ(Get16(h, 34), c.block.bitsPerSample);
    EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
    EXPECT_EQ(Get32(h, 40), c.block.dataSize);
  }
}

TEST(WaveHeader, PcmHeaderIsTheCanonicalFile) {
  SoundBlock b = Block(0, 2, 16, 44100, 0, 8, 8);
  // PcmWave builds a whole file; cutting it to 44 bytes drops the samples and leaves the header to
  // compare.
  std::vector<uint8_t> canonical = PcmWave(2, 44100, 16, std::vector<uint8_t>(8, 0));
  canonical.resize(44);
  EXPECT_EQ(WaveHeader(b), canonical);
}

TEST(WaveHeader, AdpcmFields) {
  struct Case {
    SoundBlock block;
    uint16_t samplesPerBlock;
    uint32_t bytesPerSecond;
  };
  // Samples per block are (blockAlign / 4 / channels) * 8 - 8 in integer steps: 2056 / 4 / 2 =
  // 257, then 257 * 8 - 8 = 2048. An alignment of 2 divides to 0, and 0 - 8 wraps to 65528 in 16
  // bits. Bytes per second are sampleRate * channels / 2, as each sample takes four bits.
  const Case cases[] = {
      {Block(1, 2, 16, 44100, 2056, 4112, 16384), 2048, 44100},
      {Block(1, 1, 16, 22050, 1028, 2056, 8192), 2048, 11025},
      {Block(1, 1, 16, 8000, 512, 512, 1017), 1016, 4000},
      {Block(1, 2, 16, 8000, 2048, 2048, 2041), 2040, 8000},
      {Block(1, 2, 16, 8000, 0x10404, 0, 0), uint16_t((0x10404u / 4 / 2) * 8 - 8), 8000},  // low 16 bits written
      {Block(1, 1, 16, 8000, 2, 0, 0), uint16_t(0u - 8u), 4000},      // unsigned arithmetic, as computed
      {Block(1, 0, 16, 8000, 1028, 0, 0), 0, 0},                      // no channel: no division by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block.blockAlign);
    std::vector<uint8_t> h = WaveHeader(c.block);
    ASSERT_EQ(h.size(), 60u);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    EXPECT_EQ(Get32(h, 4), c.block.dataSize + 52);
    EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Get32(h, 16), 20u);
    EXPECT_EQ(Get16(h, 20), 17u);
    EXPECT_EQ(Get16(h, 22), c.block.channels);
    EXPECT_EQ(Get32(h, 24), c.block.sampleRate);
    EXPECT_EQ(Get32(h, 28), c.bytesPerSecond);
    // The field has 16 bits, so 0x10404 is written as 0x0404.
    EXPECT_EQ(Get16(h, 32), uint16_t(c.block.blockAlign));
    // The header says 4 bits per sample although the block says 16; the reader turns this back
    // into 16.
    EXPECT_EQ(Get16(h, 34), 4u);
    EXPECT_EQ(Get16(h, 36), 2u);
    EXPECT_EQ(Get16(h, 38), c.samplesPerBlock);
    EXPECT_EQ(std::string(h.begin() + 40, h.begin() + 44), "fact");
    EXPECT_EQ(Get32(h, 44), 4u);
    EXPECT_EQ(Get32(h, 48), c.block.sourceSize);
    EXPECT_EQ(std::string(h.begin() + 52, h.begin() + 56), "data");
    EXPECT_EQ(Get32(h, 56), c.block.dataSize);
  }
}

TEST(WaveHeader, OtherCompressionsWriteNothing) {
  for (uint8_t compression : {2, 3, 255}) EXPECT_TRUE(WaveHeader(Block(compression, 1, 16, 8000, 0, 4, 4)).empty());
}

TEST(WaveHeader, WrittenWavesReadBack) {
  testsupport::TempDir dir;
  // The values are chosen to survive the trip. A PCM header has no place for sourceSize, so it
  // must equal the 12 data bytes, and blockAlign must be 0 because the reader reports 0 for PCM.
  // The ADPCM sourceSize of 4096 comes back from the fact chunk, even though the data is far
  // shorter than one 2056-byte block.
  for (const SoundBlock& b : {Block(0, 2, 16, 44100, 0, 12, 12), Block(1, 2, 16, 22050, 2056, 12, 4096)}) {
    std::vector<uint8_t> file = WaveHeader(b);
    std::vector<uint8_t> samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    file.insert(file.end(), samples.begin(), samples.end());
    testsupport::WriteBytes(dir.file("w.wav"), file);
    SoundBlock back;
    std::vector<uint8_t> data;
    ASSERT_TRUE(Succeeded(ReadWave(dir.file("w.wav"), back, data)));
    EXPECT_EQ(data, samples);
    EXPECT_EQ(back.compression, b.compression);
    EXPECT_EQ(back.blockAlign, b.blockAlign);
    EXPECT_EQ(back.sourceSize, b.sourceSize);
    EXPECT_EQ(back.channels, b.channels);
    EXPECT_EQ(back.bitsPerSample, b.bitsPerSample);
    EXPECT_EQ(back.sampleRate, b.sampleRate);
  }
}
