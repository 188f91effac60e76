// What the LZ reader does alike on every platform: the look at the file
// before it is opened, the state kept, and the reads built on readAvailable.
// Attaching to the file, reading and seeking are the platform's, in
// core/posix/ and core/win32/.
#include <cerrno>
#include <climits>
#include <cstring>

#include "core/ByteStream.h"
#include "core/FileIO.h"
#include "core/LzExpand.h"
#include "core/Refusal.h"

std::FILE* OpenForLzReading(const std::string& path) {
  if (FileExists(path) && FileSize(path) < 0) {
    Refuse(path, "cannot read: not a regular file");
    return nullptr;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) Refuse(path, std::string("cannot open: ") + std::strerror(errno));
  return f;
}

namespace {

// Whether the file is compressed; false (refused) when it cannot be opened,
// or its compressed header is damaged or declares more than a reader's
// signed 32-bit positions can reach.
bool ProbeLzFile(const std::string& path, bool& compressed) {
  std::FILE* f = OpenForLzReading(path);
  if (!f) return false;
  uint8_t head[kSzddHeaderSize];
  size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  compressed = IsSzddData(head, got);
  if (!compressed) return true;
  std::string problem;
  if (!CheckSzddHeader(head, got, problem)) return Refuse(path, problem);
  if (SzddDeclaredLength(head, got) > uint32_t(INT32_MAX)) return Refuse(path, "expanded content is too large");
  return true;
}

}  // namespace

LzFileReader::~LzFileReader() { close(); }

bool LzFileReader::open(const std::string& path) {
  close();
  bool compressed = false;
  if (!ProbeLzFile(path, compressed)) return false;
  compressed_ = compressed;
  if (!attach(path)) {
    close();
    return false;
  }
  open_ = true;
  return true;
}

bool LzFileReader::close() {
  if (open_) detach();
  open_ = false;
  compressed_ = false;
  handle_ = 0;
  std::vector<uint8_t>().swap(bytes_);
  position_ = 0;
  return true;
}

bool LzFileReader::read(void* buffer, uint32_t count) { return readAvailable(buffer, count) >= 0; }

int LzFileReader::readByte() {
  uint8_t b = 0;
  if (readAvailable(&b, 1) != 1) return -1;
  return b;
}
