// Reading RIFF/WAVE files (PCM and IMA ADPCM) into a sound block.
//
// The reader walks the chunk list, so waves with extra chunks (LIST, JUNK,
// a longer format chunk) read as well as the canonical 44- and 60-byte
// layouts. Nothing is read beyond the file: a data chunk that claims more
// than the file holds is limited to what is there.
#include <cstring>

#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Refusal.h"
#include "sound/Wave.h"

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagImaAdpcm = 17;

bool IsId(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Where the chunks the reader needs lie in the file image.
struct WaveChunks {
  const uint8_t* format = nullptr;  // at least 16 bytes
  size_t formatLength = 0;
  bool haveFact = false;
  uint32_t factSamples = 0;
  bool haveData = false;
  size_t dataOffset = 0;
  size_t dataLength = 0;
};

// Walks the chunks from offset 12 and keeps the first of each kind. A chunk
// that runs past the end of the file ends the walk (the data chunk is kept,
// cut to what the file holds). Odd-sized chunks are followed by a pad byte.
bool FindChunks(const std::string& path, const std::vector<uint8_t>& file, WaveChunks& found) {
  const size_t size = file.size();
  size_t pos = 12;
  while (size - pos >= 8) {
    const uint8_t* head = file.data() + pos;
    const uint64_t claimed = LoadU32(head + 4);
    const size_t body = pos + 8;
    const size_t available = size - body;
    const size_t length = claimed < available ? size_t(claimed) : available;
    if (IsId(head, "fmt ") && !found.format) {
      if (length < 16) return Refuse(path, "format chunk is too short (" + std::to_string(length) + " bytes)");
      found.format = file.data() + body;
      found.formatLength = length;
    } else if (IsId(head, "fact") && !found.haveFact && length >= 4) {
      found.haveFact = true;
      found.factSamples = LoadU32(file.data() + body);
    } else if (IsId(head, "data") && !found.haveData) {
      found.haveData = true;
      found.dataOffset = body;
      found.dataLength = length;
    }
    if (claimed >= available) break;
    pos = body + size_t(claimed) + size_t(claimed & 1);
    if (pos > size) break;
  }
  return true;
}

// Samples per channel that IMA ADPCM data holds in the usual wave convention
// (each block gives its header sample and two per code byte), for waves
// without a fact chunk.
uint32_t CountAdpcmSamples(uint32_t dataLength, uint32_t blockAlign, uint32_t channels) {
  if (channels == 0 || blockAlign / channels <= 4) return 0;
  const uint64_t perChannel = blockAlign / channels;
  const uint64_t blocks = dataLength / blockAlign;
  const uint64_t rest = (dataLength % blockAlign) / channels;
  uint64_t count = blocks * (2 * (perChannel - 4) + 1) + (rest > 4 ? 2 * (rest - 4) + 1 : 0);
  return count > UINT32_MAX ? UINT32_MAX : uint32_t(count);
}

}  // namespace

bool ParseWave(const std::string& path, const std::vector<uint8_t>& file, SoundBlock& block,
               std::vector<uint8_t>& data) {
  if (file.size() < 12 || !IsId(file.data(), "RIFF") || !IsId(file.data() + 8, "WAVE"))
    return Refuse(path, "not a RIFF/WAVE file");
  WaveChunks chunks;
  if (!FindChunks(path, file, chunks)) return false;
  if (!chunks.format) return Refuse(path, "no format chunk");
  const uint8_t* fmt = chunks.format;
  const uint16_t tag = LoadU16(fmt);
  if (tag != kTagPcm && tag != kTagImaAdpcm)
    return Refuse(path, "format tag " + std::to_string(tag) + " is neither PCM (1) nor IMA ADPCM (17)");
  if (!chunks.haveData) return Refuse(path, "no data chunk");

  const uint8_t channels = uint8_t(LoadU16(fmt + 2));
  const uint32_t sampleRate = LoadU32(fmt + 4);
  const uint16_t waveBlockAlign = LoadU16(fmt + 12);
  const uint8_t bits = uint8_t(LoadU16(fmt + 14));
  const uint32_t dataSize = uint32_t(chunks.dataLength);

  SoundBlock read = block;
  read.sampleRate = sampleRate;
  read.channels = channels;
  read.dataSize = dataSize;
  read.reserved51 = 0;
  std::memset(read.reserved52, 0, sizeof read.reserved52);
  read.extraHeader.clear();
  if (tag == kTagPcm) {
    read.blockAlign = 0;
    read.sourceSize = dataSize;
    read.bitsPerSample = bits;
    read.compression = 0;
  } else {
    read.blockAlign = waveBlockAlign;
    read.sourceSize =
        chunks.haveFact ? chunks.factSamples : CountAdpcmSamples(dataSize, waveBlockAlign, channels);
    read.bitsPerSample = uint8_t(4 * bits);
    read.compression = 1;
  }
  const uint8_t* first = file.data() + chunks.dataOffset;
  data.assign(first, first + chunks.dataLength);
  block = std::move(read);
  return true;
}

bool ReadWave(const std::string& path, SoundBlock& block, std::vector<uint8_t>& data) {
  std::vector<uint8_t> file;
  if (!ReadFileBytes(path, file)) return false;
  return ParseWave(path, file, block, data);
}
