// The platform's LZ compression format ("SZDD", as written by MS COMPRESS and
// Debian's mscompress): a 14-byte header, then LZSS data over a 4096-byte
// window.
//
//   0  8   "SZDD" 0x88 0xF0 0x27 0x33
//   8  1   compression mode, 'A'
//   9  1   last character of the original file name (or 0)
//   10 u32 expanded length
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr size_t kSzddHeaderSize = 14;

// True when the bytes begin with the 8-byte "SZDD" signature.
bool IsSzddData(const uint8_t* data, size_t size);

// The expanded length the header declares (0 when the header is incomplete).
uint32_t SzddDeclaredLength(const uint8_t* data, size_t size);

// True when the bytes begin with a complete SZDD header of mode 'A'; false,
// with `problem` set, otherwise.
bool CheckSzddHeader(const uint8_t* data, size_t size, std::string& problem);

// Expands a whole SZDD image into `out`. False, with `problem` set, when the
// header is incomplete or names another compression mode. Damaged data ends
// where it ends: the output stops at the last complete item of input, and
// never passes the declared length.
bool ExpandSzdd(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& problem);

// Opens a file for the LZ reader, "rb"; null, with a refusal naming the file,
// when it is not a regular file or cannot be opened.
std::FILE* OpenForLzReading(const std::string& path);

// Expands `image`, the whole content of the SZDD file `path` with a checked
// header, the platform's way: through the system's LZ service where there is
// one (reading the file again), by ExpandSzdd elsewhere. False, with a
// refusal, when the service fails.
bool ExpandLzFile(const std::string& path, const std::vector<uint8_t>& image, std::vector<uint8_t>& out);

// The whole content of a file: expanded when it is SZDD, as stored otherwise.
// Refuses (see Refusal.h) a file that cannot be read, has a damaged
// compressed header, or whose compressed data ends before its declared length.
bool ReadExpandedFile(const std::string& path, std::vector<uint8_t>& out);
