#include "sound/internal/SoundBankIo.h"

#include <cstdio>
#include <vector>

#include "core/Platform.h"

namespace soundbankio {

namespace {

int Descriptor(std::FILE* file) {
  // Whatever stdio still buffers for this stream goes out first, so that the
  // descriptor sees the same bytes the stream does.
  if (std::fflush(file) != 0) return -1;
  return DescriptorOf(file);
}

// Drops stdio's read buffer, which may hold bytes written since it was filled.
void Resync(std::FILE* file) { std::fseek(file, 0, SEEK_SET); }

}  // namespace

int64_t FileLength(std::FILE* file) {
  int fd = Descriptor(file);
  if (fd < 0) return -1;
  return RegularFileSize(fd);
}

namespace {

bool PreadFull(int fd, uint64_t pos, void* out, size_t n) {
  uint8_t* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    int64_t got = ReadAtOffset(fd, p, n, pos);
    if (got <= 0) return false;
    p += got;
    pos += uint64_t(got);
    n -= size_t(got);
  }
  return true;
}

bool PwriteFull(int fd, uint64_t pos, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    int64_t put = WriteAtOffset(fd, p, n, pos);
    if (put <= 0) return false;
    p += put;
    pos += uint64_t(put);
    n -= size_t(put);
  }
  return true;
}

}  // namespace

bool ReadAt(std::FILE* file, uint64_t pos, void* out, size_t n) {
  int fd = Descriptor(file);
  return fd >= 0 && PreadFull(fd, pos, out, n);
}

bool WriteAt(std::FILE* file, uint64_t pos, const void* data, size_t n) {
  int fd = Descriptor(file);
  bool ok = fd >= 0 && PwriteFull(fd, pos, data, n);
  Resync(file);
  return ok;
}

bool TruncateTo(std::FILE* file, uint64_t length) {
  int fd = Descriptor(file);
  bool ok = fd >= 0 && SetDescriptorLength(fd, length);
  Resync(file);
  return ok;
}

bool MoveRangeUp(std::FILE* file, uint64_t start, uint64_t end, uint64_t distance) {
  if (distance == 0 || end <= start) return true;
  int fd = Descriptor(file);
  if (fd < 0) return false;
  // Large chunks keep the number of system calls down on big banks; the bytes
  // written are the same as with any chunk size, and memory stays fixed.
  constexpr uint64_t kChunk = uint64_t(1) << 20;
  std::vector<uint8_t> storage(kChunk);
  uint8_t* buffer = storage.data();
  uint64_t remaining = end - start;
  uint64_t p = end;
  bool ok = true;
  while (ok && remaining > kChunk) {
    p -= kChunk;
    ok = PreadFull(fd, p, buffer, kChunk) && PwriteFull(fd, p + distance, buffer, kChunk);
    remaining -= kChunk;
  }
  // The last copy: the remaining 1 to kChunk bytes from the start.
  ok = ok && PreadFull(fd, start, buffer, size_t(remaining)) &&
       PwriteFull(fd, start + distance, buffer, size_t(remaining));
  Resync(file);
  return ok;
}

}  // namespace soundbankio
