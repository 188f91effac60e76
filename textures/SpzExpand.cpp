// The SPZ file: a size word followed by the SWP's bytes in LZSS form.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/ByteCursor.h"
#include "core/DebugTrace.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/LzExpand.h"
#include "core/Lzss.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "textures/TexturePages.h"

namespace {

constexpr uint64_t kBlockSize = 4096;
constexpr uint64_t kReportStep = 100000;

// The expansion's progress, as it was traced when the page file was written
// block by block: the whole 4096-byte blocks written before each group,
// reported about every 100 000 bytes.
void TraceProgress(uint64_t lastGroupStart) {
  uint64_t reported = 0;
  for (uint64_t flushed = 0; flushed <= lastGroupStart; flushed += kBlockSize) {
    if (flushed > reported + kReportStep) {
      reported = flushed / kReportStep * kReportStep;
      DebugTrace("At position: %d\n", int(reported));
    }
  }
}

}  // namespace

void ExpandLzss(const uint8_t* data, size_t size, std::vector<uint8_t>& out, bool& complete) {
  LzssExpansion end = ExpandLzssStream(kSpzLzss, data, size, out.capacity(), UINT64_MAX, out);
  complete = !end.cutReference;
}

Status ExpandSpz(const std::string& swpPath, const std::string& spzPath, bool anySize) {
  std::vector<uint8_t> spz;
  if (Status s = ReadFileBytes(spzPath, spz); !s) return s;
  if (IsSzddData(spz.data(), spz.size())) {
    return Refuse(spzPath, "is an SZDD file (made by MS COMPRESS, read by msexpand), not an SPZ; "
                           "the page file was not written");
  }
  uint32_t declared = 0;
  if (!ByteCursor(spz).u32(declared)) {
    return Refuse(spzPath, "not an SPZ file: " + std::to_string(spz.size()) +
                               " bytes, shorter than its 4-byte size word");
  }
  std::vector<uint8_t> swp;
  // Room for what the size word claims, but never more than the stream can
  // expand to.
  LzssExpansion end = ExpandLzssStream(kSpzLzss, spz.data() + 4, spz.size() - 4, declared, UINT64_MAX, swp);
  TraceProgress(end.lastGroupStart);
  // The size word is the length of the page file the SPZ stands for. A
  // finished texture addition patches it to the page file's new length, so
  // an out-of-date SPZ differs from it; so do a cut file and a file that is
  // no SPZ at all. Only `anySize` writes such an expansion: every byte the
  // data decodes to, up to the item a cut file stops in.
  if (end.cutReference && !anySize) {
    return Status::Failure(StatusKind::kDamaged, spzPath,
                           "truncated: its data stops in the middle of an item after " + std::to_string(swp.size()) +
                               " bytes, and its size word says " + std::to_string(declared) +
                               ": the file is cut or not an SPZ; the page file was not written");
  }
  if (swp.size() != declared && !anySize) {
    return Status::Failure(StatusKind::kDamaged, spzPath,
                           "expands to " + std::to_string(swp.size()) + " bytes, but its size word says " +
                               std::to_string(declared) +
                               ": the file is cut, out of date or not an SPZ; the page file was not written");
  }
  SafeOutputFile out;
  if (Status s = out.open(swpPath); !s) return s;
  for (size_t at = 0; at < swp.size(); at += 0x40000) {
    if (Status s = out.write(swp.data() + at, std::min<size_t>(0x40000, swp.size() - at)); !s) return s;
  }
  if (Status s = out.commit(); !s) return s;
  CopyFileTime(spzPath, swpPath);
  return Status();
}

Status WriteSpzWithSize(const std::string& spzPath, uint32_t swpSize, SafeOutputFile& out) {
  std::vector<uint8_t> spz;
  if (Status s = ReadFileBytes(spzPath, spz); !s) return s;
  if (spz.size() < 4) spz.resize(4, 0);
  StoreU32(spz.data(), swpSize);
  if (Status s = out.open(spzPath); !s) return s;
  return out.write(spz.data(), spz.size());
}

bool PatchSpzSize(const std::string& spzPath, uint32_t swpSize) {
  SafeOutputFile out;
  return WriteSpzWithSize(spzPath, swpSize, out) && out.commit();
}

Status CreateEmptySwp(const std::string& path) {
  SafeOutputFile out;
  if (Status s = out.open(path); !s) return s;
  std::vector<uint8_t> zeros(0x40000, 0);
  for (int i = 0; i < 24; ++i) {
    if (Status s = out.write(zeros.data(), zeros.size()); !s) return s;
  }
  return out.commit();
}

bool CopyFileTime(const std::string& from, const std::string& to) { return CopyLastWriteTime(from, to); }
