// The "SZDD" LZ format: a header, then LZSS (core/Lzss.h) over a 4096-byte
// window that starts filled with spaces, writing from position 4096 - 16.
#include "core/LzExpand.h"

#include <cstring>

#include "core/FileIO.h"
#include "core/Lzss.h"
#include "core/Status.h"

namespace {

const uint8_t kSignature[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};

}  // namespace

bool IsSzddData(const uint8_t* data, size_t size) {
  return data && size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

uint32_t SzddDeclaredLength(const uint8_t* data, size_t size) {
  if (!data || size < kSzddHeaderSize) return 0;
  return uint32_t(data[10]) | (uint32_t(data[11]) << 8) | (uint32_t(data[12]) << 16) |
         (uint32_t(data[13]) << 24);
}

Status CheckSzddHeader(const uint8_t* data, size_t size) {
  if (!IsSzddData(data, size)) return Refuse("", "not an LZ-compressed (SZDD) file");
  if (size < kSzddHeaderSize) return Refuse("", "compressed file header is incomplete");
  if (data[8] != 'A') return Refuse("", "unknown compression mode in the compressed file header");
  return Status();
}

Status ExpandSzdd(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  out.clear();
  if (Status s = CheckSzddHeader(data, size); !s) return s;
  // Never more than the header declares, nor than the data can give; data
  // that ends inside a reference ends there.
  const uint64_t declared = SzddDeclaredLength(data, size);
  ExpandLzssStream(kSzddLzss, data + kSzddHeaderSize, size - kSzddHeaderSize, declared, declared, out);
  return Status();
}

Status ReadExpandedFile(const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  std::vector<uint8_t> raw;
  if (Status s = ReadFileBytes(path, raw); !s) return s;
  if (!IsSzddData(raw.data(), raw.size())) {
    out.swap(raw);
    return Status();
  }
  if (Status s = CheckSzddHeader(raw.data(), raw.size()); !s) return Refuse(path, s.problem());
  if (Status s = ExpandLzFile(path, raw, out); !s) return s;
  uint32_t declared = SzddDeclaredLength(raw.data(), raw.size());
  if (out.size() < declared) {
    size_t got = out.size();
    out.clear();
    return Refuse(path, "compressed data ends early: " + std::to_string(got) + " of " +
                            std::to_string(declared) + " bytes");
  }
  return Status();
}
