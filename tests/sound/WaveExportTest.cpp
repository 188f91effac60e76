/*
 * Exports sound blocks from a made-up bank file to wave files and compares the results byte for
 * byte. Each test builds bank bytes in memory with MakeBank, puts them on disk through OpenBank,
 * and passes the open file and the block description to ExportBlockAsWave. Expected output is put
 * together separately, as WaveHeader of a format followed by the sample bytes. The refusal tests
 * also check what is left on disk and where messages go. Files live in the folder the FileTest
 * fixture provides.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "TestSupport.h"
#include "WaveTestFiles.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "sound/Adpcm.h"
#include "sound/Wave.h"

using namespace wavetest;
using testsupport::FileTest;

namespace {

// Lets a unique_ptr own a C stream, so the bank file is closed on each way out of a test,
// including an ASSERT that returns early. A failed fopen gives an empty File, which the tests can
// check as a bool.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A bank-like file: `lead` filler bytes, a block header of `headerSize`
// bytes, the sample data, then 8 trailing bytes.
struct FakeBank {
  std::vector<uint8_t> bytes;
  SoundBlock block;
};

// Builds the bytes and the block description together so that they agree: the data starts at lead
// + headerSize, and size counts header plus data while dataSize counts the data alone. With the
// defaults and 100 data bytes, the data starts at 156 and the file is 120 + 36 + 100 + 8 = 264
// bytes long. The fillers 0xEE and 0xDD make a read that starts too early or runs too far show up
// in the output.
FakeBank MakeBank(const SoundBlock& format, const std::vector<uint8_t>& data, uint32_t lead = 120,
                  uint32_t headerSize = 36) {
  FakeBank bank;
  bank.bytes.assign(lead + headerSize, 0xEE);
  bank.bytes.insert(bank.bytes.end(), data.begin(), data.end());
  bank.bytes.insert(bank.bytes.end(), 8, 0xDD);
  bank.block = format;
  bank.block.offset = lead;
  bank.block.headerSize = headerSize;
  bank.block.size = headerSize + uint32_t(data.size());
  bank.block.dataSize = uint32_t(data.size());
  return bank;
}

// Sets only the fields that describe the sound. Position and sizes, dataSize among them, are left
// for MakeBank or the test to fill in.
SoundBlock Format(uint8_t compression, uint8_t channels, uint8_t bits, uint32_t blockAlign, uint32_t sourceSize) {
  SoundBlock b;
  b.compression = compression;
  b.channels = channels;
  b.bitsPerSample = bits;
  b.sampleRate = 22050;
  b.blockAlign = blockAlign;
  b.sourceSize = sourceSize;
  return b;
}

// Takes the first part by value, so the append changes a copy and the caller's vector stays as it
// was.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

class WaveExport : public FileTest {
 protected:
  // Rewrites the same bank.zsb on each call, so a test that loops gets a fresh bank per case. The
  // stream is opened in binary mode, since a text mode may translate bytes on some platforms.
  File OpenBank(const std::vector<uint8_t>& bytes) {
    testsupport::WriteBytes(file("bank.zsb"), bytes);
    return File(std::fopen(file("bank.zsb").c_str(), "rb"));
  }
};

TEST_F(WaveExport, DecodeAndEncodePrecedence) {
  // The expected files come from running the codec directly on the same samples, so the export has
  // to match a plain encode or decode exactly.
  const std::vector<uint8_t> pcm = SampleBytes(SineMix(3000, 2));
  SoundBlock pcmFormat = Format(0, 2, 16, 0, uint32_t(pcm.size()));
  // The ADPCM form of the same sound, and its decode.
  SoundBlock adpcmFormat = pcmFormat;
  std::vector<uint8_t> adpcm, decoded;
  ASSERT_TRUE(AdpcmEncode(adpcmFormat, pcm, adpcm));
  // The codec calls update the format they are given. Decoding works on a copy so that adpcmFormat
  // still describes the ADPCM form when its header is built below.
  SoundBlock decodedFormat = adpcmFormat;
  ASSERT_TRUE(AdpcmDecode(decodedFormat, adpcm, decoded));
  adpcmFormat.dataSize = uint32_t(adpcm.size());
  pcmFormat.dataSize = uint32_t(pcm.size());
  const std::vector<uint8_t> asPcm = Concat(WaveHeader(pcmFormat), pcm);
  const std::vector<uint8_t> asAdpcm = Concat(WaveHeader(adpcmFormat), adpcm);
  const std::vector<uint8_t> asDecoded = Concat(WaveHeader(decodedFormat), decoded);
  // The header lengths prove that the formats really differ: 60 bytes is the ADPCM header and 44
  // the PCM one. Without this, the table below could compare files of the same kind.
  ASSERT_EQ(asAdpcm.size(), 60 + adpcm.size());
  ASSERT_EQ(asDecoded.size(), 44 + decoded.size());

  // One combination of stored form and flags. Decode acts only on an ADPCM block and encode only
  // on a PCM block; with both flags set, decoded ADPCM is not encoded again.
  struct Case {
    const char* name;
    bool adpcmBlock, decode, encode;
    const std::vector<uint8_t>* expected;
  };
  const Case cases[] = {
      {"adpcm, decode and encode: decode only", true, true, true, &asDecoded},
      {"adpcm, decode", true, true, false, &asDecoded},
      {"adpcm, encode: unchanged", true, false, true, &asAdpcm},
      {"adpcm, neither", true, false, false, &asAdpcm},
      {"pcm, decode: unchanged", false, true, false, &asPcm},
      {"pcm, decode and encode: unchanged", false, true, true, &asPcm},
      {"pcm, encode", false, false, true, &asAdpcm},
      {"pcm, neither", false, false, false, &asPcm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundBlock format = c.adpcmBlock ? adpcmFormat : pcmFormat;
    FakeBank bank = MakeBank(format, c.adpcmBlock ? adpcm : pcm);
    File f = OpenBank(bank.bytes);
    ASSERT_TRUE(f);
    const SoundBlock before = bank.block;
    const std::string out = file("out.wav");
    // Removes the previous case's output, so a call that wrote nothing could not pass on an old
    // file.
    std::remove(out.c_str());
    ASSERT_TRUE(Succeeded(ExportBlockAsWave(f.get(), bank.block, out, c.decode, c.encode, SilentMessages())));
    EXPECT_EQ(testsupport::ReadBytes(out), *c.expected);
    // A conversion must not leak into the caller's block, which still describes the data as stored
    // in the bank.
    EXPECT_EQ(bank.block.dataSize, before.dataSize);
    EXPECT_EQ(bank.block.compression, before.compression);
  }
}

TEST_F(WaveExport, DeclinedEncodeWritesThePcmAsItIs) {
  const std::vector<uint8_t> pcm8 = {1, 2, 3, 4, 5, 6, 7};
  // Seven bytes of 8-bit mono are not encoded although encoding is asked for. That counts as
  // success, and the header still describes PCM.
  FakeBank bank = MakeBank(Format(0, 1, 8, 0, 7), pcm8);
  File f = OpenBank(bank.bytes);
  ASSERT_TRUE(ExportBlockAsWave(f.get(), bank.block, file("o.wav"), false, true, SilentMessages()));
  EXPECT_EQ(testsupport::ReadBytes(file("o.wav")), Concat(WaveHeader(bank.block), pcm8));
}

TEST_F(WaveExport, DataFollowsALongerBlockHeader) {
  const std::vector<uint8_t> data = {9, 8, 7, 6};
  // The data starts at 24 + 44 = 68. An export that assumed a 36-byte header would start at 60 and
  // pick up eight filler bytes.
  FakeBank bank = MakeBank(Format(0, 1, 16, 0, 4), data, 24, 44);
  File f = OpenBank(bank.bytes);
  ASSERT_TRUE(ExportBlockAsWave(f.get(), bank.block, file("o.wav"), false, false, SilentMessages()));
  EXPECT_EQ(testsupport::ReadBytes(file("o.wav")), Concat(WaveHeader(bank.block), data));
}

TEST_F(WaveExport, OtherCompressionsWriteTheDataAlone) {
  const std::vector<uint8_t> data = {9, 8, 7, 6};
  // WaveHeader is empty for compression 2, so the output is the four data bytes alone, and neither
  // flag changes them.
  FakeBank bank = MakeBank(Format(2, 1, 16, 0, 4), data);
  File f = OpenBank(bank.bytes);
  ASSERT_TRUE(ExportBlockAsWave(f.get(), bank.block, file("o.wav"), true, true, SilentMessages()));
  EXPECT_EQ(testsupport::ReadBytes(file("o.wav")), data);
}

TEST_F(WaveExport, BlockBeyondTheBankFileIsRefusedAndNothingWritten) {
  const std::vector<uint8_t> data(100, 3);
  FakeBank good = MakeBank(Format(0, 1, 16, 0, 100), data);
  struct Case {
    const char* name;
    uint32_t offset, headerSize, dataSize;
  };
  const uint32_t length = uint32_t(good.bytes.size());
  // The bank is 264 bytes long. The first case ends at 120 + 36 + 109 = 265. In the third, a
  // 32-bit sum would wrap to 120 + 0xFFFFFFF0 + 4 = 108 and look as if it fitted, so the check
  // must not overflow.
  const Case cases[] = {
      {"one byte too many", good.block.offset, 36, 100 + 8 + 1},
      {"offset past the end", length + 1, 36, 0},
      {"header size past the end", good.block.offset, 0xFFFFFFF0u, 4},
      {"every field at its largest", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundBlock block = good.block;
    block.offset = c.offset;
    block.headerSize = c.headerSize;
    block.dataSize = c.dataSize;
    File f = OpenBank(good.bytes);
    const std::string out = file("keep.wav");
    testsupport::WriteText(out, "old content");
    const Status refused = ExportBlockAsWave(f.get(), block, out, true, false, SilentMessages());
    EXPECT_FALSE(refused);
    // The message starts with the output path, even though the trouble lies in the bank.
    EXPECT_EQ(refused.message().rfind(out + ": ", 0), 0u) << refused.message();
    EXPECT_NE(refused.message().find("beyond the end of the bank file"), std::string::npos) << refused.message();
    EXPECT_EQ(testsupport::ReadText(out), "old content");
    // The second attempt starts with no output file, to show that a refusal creates none; the
    // first showed that an existing one is kept.
    std::remove(out.c_str());
    EXPECT_FALSE(ExportBlockAsWave(f.get(), block, out, false, false, SilentMessages()));
    EXPECT_FALSE(FileExists(out));
  }
  // Exactly up to the end of the file is fine.
  SoundBlock whole = good.block;
  // 100 data bytes plus the 8 trailing ones end at 120 + 36 + 108 = 264, exactly the file length.
  whole.dataSize = 108;
  File f = OpenBank(good.bytes);
  EXPECT_TRUE(Succeeded(ExportBlockAsWave(f.get(), whole, file("whole.wav"), false, false, SilentMessages())));
  EXPECT_EQ(testsupport::ReadBytes(file("whole.wav")).size(), 44u + 108);
}

TEST_F(WaveExport, OutputThatCannotBeCreated) {
  FakeBank bank = MakeBank(Format(0, 1, 16, 0, 4), {1, 2, 3, 4});
  File f = OpenBank(bank.bytes);
  MessageRecorder said;
  // Stdout is captured to show that the failure text goes only through the recorder's output
  // channel, while the returned status names the path.
  testing::internal::CaptureStdout();
  const Status ok = ExportBlockAsWave(f.get(), bank.block, file("no/such/folder/out.wav"), false, false, said);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(said.Text(MessageChannel::kTrace), "");
  const std::string printed = said.Text(MessageChannel::kOutput);
  const Status refused = ok;
  EXPECT_FALSE(refused);
  EXPECT_EQ(printed, "\nFailure opening file!");
  EXPECT_NE(refused.message().find("no/such/folder/out.wav"), std::string::npos) << refused.message();
}

TEST_F(WaveExport, ReplacesAnExistingFileAndLeavesNoTemporary) {
  FakeBank bank = MakeBank(Format(0, 1, 16, 0, 4), {1, 2, 3, 4});
  File f = OpenBank(bank.bytes);
  // The old file is much longer than the new one, so a leftover tail would show: the result must
  // be 44 + 4 = 48 bytes.
  testsupport::WriteText(file("o.wav"), std::string(5000, 'x'));
  ASSERT_TRUE(ExportBlockAsWave(f.get(), bank.block, file("o.wav"), false, false, SilentMessages()));
  EXPECT_EQ(testsupport::ReadBytes(file("o.wav")).size(), 48u);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  // The folder may hold only the bank and the finished wave, so a temporary file left behind fails
  // the test.
  EXPECT_EQ(names, (std::set<std::string>{"bank.zsb", "o.wav"}));
}
