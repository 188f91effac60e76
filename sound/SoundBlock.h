// One block of a sound bank: the 56-byte directory entry's fields, in file
// order and widths, plus the extra block-header bytes when the block header is
// longer than 36 bytes. The sample data stays in the bank file.
#pragma once
#include <cstdint>
#include <vector>

struct SoundBlock {
  uint32_t id = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint8_t aux[8] = {};
  uint8_t tag[8] = {};
  uint32_t headerSize = 0;
  uint32_t blockAlign = 0;
  uint32_t dataSize = 0;
  uint32_t sourceSize = 0;
  uint32_t sampleRate = 0;
  uint8_t bitsPerSample = 0;
  uint8_t channels = 0;
  uint8_t compression = 0;  // 0 PCM, 1 IMA/DVI ADPCM
  uint8_t reserved51 = 0;
  uint8_t reserved52[4] = {};
  std::vector<uint8_t> extraHeader;  // headerSize - 36 bytes when headerSize > 36
};

// Size of a directory entry and of a block header in the file.
constexpr uint32_t kSoundEntrySize = 56;
constexpr uint32_t kSoundBlockHeaderSize = 36;
