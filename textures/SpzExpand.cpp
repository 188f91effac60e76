// The SPZ file: a size word followed by the SWP's bytes in LZSS form.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/DebugTrace.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/LzExpand.h"
#include "core/Platform.h"
#include "core/Refusal.h"
#include "textures/TexturePages.h"

namespace {

constexpr uint32_t kWindowSize = 4096;
constexpr uint32_t kWindowStart = 4096 - 18;
constexpr uint32_t kBlockSize = 4096;
constexpr uint64_t kReportStep = 100000;

struct Progress {
  uint64_t lastReported = 0;
};

void TraceProgress(uint64_t flushed, void* context) {
  Progress* progress = static_cast<Progress*>(context);
  if (flushed > progress->lastReported + kReportStep) {
    progress->lastReported = flushed / kReportStep * kReportStep;
    DebugTrace("At position: %d\n", int(progress->lastReported));
  }
}

}  // namespace

void ExpandLzss(const uint8_t* data, size_t size, std::vector<uint8_t>& out, bool& complete,
                void (*onProgress)(uint64_t flushed, void* context), void* context) {
  uint8_t window[kWindowSize];
  std::memset(window, 0, sizeof window);
  uint32_t r = kWindowStart;
  size_t pos = 0;
  complete = true;
  for (;;) {
    // The progress check comes before every attempt to read a flag byte, the
    // one that finds the end of the data included.
    if (onProgress) onProgress(uint64_t(out.size()) / kBlockSize * kBlockSize, context);
    if (pos >= size) return;
    uint32_t flags = data[pos++];
    for (int bit = 0; bit < 8; ++bit, flags >>= 1) {
      if (flags & 1) {
        if (pos >= size) return;
        uint8_t c = data[pos++];
        out.push_back(c);
        window[r] = c;
        r = (r + 1) & (kWindowSize - 1);
      } else {
        if (pos >= size) return;
        if (pos + 1 >= size) {  // a reference missing its second byte
          complete = false;
          return;
        }
        uint32_t c1 = data[pos], c2 = data[pos + 1];
        pos += 2;
        uint32_t from = c1 | ((c2 & 0xF0) << 4);
        uint32_t length = (c2 & 0x0F) + 3;
        for (uint32_t k = 0; k < length; ++k) {
          uint8_t c = window[(from + k) & (kWindowSize - 1)];
          out.push_back(c);
          window[r] = c;
          r = (r + 1) & (kWindowSize - 1);
        }
      }
    }
  }
}

bool ExpandSpz(const std::string& swpPath, const std::string& spzPath, bool anySize) {
  std::vector<uint8_t> spz;
  if (!ReadFileBytes(spzPath, spz)) return false;
  if (IsSzddData(spz.data(), spz.size())) {
    return Refuse(spzPath, "is an SZDD file (made by MS COMPRESS, read by msexpand), not an SPZ; "
                           "the page file was not written");
  }
  if (spz.size() < 4) {
    return Refuse(spzPath, "not an SPZ file: " + std::to_string(spz.size()) +
                               " bytes, shorter than its 4-byte size word");
  }
  const uint32_t declared = LoadU32(spz.data());
  std::vector<uint8_t> swp;
  // Room for what the size word claims, but never more than the stream can
  // expand to: a group of 17 bytes yields at most 8 references of 18 bytes.
  swp.reserve(size_t(std::min<uint64_t>(declared, uint64_t(spz.size() - 4) / 17 * 144 + 144)));
  bool complete = true;
  Progress progress;
  ExpandLzss(spz.data() + 4, spz.size() - 4, swp, complete, TraceProgress, &progress);
  if (!complete) {
    return Refuse(spzPath, "truncated: its data stops in the middle of an item after " + std::to_string(swp.size()) +
                               " bytes, and its size word says " + std::to_string(declared) +
                               ": the file is cut or not an SPZ; the page file was not written");
  }
  // The size word is the length of the page file the SPZ stands for. A
  // finished texture addition patches it to the page file's new length, so
  // an out-of-date SPZ differs from it; so do a cut file and a file that is
  // no SPZ at all. Only `anySize` writes such an expansion.
  if (swp.size() != declared && !anySize) {
    return Refuse(spzPath, "expands to " + std::to_string(swp.size()) + " bytes, but its size word says " +
                               std::to_string(declared) +
                               ": the file is cut, out of date or not an SPZ; the page file was not written");
  }
  SafeOutputFile out;
  if (!out.open(swpPath)) return false;
  for (size_t at = 0; at < swp.size(); at += 0x40000) {
    if (!out.write(swp.data() + at, std::min<size_t>(0x40000, swp.size() - at))) return false;
  }
  if (!out.commit()) return false;
  CopyFileTime(spzPath, swpPath);
  return true;
}

bool WriteSpzWithSize(const std::string& spzPath, uint32_t swpSize, SafeOutputFile& out) {
  std::vector<uint8_t> spz;
  if (!ReadFileBytes(spzPath, spz)) return false;
  if (spz.size() < 4) spz.resize(4, 0);
  StoreU32(spz.data(), swpSize);
  return out.open(spzPath) && out.write(spz.data(), spz.size());
}

bool PatchSpzSize(const std::string& spzPath, uint32_t swpSize) {
  SafeOutputFile out;
  return WriteSpzWithSize(spzPath, swpSize, out) && out.commit();
}

bool CreateEmptySwp(const std::string& path) {
  SafeOutputFile out;
  if (!out.open(path)) return false;
  std::vector<uint8_t> zeros(0x40000, 0);
  for (int i = 0; i < 24; ++i) {
    if (!out.write(zeros.data(), zeros.size())) return false;
  }
  return out.commit();
}

bool CopyFileTime(const std::string& from, const std::string& to) { return CopyLastWriteTime(from, to); }
