#include "core/FileIO.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/Refusal.h"

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, uint64_t limit) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Refuse(path, std::string("cannot open: ") + std::strerror(errno));
  struct stat st;
  if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return Refuse(path, std::string("cannot read: ") + std::strerror(EISDIR));
  }
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return Refuse(path, "cannot read: not a regular file");
  }
  if (uint64_t(size) > limit) {
    std::fclose(f);
    return Refuse(path, "file is too large (" + std::to_string(size) + " bytes)");
  }
  out.resize(size_t(size));
  size_t got = size ? std::fread(out.data(), 1, out.size(), f) : 0;
  const int err = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (got != out.size()) {
    out.clear();
    return Refuse(path, err ? std::string("cannot read: ") + std::strerror(err) : "cannot read the whole file");
  }
  return true;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
  SafeOutputFile out;
  if (!out.open(path)) return false;
  return out.write(data.data(), data.size()) && out.commit();
}

SafeOutputFile::~SafeOutputFile() { abandon(); }

bool SafeOutputFile::open(const std::string& path, unsigned permissions) {
  abandon();
  path_ = path;
  std::string pattern = path + ".partXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return Refuse(path, std::string("cannot create: ") + std::strerror(errno));
  // The permissions an ordinary new file would get (0666 less the umask), or
  // the narrower ones asked for.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, mode_t(permissions & 0777) & ~mask);
  file_ = ::fdopen(fd, "w+b");
  if (!file_) {
    ::close(fd);
    ::unlink(name.data());
    return Refuse(path, "cannot create");
  }
  temporary_ = name.data();
  return true;
}

bool SafeOutputFile::write(const void* data, size_t n) {
  if (!file_) return Refuse(path_, "no output open");
  if (n == 0) return true;
  errno = 0;
  if (std::fwrite(data, 1, n, file_) == n) return true;
  const int err = errno ? errno : EIO;
  abandon();
  return Refuse(path_, std::string("write failed: ") + std::strerror(err));
}

bool SafeOutputFile::complete() {
  if (completed_) return true;
  if (!file_) return Refuse(path_, "no output open");
  errno = 0;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && ::fsync(::fileno(file_)) == 0;
  int err = errno;
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    err = errno;
  }
  file_ = nullptr;
  if (!ok) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return Refuse(path_, std::string("write failed: ") + std::strerror(err ? err : EIO));
  }
  completed_ = true;
  return true;
}

bool SafeOutputFile::commit() {
  if (!complete()) return false;
  completed_ = false;
  int err = 0;
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    err = errno;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return Refuse(path_, std::string("cannot replace: ") + std::strerror(err));
  }
  temporary_.clear();
  return true;
}

bool CommitAll(const std::vector<SafeOutputFile*>& outputs) {
  for (SafeOutputFile* out : outputs) {
    if (!out->complete()) {
      for (SafeOutputFile* other : outputs) other->abandon();
      return false;
    }
  }
  for (SafeOutputFile* out : outputs)
    if (!out->commit()) return false;
  return true;
}

void SafeOutputFile::abandon() {
  completed_ = false;
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}
