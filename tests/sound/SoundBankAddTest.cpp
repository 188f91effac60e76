// Adding or replacing a sound from a wave file, and what a bank file that
// cannot grow looks like afterwards.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "SoundBankTestFiles.h"
#include "TestSupport.h"
#include "sound/SoundBank.h"
#include "sound/Adpcm.h"
#include "sound/SoundId.h"
#include "sound/Wave.h"

using namespace banktest;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

// Gives each test a path for bank.zsb and one helper that runs the whole cycle: open, read, add,
// save, release. The bank is reopened from disk on each call, so a test checks the result by
// reading the file's bytes afterwards, not through the bank in memory.
class SoundBankAdd : public testsupport::FileTest {
 protected:
  std::string bankPath() const { return file("bank.zsb"); }

  // Opens bank.zsb, adds the wave and saves; returns the status.
  SoundAddStatus AddAndSave(const std::string& wave, const std::string& name, bool compress,
                            SoundBlock* copyOut = nullptr) {
    SoundBank bank;
    std::FILE* f = std::fopen(bankPath().c_str(), "r+b");
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(Succeeded(ReadSoundBank(f, bank, bankPath())));
    // From here the bank owns the stream, and ReleaseSoundBank closes it. The handover has to come
    // before the add, which writes through bank.file.
    bank.file = f;
    SoundAddStatus status = SoundAddStatus::kPlaced;
    Status reason;
    SoundBlock* block = AddOrReplaceSoundBlock(bank, wave, name, compress, status, reason);
    // Exactly one outcome is allowed: a block with an ok reason, or null with a reason that is not
    // ok.
    EXPECT_EQ(block != nullptr, reason.ok()) << reason.message();
    if (block) {
      // Copied by value because ReleaseSoundBank frees the blocks, so the pointer would dangle
      // once this helper returns. The directory is saved only after a successful add; on a failed
      // one the file shows just what the add itself did.
      if (copyOut) *copyOut = *block;
      EXPECT_TRUE(WriteSoundBank(bank.file, bank));
    }
    ReleaseSoundBank(bank);
    return status;
  }
};

// Makes a sawtooth from -10000 to 9999 as little-endian 16-bit samples; consecutive values
// alternate between channels. The subtraction is done in size_t and wraps for small i, and the
// cast to int16_t brings the sign back: i = 0 gives -10000, i = 300 gives 11100 - 10000 = 1100.
std::vector<uint8_t> Pcm16(size_t frames, int channels) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < frames * size_t(channels); ++i) AppendU16(out, uint16_t(int16_t((i * 37) % 20000 - 10000)));
  return out;
}

}  // namespace

// 300 stereo frames of 16 bits are 300 * 2 * 2 = 1200 data bytes, and the 36-byte block header
// brings the entry's size to 1236. The identifier is compared with that of the name in capitals,
// so upper and lower case must give the same one.
TEST_F(SoundBankAdd, APcmWaveBecomesABlockWithTheToolsFields) {
  WriteBytes(bankPath(), MakeBank(TestBank{}));
  std::vector<uint8_t> samples = Pcm16(300, 2);
  WriteBytes(file("a.wav"), PcmWave(16, 2, 44100, samples));
  SoundBlock block;
  ASSERT_EQ(AddAndSave(file("a.wav"), "Bird 01", false, &block), SoundAddStatus::kPlaced);
  std::vector<uint8_t> after = ReadBytes(bankPath());
  Entry e = EntryAt(after, 0);
  EXPECT_EQ(e.id, SoundNameId("BIRD 01"));
  EXPECT_EQ(e.size, 36u + 1200);
  // The tag fills entry bytes 20 to 27, right after the eight aux bytes, which must be zero in a
  // new block. Bytes 51 to 55, the reserved end of the 56-byte entry, must be zero as well.
  const uint8_t tag[8] = {0x52, 0x42, 0x4F, 0x00, 0x6E, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<uint8_t>(e.raw.begin() + 12, e.raw.begin() + 20), std::vector<uint8_t>(8, 0));  // aux
  EXPECT_EQ(std::vector<uint8_t>(e.raw.begin() + 20, e.raw.begin() + 28), std::vector<uint8_t>(tag, tag + 8));
  EXPECT_EQ(e.headerSize, 36u);
  EXPECT_EQ(e.blockAlign, 0u);
  EXPECT_EQ(e.dataSize, 1200u);
  EXPECT_EQ(e.sourceSize, 1200u);
  EXPECT_EQ(e.sampleRate, 44100u);
  EXPECT_EQ(e.bits, 16);
  EXPECT_EQ(e.channels, 2);
  EXPECT_EQ(e.compression, 0);
  EXPECT_EQ(std::vector<uint8_t>(e.raw.begin() + 51, e.raw.end()), std::vector<uint8_t>(5, 0));
  EXPECT_EQ(BlockData(after, 0), samples);
}

