/*
 * Feeds hand-built wave files to ReadWave and ParseWave and checks the sound block and sample data
 * that come out. ReadCases is the shared table of readable files: one test reads them from disk,
 * another parses them in memory and cuts them at each length. The other tests cover refusals,
 * their messages, and damaged chunk sizes. A rule that runs through the refusal checks is that a
 * failed read leaves the caller's block and data as they were.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "TestSupport.h"
#include "WaveTestFiles.h"
#include "core/Status.h"
#include "sound/Wave.h"

using namespace wavetest;
using testsupport::FileTest;

namespace {

// Steps by 7 and wraps at 256, giving 1, 8, 15 and so on. Neighbouring bytes differ, so data that
// is shifted or cut in the wrong place does not compare equal.
std::vector<uint8_t> Bytes(size_t n, uint8_t first = 1) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(first + i * 7);
  return out;
}

// A LIST chunk with one INFO entry. The entry's text is 5 bytes with its closing zero, followed by
// a pad byte to keep the length even, so the body is 4 + 4 + 4 + 5 + 1 = 18 bytes.
std::vector<uint8_t> ListChunk() {
  std::vector<uint8_t> info = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 5, 0, 0, 0, 'L', 'a', 'v', 'f', 0, 0};
  return Chunk("LIST", info);
}

// A file and the fields expected from it. They are not always the file's own values: PCM expects
// blockAlign 0 whatever the format chunk says, and IMA ADPCM expects 16 bits where the file says
// 4.
struct ReadCase {
  const char* name;
  std::vector<uint8_t> file;
  std::vector<uint8_t> data;  // expected sample data
  uint32_t blockAlign, dataSize, sourceSize, sampleRate;
  uint8_t bitsPerSample, channels, compression;
};

// Each entry lists, after the file and its data: blockAlign, dataSize, sourceSize, sampleRate,
// bitsPerSample, channels and compression.
std::vector<ReadCase> ReadCases() {
  std::vector<ReadCase> cases;
  // The canonical layouts.
  cases.push_back({"pcm16 stereo", PcmWave(2, 44100, 16, Bytes(16)), Bytes(16), 0, 16, 16, 44100, 16, 2, 0});
  cases.push_back({"pcm8 mono odd size", PcmWave(1, 11025, 8, Bytes(5)), Bytes(5), 0, 5, 5, 11025, 8, 1, 0});
  cases.push_back({"pcm24 passes through", PcmWave(1, 48000, 24, Bytes(9)), Bytes(9), 0, 9, 9, 48000, 24, 1, 0});
  cases.push_back({"pcm empty data", PcmWave(1, 8000, 16, {}), {}, 0, 0, 0, 8000, 16, 1, 0});
  cases.push_back({"ima mono 512", AdpcmWave(1, 22050, 512, 1017, 1017, Bytes(512)), Bytes(512), 512, 512, 1017,
                   22050, 16, 1, 1});
  // The data is one full block and 20 bytes of another. The expected sourceSize of 4000 comes from
  // the fact chunk and is not worked out from the block sizes.
  cases.push_back({"ima stereo 2056", AdpcmWave(2, 44100, 2056, 2048, 4000, Bytes(2056 + 20)), Bytes(2056 + 20), 2056,
                   2076, 4000, 44100, 16, 2, 1});
  // Waves as editors and converters write them.
  cases.push_back({"list chunk before data",
                   Riff({Chunk("fmt ", FormatBody(1, 1, 8000, 2, 16)), ListChunk(), Chunk("data", Bytes(6))}),
                   Bytes(6), 0, 6, 6, 8000, 16, 1, 0});
  {
    // FormatBody yields 16 bytes, and the extra size field makes 18. The reader must use the
    // chunk's stated size to find the data chunk, not assume 16.
    std::vector<uint8_t> fmt18 = FormatBody(1, 2, 32000, 4, 16);
    Put16(fmt18, 0);  // cbSize
    cases.push_back({"18-byte format chunk", Riff({Chunk("fmt ", fmt18), Chunk("data", Bytes(8))}), Bytes(8), 0, 8, 8,
                     32000, 16, 2, 0});
  }
  cases.push_back({"odd junk chunk before fmt (pad byte)",
                   Riff({Chunk("JUNK", Bytes(3)), Chunk("fmt ", FormatBody(1, 1, 8000, 1, 8)), Chunk("data", Bytes(4))}),
                   Bytes(4), 0, 4, 4, 8000, 8, 1, 0});
  cases.push_back({"data chunk before trailing chunks",
                   Riff({Chunk("fmt ", FormatBody(1, 1, 8000, 2, 16)), Chunk("data", Bytes(4)), ListChunk()}),
                   Bytes(4), 0, 4, 4, 8000, 16, 1, 0});
  {
    // A data chunk claiming more than the file holds is cut to what is there.
    std::vector<uint8_t> file = PcmWave(1, 8000, 16, Bytes(10));
    // Bytes 40 to 43 hold the data chunk's size in the 44-byte layout, low byte first.
    file[40] = 0x00;
    file[41] = 0x10;  // claims 4096 + 10 bytes
    cases.push_back({"data size beyond the file", file, Bytes(10), 0, 10, 10, 8000, 16, 1, 0});
  }
  {
    // IMA ADPCM without a fact chunk: the samples the blocks hold, header samples included.
    std::vector<uint8_t> fmt = FormatBody(17, 1, 8000, 256, 4);
    Put16(fmt, 2);
    Put16(fmt, 505);
    // 522 bytes are two full blocks of 256 and a rest of 10. In the rest, the 4-byte block header
    // carries 1 sample and the other 6 bytes hold two each, so it adds 1 + 12 = 13. The total is 2
    // * 505 + 13 = 1023.
    cases.push_back({"ima without fact", Riff({Chunk("fmt ", fmt), Chunk("data", Bytes(256 * 2 + 10))}),
                     Bytes(256 * 2 + 10), 256, 522, 2 * 505 + 13, 8000, 16, 1, 1});
    std::vector<uint8_t> fact;
    Put32(fact, 777);
    // The reader cannot stop at the data chunk: the count of 777 stands behind it and takes
    // precedence over one computed from the blocks.
    cases.push_back({"ima with fact after data", Riff({Chunk("fmt ", fmt), Chunk("data", Bytes(20)), Chunk("fact", fact)}),
                     Bytes(20), 256, 20, 777, 8000, 16, 1, 1});
  }
  return cases;
}

}  // namespace

class WaveReader : public FileTest {};

// Other tests patch bytes at fixed offsets such as 16, 35 and 40, which only hit the intended
// fields while the helpers write these header lengths.
TEST_F(WaveReader, CanonicalLayoutsAreWhatTheHelpersWrite) {
  EXPECT_EQ(PcmWave(2, 44100, 16, Bytes(16)).size(), 44u + 16);
  EXPECT_EQ(AdpcmWave(1, 8000, 256, 505, 505, Bytes(256)).size(), 60u + 256);
}

TEST_F(WaveReader, FillsFormatFieldsAndData) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = file("in.wav");
    testsupport::WriteBytes(path, c.file);
    SoundBlock block;
    // The block and data start out filled with values no case expects, so the checks can tell a
    // field that was set or cleared from one that was never touched.
    block.id = 0x11223344;
    block.offset = 99;
    block.size = 5;
    block.headerSize = 36;
    block.reserved51 = 7;
    block.reserved52[2] = 9;
    block.extraHeader = {1, 2, 3};
    // The old byte must be gone afterwards: the reader replaces the vector's contents and does not
    // append.
    std::vector<uint8_t> data = {42};
    ASSERT_TRUE(Succeeded(ReadWave(path, block, data)));
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(block.blockAlign, c.blockAlign);
    EXPECT_EQ(block.dataSize, c.dataSize);
    EXPECT_EQ(block.sourceSize, c.sourceSize);
    EXPECT_EQ(block.sampleRate, c.sampleRate);
    EXPECT_EQ(block.bitsPerSample, c.bitsPerSample);
    EXPECT_EQ(block.channels, c.channels);
    EXPECT_EQ(block.compression, c.compression);
    // Header fields that a wave file cannot supply are cleared, so nothing of the block's earlier
    // contents carries over.
    EXPECT_EQ(block.reserved51, 0);
    EXPECT_EQ(block.reserved52[2], 0);
    EXPECT_TRUE(block.extraHeader.empty());
    // The fields add-or-replace sets are left alone.
    EXPECT_EQ(block.id, 0x11223344u);
    EXPECT_EQ(block.offset, 99u);
    EXPECT_EQ(block.size, 5u);
    EXPECT_EQ(block.headerSize, 36u);
  }
}

TEST_F(WaveReader, ChannelsAndBitsAreLowBytes) {
  std::vector<uint8_t> pcm = PcmWave(1, 8000, 16, Bytes(4));
  // Channels sit at offset 22 and bits at 34, low byte first, so offsets 23 and 35 are the high
  // bytes. The reader drops them: 0x0210 becomes 0x10, which is 16.
  pcm[23] = 1;  // channels 0x0101
  pcm[35] = 2;  // bits 0x0210
  std::vector<uint8_t> ima = AdpcmWave(1, 8000, 256, 505, 1, Bytes(4));
  ima[35] = 1;  // bits 0x0104
  const std::string path = file("x.wav");
  SoundBlock block;
  std::vector<uint8_t> data;
  testsupport::WriteBytes(path, pcm);
  ASSERT_TRUE(ReadWave(path, block, data));
  EXPECT_EQ(block.channels, 1);
  EXPECT_EQ(block.bitsPerSample, 16);
  testsupport::WriteBytes(path, ima);
  ASSERT_TRUE(ReadWave(path, block, data));
  // 0x0104 is cut to 4, which the reader accepts for IMA ADPCM and reports as 16.
  EXPECT_EQ(block.bitsPerSample, 16);
}

TEST_F(WaveReader, RejectsWhatItCannotRead) {
  // The reason is only a part of the message, so a case can check the wording that matters and
  // leave out the rest.
  struct Reject {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;
  };
  std::vector<uint8_t> riffx = PcmWave(1, 8000, 16, Bytes(4));
  riffx[3] = 'X';
  std::vector<uint8_t> avi = PcmWave(1, 8000, 16, Bytes(4));
  std::memcpy(&avi[8], "AVI ", 4);
  std::vector<uint8_t> shortFmt(FormatBody(1, 1, 8000, 2, 16));
  // 14 bytes end just before the bits-per-sample field, the last one the reader needs.
  shortFmt.resize(14);
  std::vector<uint8_t> truncated = PcmWave(1, 8000, 16, {});
  // 30 bytes leave 10 of the format body after the 12-byte RIFF header and the 8-byte chunk
  // header. The chunk still claims 16, so the reader has to judge by what is present.
  truncated.resize(30);
  const Reject rejects[] = {
      {"microsoft adpcm (tag 2)", Riff({Chunk("fmt ", FormatBody(2, 1, 8000, 256, 4)), Chunk("data", Bytes(4))}),
       "format tag 2 is neither PCM (1) nor IMA ADPCM (17)"},
      {"float (tag 3)", Riff({Chunk("fmt ", FormatBody(3, 1, 8000, 4, 32)), Chunk("data", Bytes(4))}),
       "format tag 3 is neither"},
      {"extensible (tag 65534)", Riff({Chunk("fmt ", FormatBody(0xFFFE, 1, 8000, 2, 16)), Chunk("data", Bytes(4))}),
       "format tag 65534 is neither"},
      {"not riff", riffx, "not a RIFF/WAVE file"},
      {"riff but not wave", avi, "not a RIFF/WAVE file"},
      {"text file", {'h', 'e', 'l', 'l', 'o'}, "not a RIFF/WAVE file"},
      {"empty file", {}, "not a RIFF/WAVE file"},
      {"no format chunk", Riff({Chunk("data", Bytes(4))}), "no format chunk"},
      {"format chunk too short", Riff({Chunk("fmt ", shortFmt), Chunk("data", Bytes(4))}), "format chunk is too short"},
      {"no data chunk", Riff({Chunk("fmt ", FormatBody(1, 1, 8000, 2, 16))}), "no data chunk"},
      {"truncated header", truncated, "format chunk is too short"},
  };
  for (const Reject& r : rejects) {
    SCOPED_TRACE(r.name);
    const std::string path = file("bad.wav");
    testsupport::WriteBytes(path, r.file);
    SoundBlock block;
    // Marker values, checked after the refusal, show that the reader does not fill in the caller's
    // block or data before it knows that the file is good.
    block.dataSize = 1234;
    block.sampleRate = 5;
    std::vector<uint8_t> data = {9, 9};
    const Status refused = ReadWave(path, block, data);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.message().rfind(path + ": ", 0), 0u) << refused.message();
    EXPECT_NE(refused.message().find(r.reason), std::string::npos) << refused.message();
    EXPECT_EQ(block.dataSize, 1234u);
    EXPECT_EQ(block.sampleRate, 5u);
    EXPECT_EQ(data, (std::vector<uint8_t>{9, 9}));
  }
}

TEST_F(WaveReader, MissingFilesAndFoldersAreRefusedByName) {
  const struct {
    std::string path;
    // A folder gets its own reason, so it is not reported as a missing file.
    const char* reason;
  } cases[] = {{file("absent.wav"), "cannot open"}, {dir.path(), "not a regular file"}};
  for (const auto& c : cases) {
    SoundBlock block;
    std::vector<uint8_t> data;
    const Status refused = ReadWave(c.path, block, data);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.message().rfind(c.path + ": ", 0), 0u) << refused.message();
    EXPECT_NE(refused.message().find(c.reason), std::string::npos) << refused.message();
  }
}

TEST(WaveParse, HugeChunkSizesNeverReadPastTheImage) {
  // Every chunk size a damaged file may claim, at each chunk.
  const uint32_t sizes[] = {0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 17, 15};
  for (uint32_t claim : sizes)
    for (size_t at : {16u, 40u}) {
      // Offset 16 is the size of the format chunk and 40 that of the data chunk. The claim is
      // written low byte first.
      std::vector<uint8_t> image = PcmWave(1, 8000, 16, Bytes(4));
      image[at] = uint8_t(claim);
      image[at + 1] = uint8_t(claim >> 8);
      image[at + 2] = uint8_t(claim >> 16);
      image[at + 3] = uint8_t(claim >> 24);
      SoundBlock block;
      std::vector<uint8_t> data;
      Status ok = ParseWave("x.wav", image, block, data);
      // Either outcome is accepted. If the parse succeeds, the data must be no longer than the
      // image and dataSize must match it.
      if (ok) {
        EXPECT_LE(data.size(), image.size());
        EXPECT_EQ(block.dataSize, data.size());
      }
    }
}

// Every case of the reader, parsed in memory from a buffer of exactly its
// bytes, gives what reading the file gives; every shorter piece of it is
// either refused under its name, leaving block and data untouched, or read
// within the bytes it has.
TEST_F(WaveReader, ParsingInMemoryAgreesWithReadingAndTruncationsStayInside) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = file("case.wav");
    testsupport::WriteBytes(path, c.file);
    SoundBlock read;
    std::vector<uint8_t> readData;
    // The result of reading the file is the reference that the parse of the full length is
    // compared with below.
    ASSERT_TRUE(Succeeded(ReadWave(path, read, readData)));
    for (size_t size = 0; size <= c.file.size(); ++size) {
      // The buffer is allocated at exactly the cut length, so a memory checker can notice a read
      // even one byte past the end; a vector might have spare room there. Length 0 still gets one
      // byte, so the pointer refers to real storage.
      const std::unique_ptr<uint8_t[]> held(new uint8_t[size ? size : 1]);
      std::copy(c.file.begin(), c.file.begin() + long(size), held.get());
      SoundBlock block;
      block.sampleRate = 12345;
      std::vector<uint8_t> data = {9};
      // A fixed name goes in instead of the path, which shows that the messages use the name the
      // caller gives.
      const Status parsed = ParseWave(held.get(), size, "cut.wav", block, data);
      if (size == c.file.size()) {
        ASSERT_TRUE(Succeeded(parsed));
        EXPECT_EQ(data, readData);
        EXPECT_EQ(block.dataSize, read.dataSize);
        EXPECT_EQ(block.sampleRate, read.sampleRate);
        EXPECT_EQ(block.compression, read.compression);
      } else if (!parsed) {
        EXPECT_EQ(parsed.message().rfind("cut.wav", 0), 0u) << size << ": " << parsed.message();
        EXPECT_EQ(block.sampleRate, 12345u) << size;
        EXPECT_EQ(data, std::vector<uint8_t>{9}) << size;
      } else {
        // A cut inside the sample data can still parse. For example, 50 of the 60 bytes of the
        // first case leave 6 sample bytes after the 44-byte header, although the chunk claims 16.
        EXPECT_LE(data.size(), size) << size;
        EXPECT_EQ(block.dataSize, data.size()) << size;
      }
    }
  }
}
