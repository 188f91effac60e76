#include "core/FileIO.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/Platform.h"
#include "core/Refusal.h"

bool FileExists(const std::string& path) { return KindOfPath(path) != PathKind::kMissing; }

int64_t FileSize(const std::string& path) {
  int64_t size = -1;
  return KindOfPath(path, &size) == PathKind::kRegular ? size : -1;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, uint64_t limit) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Refuse(path, std::string("cannot open: ") + std::strerror(errno));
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
  std::fclose(f);
  if (got != out.size()) {
    out.clear();
    return Refuse(path, "cannot read the whole file");
  }
  return true;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
  SafeOutputFile out;
  if (!out.open(path)) return false;
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), out.file()) != data.size()) {
    out.abandon();
    return Refuse(path, "write failed");
  }
  return out.commit();
}

SafeOutputFile::~SafeOutputFile() { abandon(); }

bool SafeOutputFile::open(const std::string& path) {
  abandon();
  path_ = path;
  file_ = CreateFileBeside(path, temporary_);
  if (!file_) return Refuse(path, std::string("cannot create: ") + std::strerror(errno));
  return true;
}

bool SafeOutputFile::commit() {
  if (!file_) return Refuse(path_, "no output open");
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && FlushToDisk(DescriptorOf(file_));
  int err = errno;
  ok = (std::fclose(file_) == 0) && ok;
  file_ = nullptr;
  if (!ok) {
    std::remove(temporary_.c_str());
    temporary_.clear();
    return Refuse(path_, std::string("write failed: ") + std::strerror(err ? err : EIO));
  }
  if (!ReplaceFileWith(temporary_, path_)) {
    err = errno;
    std::remove(temporary_.c_str());
    temporary_.clear();
    return Refuse(path_, std::string("cannot replace: ") + std::strerror(err));
  }
  temporary_.clear();
  return true;
}

void SafeOutputFile::abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
    temporary_.clear();
  }
}