// A mono block of 1028 bytes is a 4-byte header and 1024 bytes of two samples each, so it holds
// 2048 samples. 4096 frames make two blocks, 2056 bytes, while sourceSize keeps the length of the
// PCM before compression, 4096 * 2 = 8192.
TEST_F(SoundBankAdd, CompressingA16BitWaveStoresTheAdpcmData) {
  WriteBytes(bankPath(), MakeBank(TestBank{}));
  WriteBytes(file("a.wav"), PcmWave(16, 1, 22050, Pcm16(4096, 1)));
  ASSERT_EQ(AddAndSave(file("a.wav"), "x", true), SoundAddStatus::kPlaced);
  std::vector<uint8_t> after = ReadBytes(bankPath());
  Entry e = EntryAt(after, 0);
  EXPECT_EQ(e.compression, 1);
  EXPECT_EQ(e.blockAlign, 1028u);
  EXPECT_EQ(e.dataSize, 2056u);
  EXPECT_EQ(e.sourceSize, 8192u);
  EXPECT_EQ(e.bits, 16);
  EXPECT_EQ(e.size, 36u + 2056);
  EXPECT_EQ(after.size(), size_t(e.offset) + 36 + 2056);
}

// Asking for compression is a wish, not a condition: a wave that is not 16-bit is still placed,
// with its samples and bit depth as they were and compression 0.
TEST_F(SoundBankAdd, CompressingAn8BitWaveKeepsThePcm) {
  WriteBytes(bankPath(), MakeBank(TestBank{}));
  std::vector<uint8_t> samples = SampleBytes(999);
  WriteBytes(file("a.wav"), PcmWave(8, 1, 11025, samples));
  ASSERT_EQ(AddAndSave(file("a.wav"), "x", true), SoundAddStatus::kPlaced);
  std::vector<uint8_t> after = ReadBytes(bankPath());
  EXPECT_EQ(EntryAt(after, 0).compression, 0);
  EXPECT_EQ(EntryAt(after, 0).bits, 8);
  EXPECT_EQ(BlockData(after, 0), samples);
}

// The data is two whole blocks of 512 bytes and a partial one of 300, which must be neither padded
// nor cut. The 2345 given to the wave must come back as sourceSize; it is not worked out from the
// data length.
TEST_F(SoundBankAdd, AnAdpcmWaveIsStoredUnchanged) {
  WriteBytes(bankPath(), MakeBank(TestBank{}));
  std::vector<uint8_t> data = SampleBytes(1024 + 300);
  WriteBytes(file("a.wav"), AdpcmWave(1, 22050, 512, 2345, data));
  ASSERT_EQ(AddAndSave(file("a.wav"), "x", true), SoundAddStatus::kPlaced);
  std::vector<uint8_t> after = ReadBytes(bankPath());
  Entry e = EntryAt(after, 0);
  EXPECT_EQ(e.compression, 1);
  EXPECT_EQ(e.bits, 16);
  EXPECT_EQ(e.blockAlign, 512u);
  EXPECT_EQ(e.sourceSize, 2345u);
  EXPECT_EQ(BlockData(after, 0), data);
}

TEST_F(SoundBankAdd, RejectedWavesLeaveTheBankAsItWas) {
  std::vector<uint8_t> msAdpcm = PcmWave(4, 1, 22050, SampleBytes(100));
  // Offset 20 is the format tag of a canonical wave: 12 bytes of RIFF header, then the 8-byte head
  // of the format chunk.
  msAdpcm[20] = 2;  // Microsoft ADPCM
  std::vector<uint8_t> notRiff = PcmWave(16, 1, 22050, SampleBytes(100));
  notRiff[0] = 'X';
  const std::vector<std::vector<uint8_t>> waves = {msAdpcm, notRiff, SampleBytes(10), {}};
  std::vector<uint8_t> bytes = MakeBank(TestBank{});
  for (size_t i = 0; i < waves.size(); ++i) {
    WriteBytes(bankPath(), bytes);
    WriteBytes(file("bad.wav"), waves[i]);
    EXPECT_EQ(AddAndSave(file("bad.wav"), "x", true), SoundAddStatus::kWaveRejected) << i;
    // AddAndSave skips WriteSoundBank when no block comes back, so equal bytes here mean that the
    // add left the file alone.
    EXPECT_EQ(ReadBytes(bankPath()), bytes) << i;
  }
  EXPECT_EQ(AddAndSave(file("missing.wav"), "x", false), SoundAddStatus::kWaveRejected);
  EXPECT_EQ(ReadBytes(bankPath()), bytes);
}

