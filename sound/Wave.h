// Wave files: reading RIFF/WAVE files into a sound block, writing the
// canonical wave headers, and exporting a bank block as a wave file.
//
// Wave files are untrusted: the readers check every chunk against the bytes
// they hold and refuse (a failed Status naming the file) what they do not
// accept, leaving their outputs untouched. Only the export has something to
// say (below); the others say nothing.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "sound/SoundBlock.h"
#include "core/Status.h"

// Length of the canonical PCM and IMA ADPCM wave headers.
constexpr size_t kPcmWaveHeaderSize = 44;
constexpr size_t kAdpcmWaveHeaderSize = 60;

// Reads a PCM (tag 1) or IMA ADPCM (tag 17) wave: fills the block's format fields
// (blockAlign, dataSize, sourceSize, sampleRate, bitsPerSample, channels, compression,
// reserved fields) and `data`. False (block and data untouched) when the wave is not accepted.
Status ReadWave(const std::string& path, SoundBlock& block, std::vector<uint8_t>& data);

// Same as ReadWave, on a wave file image already in memory (`size` bytes at
// `bytes`, never read outside them); `name` only names the file in the
// refusal message.
Status ParseWave(const uint8_t* bytes, size_t size, const std::string& name, SoundBlock& block,
                 std::vector<uint8_t>& data);
// The same on bytes held in a vector.
Status ParseWave(const std::string& path, const std::vector<uint8_t>& file, SoundBlock& block,
               std::vector<uint8_t>& data);

// The 44-byte PCM header (compression 0) or 60-byte ADPCM header (compression 1); nothing otherwise.
std::vector<uint8_t> WaveHeader(const SoundBlock& block);

// Writes one block of an open bank file (untrusted: a block whose data lies
// outside the file is refused) as a wave file, all or nothing: the file at
// `path` is replaced only once every byte is written. Says
// "\nFailure opening file!" (no line end) on kOutput of `say` when the output
// cannot be created; nothing otherwise. Returns false on any failure.
// `permissions` are the new file's (before the umask).
Status ExportBlockAsWave(std::FILE* bankFile, const SoundBlock& block, const std::string& path, bool decode,
                       bool encode, MessageSink& say, unsigned permissions = 0666);
