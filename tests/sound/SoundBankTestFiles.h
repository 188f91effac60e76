// Small sound banks and wave files built byte by byte for the tests of the
// bank, ZSBAdd and vmtool's bank verbs.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Endian.h"

namespace banktest {

// One sound block as a test describes it. MakeBank copies the fields into the image without
// checking that they agree, so a test can also ask for odd combinations. The defaults give an
// uncompressed 16-bit mono block with no data.
struct TestBlock {
  uint32_t id = 0;
  std::vector<uint8_t> data;
  std::vector<uint8_t> extra;  // extra header bytes: headerSize = 36 + extra.size()
  uint32_t slack = 0;          // dead bytes after the data, counted in `size`
  uint32_t sampleRate = 22050;
  uint8_t bits = 16;
  uint8_t channels = 1;
  uint8_t compression = 0;
  uint32_t blockAlign = 0;
};

// A whole bank image in parts. The five leading words are written as given and nothing is derived
// from `blocks`; only the block count, which follows them, is computed.
struct TestBank {
  uint32_t version = 336;
  uint32_t entryTally = 7;
  uint32_t word8 = 0x11223344;
  uint32_t word12 = 0x55667788;
  uint32_t extent = 1000;
  std::vector<TestBlock> blocks;
  std::vector<uint8_t> gap;  // bytes between the directory and the first block
};

// Repeatable noise: the same count and seed give the same bytes, so a test can rebuild what it
// expects instead of keeping a copy. Different seeds tell blocks apart.
inline std::vector<uint8_t> SampleBytes(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> out(n);
  uint32_t x = seed * 2654435761u + 12345;
  for (auto& b : out) {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat after very few steps, so the byte is taken from bits
    // 16 to 23.
    b = uint8_t(x >> 16);
  }
  return out;
}

// The 36 bytes shared by a block's directory entry (bytes 20-55) and its
// block header.
inline void AppendHeader(std::vector<uint8_t>& out, const TestBlock& b, size_t index) {
  // The first byte differs per block (0x70, 0x71, ...), so a test can see which block a copied
  // header came from.
  const uint8_t tag[8] = {uint8_t(0x70 + index), 0x61, 0x67, 0x31, 0x32, 0x33, 0x34, 0x35};
  AppendBytes(out, tag, 8);
  AppendU32(out, uint32_t(36 + b.extra.size()));
  AppendU32(out, b.blockAlign);
  AppendU32(out, uint32_t(b.data.size()));
  // The source size, which EntryAt reads back from byte 40. It equals the stored size here, for
  // compressed blocks too.
  AppendU32(out, uint32_t(b.data.size()));
  AppendU32(out, b.sampleRate);
  AppendU8(out, b.bits);
  AppendU8(out, b.channels);
  AppendU8(out, b.compression);
  AppendU8(out, 0x5A);
  AppendU32(out, 0xCAFEF00D);
}

// The distance from one block's header to the next one's. 300 data bytes with no extra or slack
// give 336.
inline uint32_t RegionSize(const TestBlock& b) { return uint32_t(36 + b.extra.size() + b.data.size() + b.slack); }

inline std::vector<uint8_t> MakeBank(const TestBank& bank) {
  std::vector<uint8_t> out;
  AppendU32(out, bank.version);
  AppendU32(out, bank.entryTally);
  AppendU32(out, bank.word8);
  AppendU32(out, bank.word12);
  AppendU32(out, bank.extent);
  AppendU32(out, uint32_t(bank.blocks.size()));
  // The first block follows the 24 header bytes, 56 bytes per directory entry and the gap: two
  // blocks without a gap start at 136.
  uint32_t offset = uint32_t(24 + 56 * bank.blocks.size() + bank.gap.size());
  for (size_t i = 0; i < bank.blocks.size(); ++i) {
    const TestBlock& b = bank.blocks[i];
    AppendU32(out, b.id);
    AppendU32(out, offset);
    AppendU32(out, RegionSize(b));
    const uint8_t aux[8] = {uint8_t(0xA0 + i), 1, 2, 3, 4, 5, 6, 7};
    AppendBytes(out, aux, 8);
    AppendHeader(out, b, i);
    // The offsets promise a layout that the second loop has to fulfil, so RegionSize must count
    // exactly the bytes that loop writes for a block, in the same order of blocks.
    offset += RegionSize(b);
  }
  out.insert(out.end(), bank.gap.begin(), bank.gap.end());
  for (size_t i = 0; i < bank.blocks.size(); ++i) {
    const TestBlock& b = bank.blocks[i];
    AppendHeader(out, b, i);
    out.insert(out.end(), b.extra.begin(), b.extra.end());
    out.insert(out.end(), b.data.begin(), b.data.end());
    // The filler is counted in the entry's size but not in its data size, so a reader that takes
    // the region's end for the data's end picks up 0xEE bytes.
    out.insert(out.end(), b.slack, uint8_t(0xEE));
  }
  return out;
}

// Just the 24 header bytes: the version stays 336 and the other five words are zero.
inline std::vector<uint8_t> EmptyBank() {
  TestBank bank;
  bank.entryTally = 0;
  bank.word8 = 0;
  bank.word12 = 0;
  bank.extent = 0;
  return MakeBank(bank);
}

// A canonical 44-byte-header PCM wave.
inline std::vector<uint8_t> PcmWave(uint16_t bits, uint16_t channels, uint32_t rate, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  AppendBytes(out, "RIFF", 4);
  // A RIFF size leaves out its own first 8 bytes, so a 44-byte header counts as 36.
  AppendU32(out, uint32_t(data.size() + 36));
  AppendBytes(out, "WAVEfmt ", 8);
  AppendU32(out, 16);
  AppendU16(out, 1);
  AppendU16(out, channels);
  AppendU32(out, rate);
  // Bytes per sample frame: 16 bits in stereo give 16 * 2 / 8 = 4.
  uint16_t align = uint16_t(bits * channels / 8);
  AppendU32(out, rate * align);
  AppendU16(out, align);
  AppendU16(out, bits);
  AppendBytes(out, "data", 4);
  AppendU32(out, uint32_t(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A canonical 60-byte-header IMA ADPCM wave.
inline std::vector<uint8_t> AdpcmWave(uint16_t channels, uint32_t rate, uint16_t blockAlign, uint32_t samples,
                                      const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  AppendBytes(out, "RIFF", 4);
  AppendU32(out, uint32_t(data.size() + 52));
  AppendBytes(out, "WAVEfmt ", 8);
  AppendU32(out, 20);
  AppendU16(out, 17);
  AppendU16(out, channels);
  AppendU32(out, rate);
  // Four bits per sample make half a byte: 22050 Hz mono gives 11025 bytes a second.
  AppendU32(out, rate * channels / 2);
  AppendU16(out, blockAlign);
  AppendU16(out, 4);
  AppendU16(out, 2);
  // Samples per block and channel. The 4 header bytes of each channel hold one sample and every
  // later byte two: a mono block of 36 bytes gives (36 - 4) * 2 + 1 = 65. `channels` must not be
  // zero.
  AppendU16(out, uint16_t((blockAlign / channels - 4) * 2 + 1));
  AppendBytes(out, "fact", 4);
  AppendU32(out, 4);
  AppendU32(out, samples);
  AppendBytes(out, "data", 4);
  AppendU32(out, uint32_t(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Fields of directory entry `i` of a bank image.
struct Entry {
  uint32_t id, offset, size, headerSize, blockAlign, dataSize, sourceSize, sampleRate;
  uint8_t bits, channels, compression;
  std::vector<uint8_t> raw;  // the 56 bytes
};

// Reads the directory entry, not the copy in the block's own header. Nothing is bounds-checked:
// the image must hold at least 24 + 56 * (i + 1) bytes.
inline Entry EntryAt(const std::vector<uint8_t>& bank, size_t i) {
  const uint8_t* p = bank.data() + 24 + 56 * i;
  Entry e;
  e.id = LoadU32(p);
  e.offset = LoadU32(p + 4);
  e.size = LoadU32(p + 8);
  e.headerSize = LoadU32(p + 28);
  e.blockAlign = LoadU32(p + 32);
  e.dataSize = LoadU32(p + 36);
  e.sourceSize = LoadU32(p + 40);
  e.sampleRate = LoadU32(p + 44);
  e.bits = p[48];
  e.channels = p[49];
  e.compression = p[50];
  e.raw.assign(p, p + 56);
  return e;
}

inline uint32_t HeaderWord(const std::vector<uint8_t>& bank, size_t index) { return LoadU32(bank.data() + 4 * index); }

// The sample data of directory entry `i`.
inline std::vector<uint8_t> BlockData(const std::vector<uint8_t>& bank, size_t i) {
  Entry e = EntryAt(bank, i);
  // Uses the header size the entry states rather than 36, so extra header bytes are skipped as
  // well.
  size_t first = size_t(e.offset) + e.headerSize;
  return std::vector<uint8_t>(bank.begin() + first, bank.begin() + first + e.dataSize);
}

// The data chunk of a canonical wave image.
inline std::vector<uint8_t> WaveData(const std::vector<uint8_t>& wave) {
  // Chunks begin after "RIFF", the size and "WAVE".
  size_t pos = 12;
  while (pos + 8 <= wave.size()) {
    uint32_t length = LoadU32(wave.data() + pos + 4);
    if (std::memcmp(wave.data() + pos, "data", 4) == 0) {
      size_t end = pos + 8 + length;
      // A length running past the end is clipped, so a cut-off file yields the bytes it has.
      if (end > wave.size()) end = wave.size();
      return std::vector<uint8_t>(wave.begin() + pos + 8, wave.begin() + end);
    }
    // Chunks are padded to an even length: one of 5 bytes advances by 8 + 5 + 1 = 14.
    pos += 8 + length + (length & 1);
  }
  return {};
}

// What an audio device received (SDL's disk driver writes it raw): silence,
// then exactly `samples`, then silence again. `samples` must not start with
// the silence byte, so that its place can be found.
inline ::testing::AssertionResult PlayedBetweenSilence(const std::vector<uint8_t>& captured,
                                                       const std::vector<uint8_t>& samples, uint8_t silence) {
  if (samples.empty() || samples[0] == silence) return ::testing::AssertionFailure() << "unusable samples";
  size_t start = 0;
  while (start < captured.size() && captured[start] == silence) ++start;
  // `start` is never beyond the size, so the subtraction cannot wrap. This check also keeps
  // std::equal below inside `captured`.
  if (captured.size() - start < samples.size())
    return ::testing::AssertionFailure() << "only " << captured.size() - start << " of " << samples.size()
                                         << " bytes after the leading silence";
  if (!std::equal(samples.begin(), samples.end(), captured.begin() + long(start)))
    return ::testing::AssertionFailure() << "the bytes after " << start << " bytes of silence differ";
  for (size_t i = start + samples.size(); i < captured.size(); ++i)
    if (captured[i] != silence) return ::testing::AssertionFailure() << "sound after the end, at byte " << i;
  return ::testing::AssertionSuccess();
}

}  // namespace banktest
