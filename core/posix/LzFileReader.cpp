// Files read through the LZ layer, on systems without the platform's LZ
// service: the whole file is read once when opened (a compressed, "SZDD",
// file expanded by our own expander) and read from memory through a
// ByteCursor.
#include <algorithm>
#include <climits>

#include "core/ByteCursor.h"
#include "core/ByteStream.h"
#include "core/FileIO.h"
#include "core/LzExpand.h"
#include "core/Status.h"

Status ExpandLzFile(const std::string& path, const std::vector<uint8_t>& image, std::vector<uint8_t>& out) {
  if (Status s = ExpandSzdd(image.data(), image.size(), out); !s) return Refuse(path, s.problem());
  return Status();
}

Status LzFileReader::attach(const std::string& path) {
  std::vector<uint8_t> raw;
  if (Status s = ReadFileBytes(path, raw); !s) return s;
  if (compressed_) {
    if (Status s = ExpandLzFile(path, raw, bytes_); !s) return s;
  } else {
    bytes_.swap(raw);
  }
  if (bytes_.size() > size_t(INT32_MAX)) return Refuse(path, "content is too large");
  position_ = 0;
  return Status();
}

void LzFileReader::detach() {}

int32_t LzFileReader::readAvailable(void* buffer, uint32_t count) {
  if (!open_) return -1;
  // A plain file may be read from past its end, as from any file: nothing comes.
  ByteCursor in(bytes_);
  if (!in.seek(uint64_t(position_))) return 0;
  size_t n = std::min<size_t>(std::min<uint32_t>(count, uint32_t(INT32_MAX)), in.remaining());
  in.bytes(buffer, n);
  position_ = int64_t(in.position());
  return int32_t(n);
}

// A compressed file's positions end at its expanded length, as with the
// platform's LZ service; a plain file's have no upper bound.
bool LzFileReader::seek(int32_t position) {
  if (!open_ || position < 0) return false;
  if (compressed_ && uint64_t(position) > bytes_.size()) return false;
  position_ = position;
  return true;
}

bool LzFileReader::skip(int32_t distance) {
  if (!open_) return false;
  int64_t target = position_ + distance;
  if (target < 0 || target > int64_t(INT32_MAX)) return false;
  return seek(int32_t(target));
}