// A file size limit (with SIGXFSZ ignored, so writes fail with EFBIG) stands
// in for a full disk. Each case runs in a child process.
TEST_F(SoundBankAdd, ABankThatCannotGrowIsLeftAsItWas) {
  TestBank layout;
  for (uint32_t i = 0; i < 3; ++i) {
    TestBlock b;
    b.id = SoundNameId("sound " + std::to_string(i));
    b.data = SampleBytes(3000 + 1000 * i, i);
    layout.blocks.push_back(b);
  }
  const std::vector<uint8_t> bytes = MakeBank(layout);
  // 5000 samples of 8 bits need 5036 bytes with the block header. "sound 1" holds only 4000, so
  // replacing it must append too.
  WriteBytes(file("big.wav"), PcmWave(8, 1, 8000, SampleBytes(5000)));
  struct Case {
    const char* name;   // sound to add: new or existing
    long long headroom;  // bytes the file may grow by
  };
  // A new sound needs 56 bytes for its entry and 5036 for its block, 5092 in all, and a
  // replacement needs 5036, so each headroom here is too small. They stop the growth at different
  // points: none at all, within an entry's length, exactly one entry, and partway through the
  // block.
  const Case cases[] = {{"new sound", 0},    {"new sound", 30},   {"new sound", 56},
                        {"new sound", 4000}, {"sound 1", 0},      {"sound 1", 100}};
  for (const Case& c : cases) {
    WriteBytes(bankPath(), bytes);
    // The lowered hard limit and the ignored signal last for the life of a process, so they are
    // set in a child and the parent's later writes are unaffected.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit;
      limit.rlim_cur = limit.rlim_max = rlim_t(bytes.size() + c.headroom);
      ::setrlimit(RLIMIT_FSIZE, &limit);
      SoundBank bank;
      std::FILE* f = std::fopen(bankPath().c_str(), "r+b");
      // Code 10 marks a failed setup, apart from the add's own results. _exit skips the flush of
      // open streams, so the file holds only what the add itself pushed out.
      if (!f || !ReadSoundBank(f, bank, bankPath())) ::_exit(10);
      bank.file = f;
      SoundAddStatus status;
      Status reason;
      // WriteSoundBank is not called here, so the add has to undo its own changes on disk. The
      // child then exits with 0 for a placed block, 1 for a failed write and 2 for another
      // refusal; the parent accepts only 1.
      SoundBlock* block = AddOrReplaceSoundBlock(bank, file("big.wav"), c.name, false, status, reason);
      ::_exit(block ? 0 : status == SoundAddStatus::kWriteFailed ? 1 : 2);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 1) << c.name << " +" << c.headroom;
    EXPECT_EQ(ReadBytes(bankPath()), bytes) << c.name << " +" << c.headroom;
  }
}

