// The "SZDD" LZ format: a header, then LZSS (core/Lzss.h) over a 4096-byte
// window that starts filled with spaces, writing from position 4096 - 16.
#include "core/LzExpand.h"

#include <cstring>

#include "core/FileIO.h"
#include "core/Lzss.h"
#include "core/Refusal.h"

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

bool CheckSzddHeader(const uint8_t* data, size_t size, std::string& problem) {
  if (!IsSzddData(data, size)) {
    problem = "not an LZ-compressed (SZDD) file";
    return false;
  }
  if (size < kSzddHeaderSize) {
    problem = "compressed file header is incomplete";
    return false;
  }
  if (data[8] != 'A') {
    problem = "unknown compression mode in the compressed file header";
    return false;
  }
  return true;
}

bool ExpandSzdd(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& problem) {
  out.clear();
  if (!CheckSzddHeader(data, size, problem)) return false;
  // Never more than the header declares, nor than the data can give; data
  // that ends inside a reference ends there.
  const uint64_t declared = SzddDeclaredLength(data, size);
  ExpandLzssStream(kSzddLzss, data + kSzddHeaderSize, size - kSzddHeaderSize, declared, declared, out);
  return true;
}

bool ReadExpandedFile(const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  std::vector<uint8_t> raw;
  if (!ReadFileBytes(path, raw)) return false;
  if (!IsSzddData(raw.data(), raw.size())) {
    out.swap(raw);
    return true;
  }
  std::string problem;
  if (!CheckSzddHeader(raw.data(), raw.size(), problem)) return Refuse(path, problem);
  if (!ExpandLzFile(path, raw, out)) return false;
  uint32_t declared = SzddDeclaredLength(raw.data(), raw.size());
  if (out.size() < declared) {
    size_t got = out.size();
    out.clear();
    return Refuse(path, "compressed data ends early: " + std::to_string(got) + " of " +
                            std::to_string(declared) + " bytes");
  }
  return true;
}
