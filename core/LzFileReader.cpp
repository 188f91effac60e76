// What the LZ reader does alike on every platform; the rest (open, close,
// readAvailable, seek, skip) is the platform's, in core/posix/ and core/win32/.
#include <cerrno>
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

LzFileReader::~LzFileReader() { close(); }

bool LzFileReader::read(void* buffer, uint32_t count) { return readAvailable(buffer, count) >= 0; }

int LzFileReader::readByte() {
  uint8_t b = 0;
  if (readAvailable(&b, 1) != 1) return -1;
  return b;
}
