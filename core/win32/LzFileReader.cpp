// Files read through the LZ layer on Windows: the system's LZ32 service
// (LZOpenFileA, LZRead, LZSeek, LZClose) expands compressed ("SZDD") files and
// reads plain ones unchanged. The file is looked at first (core/LzFileReader.cpp),
// so that a missing file or a damaged header is refused with the same reason
// on every platform.
#include <windows.h>
#include <lzexpand.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "core/ByteStream.h"
#include "core/FileIO.h"
#include "core/LzExpand.h"
#include "core/Status.h"

namespace {

// The open-file record holds 128 characters of path: a longer path is opened
// as a plain file handle and handed to the LZ service from there.
INT OpenThroughLz(const std::string& path) {
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  OFSTRUCT record;
  std::memset(&record, 0, sizeof record);
  INT handle = LZOpenFileA(name.data(), &record, OF_READ);
  if (handle >= 0) return handle;
  HFILE file = _lopen(name.data(), OF_READ);
  if (file == HFILE_ERROR) return -1;
  handle = LZInit(file);
  if (handle < 0) _lclose(file);
  return handle;
}

}  // namespace

Status ExpandLzFile(const std::string& path, const std::vector<uint8_t>& image, std::vector<uint8_t>& out) {
  out.clear();
  LzFileReader reader;
  if (Status s = reader.open(path); !s) return s;
  // Never more than the header declares, nor more than the data can give
  // (9 bytes out per byte in at most).
  uint64_t declared = SzddDeclaredLength(image.data(), image.size());
  uint64_t bound = uint64_t(image.size()) * 9;
  out.resize(size_t(declared < bound ? declared : bound));
  size_t done = 0;
  while (done < out.size()) {
    uint32_t want = uint32_t(std::min<size_t>(out.size() - done, size_t(1) << 20));
    int32_t got = reader.readAvailable(out.data() + done, want);
    if (got < 0) {
      out.clear();
      return Refuse(path, "the system's LZ service could not read the file");
    }
    if (got == 0) break;
    done += size_t(got);
  }
  out.resize(done);
  return Status();
}

Status LzFileReader::attach(const std::string& path) {
  INT handle = OpenThroughLz(path);
  if (handle < 0) return Refuse(path, "cannot open: the system's LZ service refused the file");
  handle_ = handle;
  return Status();
}

void LzFileReader::detach() { LZClose(handle_); }

int32_t LzFileReader::readAvailable(void* buffer, uint32_t count) {
  if (!open_) return -1;
  if (count > uint32_t(INT32_MAX)) count = uint32_t(INT32_MAX);
  if (count == 0) return 0;
  INT got = LZRead(handle_, static_cast<LPSTR>(buffer), INT(count));
  return got < 0 ? -1 : int32_t(got);
}

bool LzFileReader::seek(int32_t position) {
  if (!open_ || position < 0) return false;
  return LZSeek(handle_, position, 0) >= 0;
}

bool LzFileReader::skip(int32_t distance) {
  if (!open_) return false;
  return LZSeek(handle_, distance, 1) >= 0;
}
