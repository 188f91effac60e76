// Canonical wave headers, and the export of a bank block as a wave file.
#include <cstdio>
#include <cstring>

#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "sound/Adpcm.h"
#include "sound/internal/SoundBankIo.h"
#include "sound/Wave.h"

namespace {

// Builds wave headers from a sound block and exports blocks of an open bank file. The export works
// on a copy of the block: it opens the output, loads the sample bytes, converts them between ADPCM
// and PCM if asked, and only then builds the header, which has to describe the converted data. The
// commit comes last, so a failure before it leaves an earlier file at the path as it was.
void AppendId(std::vector<uint8_t>& out, const char* id) { AppendBytes(out, id, 4); }

std::vector<uint8_t> PcmHeader(const SoundBlock& block) {
  // Bytes per sample frame: 16 bits and 2 channels give 16 * 2 / 8 = 4, so at 44100 Hz the byte
  // rate is 176400.
  const uint32_t align = uint32_t(block.bitsPerSample) * block.channels / 8;
  std::vector<uint8_t> h;
  h.reserve(kPcmWaveHeaderSize);
  AppendId(h, "RIFF");
  // The RIFF size leaves out the file's first 8 bytes: 44 - 8 = 36, plus the data.
  AppendU32(h, block.dataSize + 36);
  AppendId(h, "WAVE");
  AppendId(h, "fmt ");
  AppendU32(h, 16);
  AppendU16(h, 1);
  AppendU16(h, block.channels);
  AppendU32(h, block.sampleRate);
  AppendU32(h, align * block.sampleRate);
  AppendU16(h, uint16_t(align));
  AppendU16(h, block.bitsPerSample);
  AppendId(h, "data");
  AppendU32(h, block.dataSize);
  return h;
}

std::vector<uint8_t> AdpcmHeader(const SoundBlock& block) {
  // The block keeps the decoded width, so 16 gives 4 bits per code; the reader multiplies by 4 to
  // get it back.
  const uint32_t codeBits = block.bitsPerSample / 4u;
  // Two samples per byte after each channel's 4-byte block header. A block
  // with no channel has no samples per block.
  const uint32_t samplesPerBlock = block.channels ? (block.blockAlign / 4 / block.channels) * 8 - 8 : 0;
  std::vector<uint8_t> h;
  h.reserve(kAdpcmWaveHeaderSize);
  AppendId(h, "RIFF");
  AppendU32(h, block.dataSize + 52);
  AppendId(h, "WAVE");
  AppendId(h, "fmt ");
  AppendU32(h, 20);
  AppendU16(h, 17);
  AppendU16(h, block.channels);
  AppendU32(h, block.sampleRate);
  AppendU32(h, uint32_t(block.channels) * codeBits * block.sampleRate / 8);
  AppendU16(h, uint16_t(block.blockAlign));
  AppendU16(h, uint16_t(codeBits));
  AppendU16(h, 2);
  // A mono block of 36 bytes has 32 code bytes: 36 / 4 * 8 - 8 = 64 samples.
  AppendU16(h, uint16_t(samplesPerBlock));
  AppendId(h, "fact");
  AppendU32(h, codeBits);
  AppendU32(h, block.sourceSize);
  AppendId(h, "data");
  AppendU32(h, block.dataSize);
  return h;
}

// Reads the block's sample data from the bank file, refusing a block whose
// data does not lie inside the file.
Status ReadBlockData(std::FILE* bank, const SoundBlock& block, const std::string& path, std::vector<uint8_t>& data) {
  // Summed in 64 bits, so large offsets and sizes cannot wrap round and pass the length check.
  const uint64_t start = uint64_t(block.offset) + block.headerSize;
  const uint64_t end = start + block.dataSize;
  const int64_t length = bank ? soundbankio::FileLength(bank) : -1;
  if (length < 0) return Refuse(path, "not written: the bank file cannot be read");
  // Checked before the resize, so a size the file cannot hold is refused without allocating for
  // it. Data ending exactly at the end of the file is accepted.
  if (end > uint64_t(length))
    return Refuse(path, "not written: the block's sample data (" + std::to_string(block.dataSize) +
                            " bytes at offset " + std::to_string(start) + ") lies beyond the end of the bank file (" +
                            std::to_string(length) + " bytes)");
  data.resize(block.dataSize);
  if (!soundbankio::ReadAt(bank, start, data.data(), data.size()))
    return Refuse(path, "not written: the block's sample data cannot be read from the bank file");
  return Status();
}

}  // namespace

std::vector<uint8_t> WaveHeader(const SoundBlock& block) {
  if (block.compression == 0) return PcmHeader(block);
  if (block.compression == 1) return AdpcmHeader(block);
  return {};
}

Status ExportBlockAsWave(std::FILE* bankFile, const SoundBlock& block, const std::string& path, bool decode,
                       bool encode, MessageSink& say, unsigned permissions) {
  SoundBlock copy = block;
  SafeOutputFile out;
  if (Status s = out.open(path, permissions); !s) {
    say.Output("%s", "\nFailure opening file!");
    return s;
  }
  // Decoding wins when both flags are set, so a PCM block then stays PCM.
  const bool decoding = decode && copy.compression == 1;
  const bool encoding = encode && !decode && copy.compression == 0;

  std::vector<uint8_t> data;
  if (Status s = ReadBlockData(bankFile, copy, path, data); !s) return s;  // `out` drops its temporary file
  std::vector<uint8_t> converted;
  // When the codec returns false the swap is skipped, and the bytes as read are exported.
  if (decoding && AdpcmDecode(copy, data, converted)) data.swap(converted);
  if (encoding && AdpcmEncode(copy, data, converted)) data.swap(converted);

  const std::vector<uint8_t> header = WaveHeader(copy);
  // The copy's dataSize never exceeds the data held (the codec keeps them equal).
  const size_t count = copy.dataSize < data.size() ? copy.dataSize : data.size();
  if (Status s = out.write(header.data(), header.size()); !s) return s;
  if (Status s = out.write(data.data(), count); !s) return s;
  return out.commit();
}
