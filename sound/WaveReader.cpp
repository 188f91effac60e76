// Reading RIFF/WAVE files (PCM and IMA ADPCM) into a sound block.
//
// The reader walks the chunk list, so waves with extra chunks (LIST, JUNK,
// a longer format chunk) read as well as the canonical 44- and 60-byte
// layouts. Nothing is read beyond the file: a data chunk that claims more
// than the file holds is limited to what is there. Only the chunk headers,
// the format and fact chunks and the sample data are read.

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/ByteCursor.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "sound/internal/SoundBankIo.h"
#include "sound/Wave.h"

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagImaAdpcm = 17;
constexpr size_t kFormatBytesUsed = 16;

bool IsId(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Random access to the bytes of a wave file, in memory or on disk.
class WaveSource {
 public:
  virtual ~WaveSource() = default;
  virtual uint64_t size() const = 0;
  // Reads n bytes at pos; the caller keeps pos + n within size().
  virtual bool read(uint64_t pos, size_t n, uint8_t* out) = 0;
};

class MemorySource : public WaveSource {
 public:
  MemorySource(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  uint64_t size() const override { return size_; }
  bool read(uint64_t pos, size_t n, uint8_t* out) override {
    if (n) std::memcpy(out, bytes_ + pos, n);
    return true;
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

class FileSource : public WaveSource {
 public:
  FileSource(std::FILE* file, uint64_t size) : file_(file), size_(size) {}
  uint64_t size() const override { return size_; }
  bool read(uint64_t pos, size_t n, uint8_t* out) override { return soundbankio::ReadAt(file_, pos, out, n); }

 private:
  std::FILE* file_;
  uint64_t size_;
};

// What the reader takes from the chunks.
struct WaveChunks {
  bool haveFormat = false;
  uint8_t format[kFormatBytesUsed] = {};
  bool haveFact = false;
  uint32_t factSamples = 0;
  bool haveData = false;
  uint64_t dataOffset = 0;
  uint64_t dataLength = 0;
};

// Walks the chunks from offset 12 and keeps the first of each kind. A chunk
// that runs past the end of the file ends the walk (the data chunk is kept,
// cut to what the file holds). Odd-sized chunks are followed by a pad byte.
Status FindChunks(const std::string& path, WaveSource& source, WaveChunks& found) {
  const uint64_t size = source.size();
  uint64_t pos = 12;
  while (size - pos >= 8) {
    uint8_t head[8];
    uint32_t chunkSize = 0;
    ByteCursor header(head, sizeof head);
    if (!source.read(pos, 8, head) || !header.skip(4) || !header.u32(chunkSize))
      return Refuse(path, "cannot read the file");
    const uint64_t claimed = chunkSize;
    const uint64_t body = pos + 8;
    const uint64_t available = size - body;
    const uint64_t length = claimed < available ? claimed : available;
    if (IsId(head, "fmt ") && !found.haveFormat) {
      if (length < kFormatBytesUsed)
        return Refuse(path, "format chunk is too short (" + std::to_string(length) + " bytes)");
      if (!source.read(body, kFormatBytesUsed, found.format)) return Refuse(path, "cannot read the file");
      found.haveFormat = true;
    } else if (IsId(head, "fact") && !found.haveFact && length >= 4) {
      uint8_t count[4];
      if (!source.read(body, 4, count) || !ByteCursor(count, 4).u32(found.factSamples))
        return Refuse(path, "cannot read the file");
      found.haveFact = true;
    } else if (IsId(head, "data") && !found.haveData) {
      found.haveData = true;
      found.dataOffset = body;
      found.dataLength = length;
    }
    if (claimed >= available) break;
    pos = body + claimed + (claimed & 1);
  }
  return Status();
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

Status ReadFrom(const std::string& path, WaveSource& source, SoundBlock& block, std::vector<uint8_t>& data) {
  uint8_t riff[12];
  if (source.size() < 12 || !source.read(0, 12, riff) || !IsId(riff, "RIFF") || !IsId(riff + 8, "WAVE"))
    return Refuse(path, "not a RIFF/WAVE file");
  WaveChunks chunks;
  if (Status s = FindChunks(path, source, chunks); !s) return s;
  if (!chunks.haveFormat) return Refuse(path, "no format chunk");
  // The format chunk's fields: tag, channels, sample rate, byte rate, block
  // alignment, bits per sample.
  ByteCursor fmt(chunks.format, kFormatBytesUsed);
  uint16_t tag = 0, channelWord = 0, waveBlockAlign = 0, bitsWord = 0;
  uint32_t sampleRate = 0;
  if (!fmt.u16(tag) || !fmt.u16(channelWord) || !fmt.u32(sampleRate) || !fmt.skip(4) || !fmt.u16(waveBlockAlign) ||
      !fmt.u16(bitsWord))
    return Refuse(path, "no format chunk");
  if (tag != kTagPcm && tag != kTagImaAdpcm)
    return Refuse(path, "format tag " + std::to_string(tag) + " is neither PCM (1) nor IMA ADPCM (17)");
  if (!chunks.haveData) return Refuse(path, "no data chunk");
  if (chunks.dataLength > UINT32_MAX) chunks.dataLength = UINT32_MAX;  // a data chunk's size is 32 bits

  std::vector<uint8_t> samples(static_cast<size_t>(chunks.dataLength));
  if (!source.read(chunks.dataOffset, samples.size(), samples.data()))
    return Refuse(path, "cannot read the sample data");

  const uint8_t channels = uint8_t(channelWord);
  const uint8_t bits = uint8_t(bitsWord);
  const uint32_t dataSize = uint32_t(chunks.dataLength);
  block.sampleRate = sampleRate;
  block.channels = channels;
  block.dataSize = dataSize;
  block.reserved51 = 0;
  std::memset(block.reserved52, 0, sizeof block.reserved52);
  block.extraHeader.clear();
  if (tag == kTagPcm) {
    block.blockAlign = 0;
    block.sourceSize = dataSize;
    block.bitsPerSample = bits;
    block.compression = 0;
  } else {
    block.blockAlign = waveBlockAlign;
    block.sourceSize = chunks.haveFact ? chunks.factSamples : CountAdpcmSamples(dataSize, waveBlockAlign, channels);
    block.bitsPerSample = uint8_t(4 * bits);
    block.compression = 1;
  }
  data.swap(samples);
  return Status();
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Status ParseWave(const uint8_t* bytes, size_t size, const std::string& name, SoundBlock& block,
                 std::vector<uint8_t>& data) {
  MemorySource source(bytes, size);
  return ReadFrom(name, source, block, data);
}

Status ParseWave(const std::string& path, const std::vector<uint8_t>& file, SoundBlock& block,
               std::vector<uint8_t>& data) {
  return ParseWave(file.data(), file.size(), path, block, data);
}

Status ReadWave(const std::string& path, SoundBlock& block, std::vector<uint8_t>& data) {
  // Some C libraries open a folder, others refuse it for want of permission:
  // a folder is never a wave.
  if (KindOfPath(path) == PathKind::kDirectory) return Refuse(path, "cannot read: not a regular file");
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return Refuse(path, std::string("cannot open: ") + std::strerror(errno));
  int64_t size = RegularFileSize(DescriptorOf(file.get()));
  if (size < 0) return Refuse(path, "cannot read: not a regular file");
  FileSource source(file.get(), uint64_t(size));
  return ReadFrom(path, source, block, data);
}
