// The SPZ file: a size word followed by the SWP's bytes in LZSS form.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/ByteCursor.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/LzExpand.h"
#include "core/Lzss.h"
#include "core/Messages.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "textures/TexturePages.h"

namespace {

constexpr uint64_t kBlockSize = 4096;
constexpr uint64_t kReportStep = 100000;

// The expansion's progress, as it was traced when the page file was written
// block by block: the whole 4096-byte blocks written before each group,
// reported about every 100 000 bytes.
void TraceProgress(uint64_t lastGroupStart, MessageSink& say) {
  uint64_t reported = 0;
  for (uint64_t flushed = 0; flushed <= lastGroupStart; flushed += kBlockSize) {
    if (flushed > reported + kReportStep) {
      reported = flushed / kReportStep * kReportStep;
      say.Trace("At position: %d\n", int(reported));
    }
  }
}

}  // namespace

void ExpandLzss(const uint8_t* data, size_t size, std::vector<uint8_t>& out, bool& complete) {
  LzssExpansion end = ExpandLzssStream(kSpzLzss, data, size, out.capacity(), UINT64_MAX, out);
  complete = !end.cutReference;
}

Status ParseSpz(const uint8_t* data, size_t size, const std::string& name, std::vector<uint8_t>& swp, bool anySize,
                MessageSink& say) {
  swp.clear();
  if (IsSzddData(data, size)) {
    return Refuse(name, "is an SZDD file (made by MS COMPRESS, read by msexpand), not an SPZ; "
                        "the page file was not written");
  }
  uint32_t declared = 0;
  if (!ByteCursor(data, size).u32(declared)) {
    return Refuse(name, "not an SPZ file: " + std::to_string(size) + " bytes, shorter than its 4-byte size word");
  }
  // Room for what the size word claims, but never more than the stream can
  // expand to.
  LzssExpansion end = ExpandLzssStream(kSpzLzss, data + 4, size - 4, declared, UINT64_MAX, swp);
  TraceProgress(end.lastGroupStart, say);
  // The size word is the length of the page file the SPZ stands for. A
  // finished texture addition patches it to the page file's new length, so
  // an out-of-date SPZ differs from it; so do a cut file and a file that is
  // no SPZ at all. Only `anySize` keeps such an expansion: every byte the
  // data decodes to, up to the item a cut file stops in.
  if (end.cutReference && !anySize) {
    const size_t expanded = swp.size();
    swp.clear();
    return Status::Failure(StatusKind::kDamaged, name,
                           "truncated: its data stops in the middle of an item after " + std::to_string(expanded) +
                               " bytes, and its size word says " + std::to_string(declared) +
                               ": the file is cut or not an SPZ; the page file was not written");
  }
  if (swp.size() != declared && !anySize) {
    const size_t expanded = swp.size();
    swp.clear();
    return Status::Failure(StatusKind::kDamaged, name,
                           "expands to " + std::to_string(expanded) + " bytes, but its size word says " +
                               std::to_string(declared) +
                               ": the file is cut, out of date or not an SPZ; the page file was not written");
  }
  return Status();
}

Status ReadSpz(const std::string& spzPath, std::vector<uint8_t>& swp, bool anySize, MessageSink& say) {
  swp.clear();
  std::vector<uint8_t> spz;
  if (Status s = ReadFileBytes(spzPath, spz); !s) return s;
  return ParseSpz(spz.data(), spz.size(), spzPath, swp, anySize, say);
}

Status ExpandSpz(const std::string& swpPath, const std::string& spzPath, MessageSink& say, bool anySize) {
  std::vector<uint8_t> swp;
  if (Status s = ReadSpz(spzPath, swp, anySize, say); !s) return s;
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
