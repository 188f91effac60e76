// Positioned reads and writes on an open SWP page file.
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/Platform.h"
#include "core/Status.h"
#include "textures/TexturePages.h"

// The object owns one descriptor, fd_, which is -1 while closed. Both open calls close the earlier
// file first, so a failed open leaves the object closed.
SwpFile::~SwpFile() { Close(); }

Status SwpFile::OpenRead(const std::string& path) {
  Close();
  int fd = OpenDescriptor(path, false);
  if (fd < 0) return Refuse(path, std::string("cannot open: ") + std::strerror(errno));
  fd_ = fd;
  path_ = path;
  return Status();
}

Status SwpFile::OpenUpdate(const std::string& path) {
  Close();
  int fd = OpenDescriptor(path, true);
  if (fd < 0) return Refuse(path, std::string("cannot open for update: ") + std::strerror(errno));
  // The descriptor is not in fd_ yet, so Close would not release it and it is closed here.
  if (RegularFileSize(fd) < 0) {
    CloseDescriptor(fd);
    return Refuse(path, "cannot open for update: not a regular file");
  }
  fd_ = fd;
  path_ = path;
  return Status();
}

void SwpFile::Close() {
  CloseDescriptor(fd_);
  fd_ = -1;
}

// Gives 0 for a closed file or an unknown size as well as for an empty one.
uint64_t SwpFile::Size() const {
  int64_t size = fd_ < 0 ? -1 : RegularFileSize(fd_);
  return size < 0 ? 0 : uint64_t(size);
}

Status SwpFile::ReadAt(uint64_t offset, void* out, size_t n) const {
  if (fd_ < 0) return Refuse(path_, "not open");
  uint8_t* p = static_cast<uint8_t*>(out);
  // One call may deliver fewer bytes than asked: after 1000 of 4096, the next asks for 3096 at
  // 1000 further on. Reaching the end early is a refusal, with `out` perhaps partly filled.
  while (n > 0) {
    int64_t got = ReadAtOffset(fd_, p, n, offset);
    if (got < 0) return Refuse(path_, std::string("read failed: ") + std::strerror(errno));
    if (got == 0) return Refuse(path_, "read past the end of the file at offset " + std::to_string(offset));
    p += got;
    n -= size_t(got);
    offset += uint64_t(got);
  }
  return Status();
}

Status SwpFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  if (fd_ < 0) return Refuse(path_, "not open");
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    int64_t put = WriteAtOffset(fd_, p, n, offset);
    // Writing nothing counts as failure, since the loop would otherwise never end; errno may be
    // unset then, hence EIO.
    if (put <= 0) return Refuse(path_, std::string("write failed: ") + std::strerror(errno ? errno : EIO));
    p += put;
    n -= size_t(put);
    offset += uint64_t(put);
  }
  return Status();
}

// Never shortens: a file already long enough is left alone.
Status SwpFile::ExtendTo(uint64_t size) {
  if (fd_ < 0) return Refuse(path_, "not open");
  if (Size() >= size) return Status();
  // Lengthening adds zero bytes and leaves the existing ones alone.
  if (!SetDescriptorLength(fd_, size))
    return Refuse(path_, std::string("cannot lengthen: ") + std::strerror(errno));
  return Status();
}
