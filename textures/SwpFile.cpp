// Positioned reads and writes on an open SWP page file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/Refusal.h"
#include "textures/TexturePages.h"

SwpFile::~SwpFile() { Close(); }

bool SwpFile::OpenRead(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Refuse(path, std::string("cannot open: ") + std::strerror(errno));
  fd_ = fd;
  path_ = path;
  return true;
}

bool SwpFile::OpenUpdate(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Refuse(path, std::string("cannot open for update: ") + std::strerror(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Refuse(path, "cannot open for update: not a regular file");
  }
  fd_ = fd;
  path_ = path;
  return true;
}

void SwpFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

uint64_t SwpFile::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return uint64_t(st.st_size);
}

bool SwpFile::ReadAt(uint64_t offset, void* out, size_t n) const {
  if (fd_ < 0) return Refuse(path_, "not open");
  uint8_t* p = static_cast<uint8_t*>(out);
  while (n > 0) {
    ssize_t got = ::pread(fd_, p, n, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Refuse(path_, std::string("read failed: ") + std::strerror(errno));
    if (got == 0) return Refuse(path_, "read past the end of the file at offset " + std::to_string(offset));
    p += got;
    n -= size_t(got);
    offset += uint64_t(got);
  }
  return true;
}

bool SwpFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  if (fd_ < 0) return Refuse(path_, "not open");
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t put = ::pwrite(fd_, p, n, off_t(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return Refuse(path_, std::string("write failed: ") + std::strerror(errno ? errno : EIO));
    p += put;
    n -= size_t(put);
    offset += uint64_t(put);
  }
  return true;
}

bool SwpFile::ExtendTo(uint64_t size) {
  if (fd_ < 0) return Refuse(path_, "not open");
  if (Size() >= size) return true;
  // ftruncate adds zero bytes and leaves the existing ones alone.
  if (::ftruncate(fd_, off_t(size)) != 0)
    return Refuse(path_, std::string("cannot lengthen: ") + std::strerror(errno));
  return true;
}
