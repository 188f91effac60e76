// Whole-file reading and all-or-nothing file writing.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Status.h"

[[nodiscard]] bool FileExists(const std::string& path);

// Size of a regular file, or -1 when it cannot be examined.
[[nodiscard]] int64_t FileSize(const std::string& path);

// Reads a whole file. Refuses a file that cannot be opened or
// read, or that is larger than `limit` bytes.
Status ReadFileBytes(const std::string& path, std::vector<uint8_t>& out,
                   uint64_t limit = uint64_t(1) << 32);

// Writes `data` as the whole new content of `path`, all or nothing.
Status WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data);

// An output file that replaces its destination only when complete.
//
// open() creates a temporary file beside the destination; the caller writes
// through file(); commit() flushes it to disk and renames it over the
// destination. If commit() is never reached, or any write failed, the
// temporary file is removed and the destination keeps its old content.
class SafeOutputFile {
 public:
  SafeOutputFile() = default;
  SafeOutputFile(const SafeOutputFile&) = delete;
  SafeOutputFile& operator=(const SafeOutputFile&) = delete;
  ~SafeOutputFile();

  // `permissions` are those of the finished file before the umask applies
  // (0600 for a file only its owner may read).
  Status open(const std::string& path, unsigned permissions = 0666);
  // The same for a text file: every "\n" written becomes the platform's line
  // end.
  Status openText(const std::string& path);
  std::FILE* file() const { return file_; }
  // The destination given to open().
  const std::string& path() const { return path_; }
  // Writes n bytes; on failure refuses with the system's reason ("write
  // failed: No space left on device") and drops the temporary file.
  Status write(const void* data, size_t n);
  // Flushes the temporary file to disk and closes it, without renaming; false
  // (with the system's reason) when anything written could not be completed.
  // Several outputs that must change together are all completed first, then
  // renamed: see CommitAll.
  Status complete();
  // Completes (when not done yet) and renames into place; false (with a
  // refusal naming the destination) when anything written could not be
  // completed.
  Status commit();
  // Drops the temporary file; the destination is untouched.
  void abandon();

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool completed_ = false;
};

// Outputs that change together: every one is completed before any is renamed
// into place, so a failed write (a full disk, say) leaves every destination
// as it was; so does a destination that is a folder, refused before any
// rename. False with the first failure's reason.
Status CommitAll(const std::vector<SafeOutputFile*>& outputs);
