/*
 * Reads whole files into memory, and writes files through a temporary one that is renamed over the
 * destination. A SafeOutputFile goes through open, write, complete and commit in that order:
 * complete closes the temporary file and sets completed_, and commit calls complete itself before
 * it renames. When writing, completing or renaming fails, the temporary file is removed and its
 * name cleared, so a later abandon or the destructor has nothing left to remove.
 */
#include "core/FileIO.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/Platform.h"
#include "core/Status.h"

bool FileExists(const std::string& path) { return KindOfPath(path) != PathKind::kMissing; }

int64_t FileSize(const std::string& path) {
  int64_t size = -1;
  return KindOfPath(path, &size) == PathKind::kRegular ? size : -1;
}

Status ReadFileBytes(const std::string& path, std::vector<uint8_t>& out, uint64_t limit) {
  out.clear();
  // Some C libraries open a folder, others refuse it for want of permission:
  // a folder is refused alike everywhere.
  if (KindOfPath(path) == PathKind::kDirectory)
    return Refuse(path, std::string("cannot read: ") + std::strerror(EISDIR));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Refuse(path, std::string("cannot open: ") + std::strerror(errno));
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  // A stream that cannot seek, such as a pipe, ends here, since its size cannot be measured.
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return Refuse(path, "cannot read: not a regular file");
  }
  // size is not negative here, so the cast cannot wrap; the test comes before resize so that an
  // oversized file costs no memory.
  if (uint64_t(size) > limit) {
    std::fclose(f);
    return Refuse(path, "file is too large (" + std::to_string(size) + " bytes)");
  }
  out.resize(size_t(size));
  // An empty file skips fread, as data() of an empty vector may be null; got is then 0 and the
  // read succeeds.
  size_t got = size ? std::fread(out.data(), 1, out.size(), f) : 0;
  // Taken before fclose, which may change errno. A short read with err 0 means the file ended
  // before its measured size.
  const int err = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (got != out.size()) {
    out.clear();
    return Refuse(path, err ? std::string("cannot read: ") + std::strerror(err) : "cannot read the whole file");
  }
  return Status();
}

Status WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
  SafeOutputFile out;
  if (Status s = out.open(path); !s) return s;
  if (Status s = out.write(data.data(), data.size()); !s) return s;
  return out.commit();
}

SafeOutputFile::~SafeOutputFile() { abandon(); }

Status SafeOutputFile::open(const std::string& path, unsigned permissions) {
  abandon();
  path_ = path;
  file_ = CreateFileBeside(path, temporary_, permissions);
  if (!file_) return Refuse(path, std::string("cannot create: ") + std::strerror(errno));
  return Status();
}

Status SafeOutputFile::openText(const std::string& path) {
  if (Status s = open(path); !s) return s;
  UsePlatformLineEnds(file_);
  return Status();
}

Status SafeOutputFile::write(const void* data, size_t n) {
  if (!file_) return Refuse(path_, "no output open");
  if (n == 0) return Status();
  // Cleared so that a value left by an earlier call is not reported; when fwrite sets none, EIO
  // stands in.
  errno = 0;
  if (std::fwrite(data, 1, n, file_) == n) return Status();
  const int err = errno ? errno : EIO;
  abandon();
  return Refuse(path_, std::string("write failed: ") + std::strerror(err));
}

Status SafeOutputFile::complete() {
  // A second call does nothing, which lets commit follow a complete made earlier by CommitAll.
  if (completed_) return Status();
  if (!file_) return Refuse(path_, "no output open");
  errno = 0;
  // fflush must come first, as FlushToDisk sees only what has left the stream's buffer. ferror
  // also catches failures of writes made directly through file().
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && FlushToDisk(DescriptorOf(file_));
  int err = errno;
  // The file is closed whatever happened before, but an earlier error keeps its place as the
  // reason.
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    err = errno;
  }
  file_ = nullptr;
  if (!ok) {
    std::remove(temporary_.c_str());
    temporary_.clear();
    return Refuse(path_, std::string("write failed: ") + std::strerror(err ? err : EIO));
  }
  completed_ = true;
  return Status();
}

Status SafeOutputFile::commit() {
  if (Status s = complete(); !s) return s;
  completed_ = false;
  int err = 0;
  if (!ReplaceFileWith(temporary_, path_)) {
    err = errno;
    std::remove(temporary_.c_str());
    temporary_.clear();
    return Refuse(path_, std::string("cannot replace: ") + std::strerror(err));
  }
  temporary_.clear();
  return Status();
}

Status CommitAll(const std::vector<SafeOutputFile*>& outputs) {
  const auto abandonAll = [&](Status failure) {
    for (SafeOutputFile* other : outputs) other->abandon();
    return failure;
  };
  for (SafeOutputFile* out : outputs)
    if (Status s = out->complete(); !s) return abandonAll(s);
  // A folder in the way of a later destination would stop its rename after
  // the earlier ones were renamed: it is refused before any is.
  for (SafeOutputFile* out : outputs) {
    if (KindOfPath(out->path()) == PathKind::kDirectory) {
      return abandonAll(Refuse(out->path(), std::string("cannot replace: ") + std::strerror(EISDIR)));
    }
  }
  // Each commit finds completed_ set, so only the rename is left to do.
  for (SafeOutputFile* out : outputs)
    if (Status s = out->commit(); !s) return s;
  return Status();
}

void SafeOutputFile::abandon() {
  completed_ = false;
  // After complete, file_ is null while temporary_ still names a file, hence two separate tests.
  // Closing comes first because some platforms will not remove an open file.
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
    temporary_.clear();
  }
}
