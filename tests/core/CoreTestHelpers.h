// Helpers shared by the core tests: LZ-compressed ("SZDD") files made with the
// real mscompress, or by a literal-only writer for contents mscompress cannot
// take (it mangles files under 16 bytes).
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace coretest {

// `n` bytes from a seeded generator.
inline std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Compresses `path` with mscompress; returns the compressed file's path
// (the name with "_" appended), or "" when mscompress failed.
inline std::string Compress(const std::string& path) {
  testsupport::RunResult r = testsupport::Run({"mscompress", path});
  if (r.exitCode != 0) return std::string();
  return path + "_";
}

// An SZDD image holding `content` as literals only (every flag byte 0xFF).
inline std::vector<uint8_t> LiteralSzdd(const std::vector<uint8_t>& content) {
  std::vector<uint8_t> out = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', 0};
  uint32_t n = uint32_t(content.size());
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
  for (size_t i = 0; i < content.size(); ++i) {
    if (i % 8 == 0) out.push_back(0xFF);
    out.push_back(content[i]);
  }
  return out;
}

}  // namespace coretest
