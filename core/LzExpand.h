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

#include "core/Status.h"

constexpr size_t kSzddHeaderSize = 14;

// True when the bytes begin with the 8-byte "SZDD" signature.
[[nodiscard]] bool IsSzddData(const uint8_t* data, size_t size);

// The expanded length the header declares (0 when the header is incomplete).
[[nodiscard]] uint32_t SzddDeclaredLength(const uint8_t* data, size_t size);

// Ok when the bytes begin with a complete SZDD header of mode 'A'; otherwise a
// refusal naming no file, whose problem the caller puts under its file's name.
Status CheckSzddHeader(const uint8_t* data, size_t size);

// Expands a whole SZDD image into `out`. Refused (naming no file) when the
// header is incomplete or names another compression mode. Damaged data ends
// where it ends: the output stops at the last complete item of input, and
// never passes the declared length.
Status ExpandSzdd(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// Opens a file for the LZ reader, "rb", into `file`; refused (and `file`
// null) when it is not a regular file or cannot be opened.
Status OpenForLzReading(const std::string& path, std::FILE*& file);

// Expands `image`, the whole content of the SZDD file `path` with a checked
// header, the platform's way: through the system's LZ service where there is
// one (reading the file again), by ExpandSzdd elsewhere. Refused
// when the service fails.
Status ExpandLzFile(const std::string& path, const std::vector<uint8_t>& image, std::vector<uint8_t>& out);

// The whole content of a file: expanded when it is SZDD, as stored otherwise.
// Refuses a file that cannot be read, has a damaged
// compressed header, or whose compressed data ends before its declared length.
Status ReadExpandedFile(const std::string& path, std::vector<uint8_t>& out);