// Long waves are streamed into the bank; the block must be exactly what the
// whole wave, read and compressed in one go, gives.
TEST_F(SoundBankAdd, LongWavesGiveTheSameBlockAsWholeWaves) {
  struct Case {
    const char* what;
    uint16_t bits, channels;
    size_t frames;
    size_t extraBytes;  // a partial last frame
    bool listChunk;     // a LIST chunk before the data
    uint32_t claimExtra;  // the data chunk claims this many bytes more than the file holds
  };
  // 131072 frames, a whole number of 2048-sample ADPCM blocks. The cases end on a multiple of
  // this, one frame past it, or in a short block: 2 * piece + 2050 leaves one full block and 2
  // frames.
  const size_t piece = 64 * 2048;
  const Case cases[] = {
      {"mono just over the prefix", 16, 1, 40000, 0, false, 0},
      {"mono, whole pieces", 16, 1, 2 * piece, 0, false, 0},
      {"mono, odd remainder", 16, 1, piece + 2048 * 3 + 777, 1, false, 0},
      {"stereo, odd remainder", 16, 2, piece + 1001, 3, false, 0},
      {"stereo, one frame over a piece", 16, 2, piece + 1, 0, true, 0},
      {"stereo, short block in the last piece", 16, 2, 2 * piece + 2050, 0, false, 0},
      {"8-bit stereo", 8, 2, 100000, 1, true, 0},
      {"data chunk claiming more than the file", 16, 2, 90000, 0, false, 5000},
  };
  for (const Case& c : cases) {
    for (bool compress : {false, true}) {
      std::vector<uint8_t> samples = SampleBytes(c.frames * c.channels * c.bits / 8 + c.extraBytes, uint32_t(c.frames));
      std::vector<uint8_t> wave = PcmWave(c.bits, c.channels, 32000, samples);
      if (c.listChunk) {
        std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 7, 0, 0, 0, 'I', 'N', 'F', 'O', 'x', 'y', 'z', 0};
        // Offset 36 is the end of the 16-byte format chunk, where the data chunk starts. The LIST
        // chunk has 7 bytes of content and a pad byte to make it even, so the reader must skip 8.
        wave.insert(wave.begin() + 36, list.begin(), list.end());
      }
      // Offset 40 is the data chunk's size only while no LIST chunk has been inserted before it,
      // so a case must not set both listChunk and claimExtra.
      if (c.claimExtra) StoreU32(wave.data() + 40, uint32_t(samples.size() + c.claimExtra));
      WriteBytes(file("long.wav"), wave);

      SoundBlock expected;
      std::vector<uint8_t> expectedData;
      ASSERT_TRUE(ReadWave(file("long.wav"), expected, expectedData)) << c.what;
      if (compress) {
        std::vector<uint8_t> encoded;
        // On success the encoder also updates the fields in expected, which are compared below.
        // When it declines, as for the 8-bit case, the PCM stays the expected data, matching the
        // fallback of the add.
        if (AdpcmEncode(expected, expectedData, encoded)) expectedData.swap(encoded);
      }

      WriteBytes(bankPath(), MakeBank(TestBank{}));
      ASSERT_EQ(AddAndSave(file("long.wav"), "long", compress), SoundAddStatus::kPlaced) << c.what;
      std::vector<uint8_t> after = ReadBytes(bankPath());
      Entry e = EntryAt(after, 0);
      const std::string label = std::string(c.what) + (compress ? " (compressed)" : "");
      EXPECT_EQ(e.compression, expected.compression) << label;
      EXPECT_EQ(e.blockAlign, expected.blockAlign) << label;
      EXPECT_EQ(e.dataSize, expected.dataSize) << label;
      EXPECT_EQ(e.sourceSize, expected.sourceSize) << label;
      EXPECT_EQ(e.sampleRate, expected.sampleRate) << label;
      EXPECT_EQ(e.bits, expected.bitsPerSample) << label;
      EXPECT_EQ(e.channels, expected.channels) << label;
      EXPECT_EQ(e.size, 36 + expected.dataSize) << label;
      EXPECT_EQ(after.size(), size_t(e.offset) + 36 + expected.dataSize) << label;
      EXPECT_TRUE(BlockData(after, 0) == expectedData) << label;
    }
  }
}

TEST_F(SoundBankAdd, LongWavesTheReaderRefusesAreRefused) {
  std::vector<uint8_t> samples = SampleBytes(200000);
  std::vector<uint8_t> ms = PcmWave(16, 2, 22050, samples);
  ms[20] = 2;  // Microsoft ADPCM
  std::vector<uint8_t> noFormat = PcmWave(16, 2, 22050, samples);
  // Renames the format chunk, so the reader reaches the data without having met a format.
  std::memcpy(noFormat.data() + 12, "junk", 4);
  const std::vector<uint8_t> bytes = MakeBank(TestBank{});
  for (const auto& wave : {ms, noFormat}) {
    WriteBytes(bankPath(), bytes);
    WriteBytes(file("bad.wav"), wave);
    EXPECT_EQ(AddAndSave(file("bad.wav"), "x", true), SoundAddStatus::kWaveRejected);
    EXPECT_EQ(ReadBytes(bankPath()), bytes);
  }
}

// 100 blocks of 2048 bytes and 77 bytes over. The 400000 is far more than the frames such data can
// hold, so finding it in the entry shows that it was carried over from the wave and not
// recomputed.
TEST_F(SoundBankAdd, LongAdpcmWavesAreStoredUnchanged) {
  std::vector<uint8_t> data = SampleBytes(2048 * 100 + 77);
  WriteBytes(file("ima.wav"), AdpcmWave(2, 22050, 2048, 400000, data));
  WriteBytes(bankPath(), MakeBank(TestBank{}));
  ASSERT_EQ(AddAndSave(file("ima.wav"), "x", true), SoundAddStatus::kPlaced);
  std::vector<uint8_t> after = ReadBytes(bankPath());
  EXPECT_EQ(EntryAt(after, 0).sourceSize, 400000u);
  EXPECT_EQ(EntryAt(after, 0).blockAlign, 2048u);
  EXPECT_TRUE(BlockData(after, 0) == data);
}
