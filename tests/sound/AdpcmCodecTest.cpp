/*
 * Checks the ADPCM encoder and decoder against sizes, bytes and samples worked out in advance, and
 * against each other. Most tests build samples, turn them into bytes, describe them in a
 * SoundBlock and pass both to AdpcmEncode, then often hand the result to AdpcmDecode. Both calls
 * rewrite the SoundBlock in place, so the record left by encoding is the one decoding needs, and
 * the order matters. Stereo is checked by splitting its stream and comparing each half with a mono
 * encode of the same channel.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "WaveTestFiles.h"
#include "sound/Adpcm.h"

using namespace wavetest;

namespace {

// dataSize and sourceSize both start as the PCM byte count. Tests that need a record disagreeing
// with its buffer pass a different number here.
SoundBlock PcmBlock(uint8_t channels, uint8_t bits, uint32_t bytes) {
  SoundBlock b;
  b.compression = 0;
  b.channels = channels;
  b.bitsPerSample = bits;
  b.sampleRate = 22050;
  b.dataSize = bytes;
  b.sourceSize = bytes;
  return b;
}

// sourceSize is deliberately unrelated to bytes: the decoded sizes expected from these records
// follow from the stored bytes, blockAlign and channels alone.
SoundBlock AdpcmBlock(uint8_t channels, uint32_t blockAlign, uint32_t bytes) {
  SoundBlock b;
  b.compression = 1;
  b.channels = channels;
  b.bitsPerSample = 16;
  b.sampleRate = 22050;
  b.blockAlign = blockAlign;
  b.dataSize = bytes;
  b.sourceSize = 12345;
  return b;
}

// Samples that keep the coder busy: a sine mix with a little deterministic noise.
std::vector<int16_t> Busy(size_t frames, int channels) {
  std::vector<int16_t> s = SineMix(frames, channels);
  uint32_t x = 12345;
  // The unsigned multiplication wraps by definition, so the noise is the same on every run. Each
  // sample moves by -100 to 100; the first x is 3554416254, its upper half 54236, and 54236 % 201
  // - 100 = 67.
  for (auto& v : s) {
    x = x * 1103515245u + 12345u;
    v = int16_t(v + int((x >> 16) % 201) - 100);
  }
  return s;
}

// One channel of an interleaved stereo stream, the 4-byte interleave undone by hand.
std::vector<uint8_t> ChannelStream(const std::vector<uint8_t>& stereo, int channel) {
  // Whole 4-byte groups alternate between channels, and the 1 to 3 bytes left per channel follow
  // as two shorter runs. For 2070 stereo bytes, length is 1035, whole 1032 and tail 3, so channel
  // 1 ends with bytes 2067 to 2069. Headers are 4 bytes too, so they need no special handling.
  const size_t length = stereo.size() / 2, whole = length - length % 4, tail = length % 4;
  std::vector<uint8_t> out;
  for (size_t k = 0; k < whole; k += 4)
    out.insert(out.end(), stereo.begin() + 2 * k + 4 * channel, stereo.begin() + 2 * k + 4 * channel + 4);
  out.insert(out.end(), stereo.begin() + 2 * whole + channel * tail, stereo.begin() + 2 * whole + (channel + 1) * tail);
  return out;
}

// The samples of one channel, taken from interleaved frames; channel counts from 0 and must be
// below channels.
std::vector<int16_t> Channel(const std::vector<int16_t>& frames, int channels, int channel) {
  std::vector<int16_t> out;
  for (size_t i = channel; i < frames.size(); i += channels) out.push_back(frames[i]);
  return out;
}

}  // namespace

TEST(AdpcmCodec, EncodedAndDecodedSizes) {
  struct Case {
    uint8_t channels;
    uint32_t frames;
    uint32_t encodedBytes;
    uint32_t decodedFrames;
  };
  // Per channel, a full block is 4 header bytes plus 1024 code bytes for 2048 samples, two codes
  // to a byte. A remainder of r samples costs 4 + r / 2 bytes, rounded down, and decodes to r
  // rounded down to even. So 3 mono frames take 5 bytes and return 2, while a single frame leaves
  // only a header and returns none.
  const Case cases[] = {
      {1, 4096, 2056, 4096},  // two full blocks
      {1, 4097, 2060, 4096},  // a 4-byte short block holding no code
      {1, 2050, 1033, 2050},  // one full block, a short block with two codes
      {1, 2048, 1028, 2048}, {1, 2049, 1032, 2048}, {1, 3, 5, 2}, {1, 2, 5, 2}, {1, 1, 4, 0}, {1, 0, 0, 0},
      {2, 2048, 2056, 2048},  // one stereo block
      {2, 2050, 2066, 2050},  {2, 2054, 2070, 2054},  // per-channel stream of 1035 bytes: a 3-byte tail
      {2, 4097, 4120, 4096},  {2, 1, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.channels) << " channels, " << c.frames << " frames");
    std::vector<uint8_t> pcm = SampleBytes(Busy(c.frames, c.channels));
    SoundBlock block = PcmBlock(c.channels, 16, uint32_t(pcm.size()));
    std::vector<uint8_t> adpcm;
    ASSERT_TRUE(AdpcmEncode(block, pcm, adpcm));
    EXPECT_EQ(adpcm.size(), c.encodedBytes);
    EXPECT_EQ(block.dataSize, c.encodedBytes);
    EXPECT_EQ(block.blockAlign, 1028u * c.channels);
    EXPECT_EQ(block.compression, 1);
    EXPECT_EQ(block.sourceSize, pcm.size());  // the PCM size before compression stays
    EXPECT_EQ(block.bitsPerSample, 16);
    EXPECT_EQ(block.sampleRate, 22050u);

    std::vector<uint8_t> back;
    // Decoding relies on the compression and blockAlign that encoding has just written into block.
    // It then resets compression to 0 but leaves blockAlign at the ADPCM value.
    ASSERT_TRUE(AdpcmDecode(block, adpcm, back));
    EXPECT_EQ(back.size(), 2u * c.channels * c.decodedFrames);
    EXPECT_EQ(block.dataSize, back.size());
    EXPECT_EQ(block.compression, 0);
    EXPECT_EQ(block.blockAlign, 1028u * c.channels);
    EXPECT_EQ(block.sourceSize, pcm.size());
  }
}

TEST(AdpcmCodec, AnIncompleteLastFrameIsDropped) {
  std::vector<uint8_t> pcm = SampleBytes(Busy(4096, 1));
  pcm.push_back(0x55);  // 8193 bytes
  SoundBlock block = PcmBlock(1, 16, 8193);
  std::vector<uint8_t> adpcm;
  ASSERT_TRUE(AdpcmEncode(block, pcm, adpcm));
  EXPECT_EQ(adpcm.size(), 2056u);
  // Stereo: 4 bytes per frame, 8194 bytes hold 2048 whole frames.
  std::vector<uint8_t> stereo = SampleBytes(Busy(2048, 2));
  stereo.insert(stereo.end(), {1, 2});
  SoundBlock sb = PcmBlock(2, 16, 8194);
  // adpcm still holds the mono result, so the size below also shows that encoding replaces the
  // output instead of appending to it.
  ASSERT_TRUE(AdpcmEncode(sb, stereo, adpcm));
  EXPECT_EQ(adpcm.size(), 2056u);
}

TEST(AdpcmCodec, HandCheckedCodes) {
  // Worked by hand from the block's state (first sample, index 0), step 7:
  //  0 -> 100: d 100: code 4|2|1, predictor 0 + 0 + 7 + 3 + 1 = 11, index 8.
  //  -2 -> 5: d 7: code 4, predictor -2 + 7 = 5, index 2.
  //  three samples: a short block of one code byte, the odd last sample left out.
  struct Case {
    std::vector<int16_t> pcm;
    std::vector<uint8_t> adpcm;
    std::vector<int16_t> decoded;
  };
  // The header is the first sample, low byte first, then the step index and a zero. In the code
  // byte the low half comes first, so 0x70 is code 0 followed by code 7. In the last case the
  // difference is 65535: held in 16 bits it would become -1 and give code 9 instead of 7.
  const Case cases[] = {
      {{0, 100}, {0x00, 0x00, 0x00, 0x00, 0x70}, {0, 11}},
      {{0, -100}, {0x00, 0x00, 0x00, 0x00, 0xF0}, {0, -11}},
      {{-2, 5}, {0xFE, 0xFF, 0x00, 0x00, 0x40}, {-2, 5}},
      {{300, 300, 7}, {0x2C, 0x01, 0x00, 0x00, 0x00}, {300, 300}},
      {{-32768, 32767}, {0x00, 0x80, 0x00, 0x00, 0x70}, {-32768, -32757}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pcm = SampleBytes(c.pcm);
    SoundBlock block = PcmBlock(1, 16, uint32_t(pcm.size()));
    std::vector<uint8_t> adpcm;
    ASSERT_TRUE(AdpcmEncode(block, pcm, adpcm));
    EXPECT_EQ(adpcm, c.adpcm);
    std::vector<uint8_t> back;
    ASSERT_TRUE(AdpcmDecode(block, adpcm, back));
    EXPECT_EQ(Samples(back), c.decoded);
  }
}

TEST(AdpcmCodec, EveryBlockStartsWithItsFirstSampleAndCodeZero) {
  // 6244 samples make three full blocks and a short one of 54 bytes, so the loop below visits four
  // headers, including that of the short block.
  const std::vector<int16_t> source = Busy(3 * 2048 + 100, 1);
  std::vector<uint8_t> pcm = SampleBytes(source);
  SoundBlock block = PcmBlock(1, 16, uint32_t(pcm.size()));
  std::vector<uint8_t> adpcm;
  ASSERT_TRUE(AdpcmEncode(block, pcm, adpcm));
  std::vector<uint8_t> back;
  SoundBlock copy = block;
  ASSERT_TRUE(AdpcmDecode(copy, adpcm, back));
  const std::vector<int16_t> decoded = Samples(back);
  for (size_t b = 0; b * 1028 < adpcm.size(); ++b) {
    SCOPED_TRACE(b);
    const size_t at = b * 1028;
    EXPECT_EQ(int16_t(Get16(adpcm, at)), source[b * 2048]);  // predictor
    EXPECT_EQ(adpcm[at + 2], 0);                              // step index
    EXPECT_EQ(adpcm[at + 3], 0);
    EXPECT_EQ(adpcm[at + 4] & 15, 0);                         // first code
    // Code 0 still adds an eighth of the step, but at index 0 the step is 7 and 7 >> 3 is 0. The
    // header's index of 0 is therefore what lets the first sample come back exactly.
    EXPECT_EQ(decoded[b * 2048], source[b * 2048]);           // state unchanged by it
  }
}

TEST(AdpcmCodec, StereoInterleavesTheChannelStreamsInFourByteGroups) {
  // The counts cover each possible tail: the per-channel streams are 1028, 1035, 1033, 2062 and 7
  // bytes long, leaving 0, 3, 1, 2 and 3 bytes after the whole groups. Odd counts also drop the
  // last frame in both channels.
  for (uint32_t frames : {2048u, 2054u, 2051u, 4100u, 7u}) {
    SCOPED_TRACE(frames);
    const std::vector<int16_t> source = Busy(frames, 2);
    std::vector<uint8_t> pcm = SampleBytes(source);
    SoundBlock block = PcmBlock(2, 16, uint32_t(pcm.size()));
    std::vector<uint8_t> stereo;
    ASSERT_TRUE(AdpcmEncode(block, pcm, stereo));
    for (int c = 0; c < 2; ++c) {
      std::vector<uint8_t> mono = SampleBytes(Channel(source, 2, c));
      SoundBlock mb = PcmBlock(1, 16, uint32_t(mono.size()));
      std::vector<uint8_t> stream;
      ASSERT_TRUE(AdpcmEncode(mb, mono, stream));
      EXPECT_EQ(ChannelStream(stereo, c), stream) << "channel " << c;
    }
    std::vector<uint8_t> back;
    ASSERT_TRUE(AdpcmDecode(block, stereo, back));
    // Decoding stereo gives each channel's mono decode, frame by frame.
    for (int c = 0; c < 2; ++c) {
      std::vector<uint8_t> mono = SampleBytes(Channel(source, 2, c));
      SoundBlock mb = PcmBlock(1, 16, uint32_t(mono.size()));
      std::vector<uint8_t> stream, monoBack;
      ASSERT_TRUE(AdpcmEncode(mb, mono, stream));
      ASSERT_TRUE(AdpcmDecode(mb, stream, monoBack));
      EXPECT_EQ(Channel(Samples(back), 2, c), Samples(monoBack)) << "channel " << c;
    }
  }
}

// Pins absolute offsets, which comparing the split streams with mono cannot show as directly: both
// headers come first, at 0 and 4, then code groups alternate from byte 8.
TEST(AdpcmCodec, StereoBlockLayout) {
  const std::vector<int16_t> source = Busy(2048, 2);
  std::vector<uint8_t> pcm = SampleBytes(source);
  SoundBlock block = PcmBlock(2, 16, uint32_t(pcm.size()));
  std::vector<uint8_t> adpcm;
  ASSERT_TRUE(AdpcmEncode(block, pcm, adpcm));
  ASSERT_EQ(adpcm.size(), 2056u);
  EXPECT_EQ(block.blockAlign, 2056u);
  EXPECT_EQ(int16_t(Get16(adpcm, 0)), source[0]);  // channel 0's header
  EXPECT_EQ(int16_t(Get16(adpcm, 4)), source[1]);  // channel 1's header
  EXPECT_EQ(adpcm[8] & 15, 0);                     // channel 0's first code
  EXPECT_EQ(adpcm[12] & 15, 0);                    // channel 1's first code
}

TEST(AdpcmCodec, RoundTripKeepsTheSound) {
  for (int channels : {1, 2}) {
    // 22050 is even, and so is the last block's share of 1570 frames, so no frame is dropped and
    // source and result can be compared sample by sample.
    const std::vector<int16_t> source = SineMix(22050, channels);
    std::vector<uint8_t> pcm = SampleBytes(source);
    SoundBlock block = PcmBlock(uint8_t(channels), 16, uint32_t(pcm.size()));
    std::vector<uint8_t> adpcm, back;
    ASSERT_TRUE(AdpcmEncode(block, pcm, adpcm));
    ASSERT_TRUE(AdpcmDecode(block, adpcm, back));
    ASSERT_EQ(back.size(), pcm.size());
    EXPECT_GT(SnrDb(source, Samples(back)), 40.0) << channels << " channels";
  }
}

TEST(AdpcmCodec, FullScaleSamplesSaturateWithoutWrapping) {
  // A slow full-scale square: the predictor is clamped at the rails, never
  // wrapped to the other sign.
  std::vector<int16_t> square(8000);
  // The signal stays at one extreme for 400 samples, then jumps to the other, starting at -32768.
  // The length of 8000 is even, so every sample comes back.
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 400) % 2 ? 32767 : -32768;
  std::vector<uint8_t> pcm = SampleBytes(square);
  SoundBlock block = PcmBlock(1, 16, uint32_t(pcm.size()));
  std::vector<uint8_t> adpcm, back;
  ASSERT_TRUE(AdpcmEncode(block, pcm, adpcm));
  ASSERT_TRUE(AdpcmDecode(block, adpcm, back));
  const std::vector<int16_t> out = Samples(back);
  ASSERT_EQ(out.size(), square.size());
  // The first 100 samples after each jump are skipped, because the step has to grow before the
  // predictor can cover a change of 65535. After that a wrapped value would miss by far more than
  // the 1000 allowed.
  for (size_t i = 0; i < out.size(); ++i)
    if (i % 400 >= 100) {
      ASSERT_LT(std::abs(int(out[i]) - int(square[i])), 1000) << i;
    }
}

TEST(AdpcmCodec, StepIndexAbove88IsTaken88) {
  const std::vector<uint8_t> codes = {0x70, 0x19, 0xF3, 0x08, 0x80, 0x4C};
  // Builds one mono block whose header holds 10000 (0x2710, low byte first) and the given index;
  // the six code bytes give 12 samples. EXPECT_TRUE is used because the ASSERT macros return
  // without a value, which a lambda returning samples cannot do.
  auto decodeWithIndex = [&](uint8_t index) {
    std::vector<uint8_t> adpcm = {0x10, 0x27, index, 0};
    adpcm.insert(adpcm.end(), codes.begin(), codes.end());
    SoundBlock block = AdpcmBlock(1, uint32_t(adpcm.size()), uint32_t(adpcm.size()));
    std::vector<uint8_t> out;
    EXPECT_TRUE(AdpcmDecode(block, adpcm, out));
    return Samples(out);
  };
  const std::vector<int16_t> at88 = decodeWithIndex(88);
  ASSERT_EQ(at88.size(), 12u);
  // Code 0 at step 32767: 10000 + (32767 >> 3); then code 7 clamps to 32767.
  EXPECT_EQ(at88[0], 14095);
  EXPECT_EQ(at88[1], 32767);
  for (uint8_t index : {89, 120, 200, 255}) EXPECT_EQ(decodeWithIndex(index), at88) << int(index);
  // Index 87 has step 29794, so the first sample is 10000 + 3724 = 13724 instead of 14095. This
  // shows that the comparison above can tell neighbouring indexes apart.
  EXPECT_NE(decodeWithIndex(87), at88);
}

TEST(AdpcmCodec, DecodesAnyBlockSizeAndDropsSmallRemainders) {
  struct Case {
    uint32_t blockAlign, dataSize;
    uint8_t channels;
    uint32_t frames;
  };
  // A block gives (blockAlign / channels - 4) * 2 frames: 512 mono bytes give 1016, and 2048
  // stereo bytes give 2040. A remainder follows the same rule with its own length, so 16 stereo
  // bytes are 8 per channel, 4 of them codes, for 8 frames.
  const Case cases[] = {
      {512, 1024, 1, 2 * 1016},         // two blocks of 1016 samples
      {512, 1024 + 4, 1, 2 * 1016},     // a 4-byte remainder gives nothing
      {512, 1024 + 5, 1, 2 * 1016 + 2},
      {256, 256, 1, 504},
      {4, 40, 1, 0},                    // blocks of header only
      {1024, 2048 + 16, 2, 2 * 1016 + 8},
      {2048, 4096, 2, 2 * 2040},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blockAlign);
    std::vector<uint8_t> adpcm(c.dataSize, 0x31);
    SoundBlock block = AdpcmBlock(c.channels, c.blockAlign, c.dataSize);
    std::vector<uint8_t> out;
    ASSERT_TRUE(AdpcmDecode(block, adpcm, out));
    EXPECT_EQ(out.size(), 2u * c.channels * c.frames);
    EXPECT_EQ(block.dataSize, out.size());
  }
}

// A refused call returns false before touching anything, so callers can keep using their block and
// output as they were. Each row differs from an accepted record in one respect, such as a block
// align that would fit three channels if three were allowed.
TEST(AdpcmCodec, DeclinesLeaveBlockAndOutputAlone) {
  struct Case {
    const char* name;
    SoundBlock block;
    bool encode;
  };
  SoundBlock threeChannels = PcmBlock(3, 16, 600);
  SoundBlock noChannel = PcmBlock(0, 16, 600);
  SoundBlock adpcm3 = AdpcmBlock(3, 3 * 1028, 600);
  // A compressed record still has to say 16 bits, the width of the decoded samples; 4, the width
  // of a code, is refused.
  SoundBlock adpcm4bit = AdpcmBlock(1, 1028, 600);
  adpcm4bit.bitsPerSample = 4;
  const Case cases[] = {
      {"8-bit pcm", PcmBlock(1, 8, 600), true},
      {"24-bit pcm", PcmBlock(2, 24, 600), true},
      {"3 channels", threeChannels, true},
      {"no channel", noChannel, true},
      {"already adpcm", AdpcmBlock(1, 1028, 600), true},
      {"decode pcm", PcmBlock(1, 16, 600), false},
      {"decode 3 channels", adpcm3, false},
      {"decode 4-bit record", adpcm4bit, false},
      {"decode block align 0", AdpcmBlock(1, 0, 600), false},             // would divide by zero
      {"decode blocks shorter than a header", AdpcmBlock(2, 6, 600), false},  // 3 bytes per channel
  };
  const std::vector<uint8_t> input(600, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call gets a copy, so the table row stays unchanged as the reference for the comparisons
    // below.
    SoundBlock block = c.block;
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_FALSE(c.encode ? AdpcmEncode(block, input, out) : AdpcmDecode(block, input, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(block.compression, c.block.compression);
    EXPECT_EQ(block.dataSize, c.block.dataSize);
    EXPECT_EQ(block.blockAlign, c.block.blockAlign);
  }
}

TEST(AdpcmCodec, NeverReadsBeyondTheBuffer) {
  // Sizes in the record larger than the buffer handed over: only the buffer is coded.
  std::vector<uint8_t> pcm = SampleBytes(Busy(2050, 1));
  SoundBlock block = PcmBlock(1, 16, 100000);
  std::vector<uint8_t> adpcm;
  ASSERT_TRUE(AdpcmEncode(block, pcm, adpcm));
  EXPECT_EQ(adpcm.size(), 1033u);
  EXPECT_EQ(block.sourceSize, 100000u);
  // Encoding has set dataSize to the true 1033, so it is overstated again here to make the decoder
  // rely on the buffer's length.
  block.dataSize = 50000;
  std::vector<uint8_t> back;
  ASSERT_TRUE(AdpcmDecode(block, adpcm, back));
  EXPECT_EQ(back.size(), 2u * 2050);
  // A sourceSize below the buffer codes only the frames it names.
  SoundBlock small = PcmBlock(1, 16, 200);
  ASSERT_TRUE(AdpcmEncode(small, pcm, adpcm));
  EXPECT_EQ(adpcm.size(), 4u + 50);
}

// Stereo blocks without a single sample: nothing to encode, and stored data
// of no more than the block headers decodes to nothing.
TEST(AdpcmCodec, StereoBlocksWithoutSamples) {
  SoundBlock pcm = PcmBlock(2, 16, 0);
  // The output starts filled, so an empty result proves that it was cleared. Success with no
  // samples differs from a refusal, which would keep these bytes.
  std::vector<uint8_t> none, adpcm = {1, 2, 3};
  ASSERT_TRUE(AdpcmEncode(pcm, none, adpcm));
  EXPECT_TRUE(adpcm.empty());
  EXPECT_EQ(pcm.dataSize, 0u);
  // A stereo block needs 8 bytes for its two headers, so 4 bytes end before the second one and 8
  // leave no room for codes. All three sizes still count as success.
  for (uint32_t bytes : {0u, 4u, 8u}) {
    SoundBlock block = AdpcmBlock(2, 2 * kAdpcmChannelBlockBytes, bytes);
    std::vector<uint8_t> stored(bytes, 0x11), back = {1};
    ASSERT_TRUE(AdpcmDecode(block, stored, back)) << bytes;
    EXPECT_TRUE(back.empty()) << bytes;
    EXPECT_EQ(block.dataSize, 0u) << bytes;
  }
}
