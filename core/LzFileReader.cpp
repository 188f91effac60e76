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
#include "core/Status.h"

Status OpenForLzReading(const std::string& path, std::FILE*& file) {
  file = nullptr;
  if (FileExists(path) && FileSize(path) < 0) return Refuse(path, "cannot read: not a regular file");
  file = std::fopen(path.c_str(), "rb");
  if (!file) return Refuse(path, std::string("cannot open: ") + std::strerror(errno));
  return Status();
}

namespace {

// Whether the file is compressed; false (refused) when it cannot be opened,
// or its compressed header is damaged or declares more than a reader's
// signed 32-bit positions can reach.
Status ProbeLzFile(const std::string& path, bool& compressed) {
  std::FILE* f = nullptr;
  if (Status s = OpenForLzReading(path, f); !s) return s;
  uint8_t head[kSzddHeaderSize];
  size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  compressed = IsSzddData(head, got);
  if (!compressed) return Status();
  if (Status s = CheckSzddHeader(head, got); !s) return Refuse(path, s.problem());
  if (SzddDeclaredLength(head, got) > uint32_t(INT32_MAX)) return Refuse(path, "expanded content is too large");
  return Status();
}

}  // namespace

LzFileReader::~LzFileReader() { close(); }

Status LzFileReader::open(const std::string& path) {
  close();
  bool compressed = false;
  if (Status s = ProbeLzFile(path, compressed); !s) return s;
  compressed_ = compressed;
  if (Status s = attach(path); !s) {
    close();
    return s;
  }
  open_ = true;
  return Status();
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
