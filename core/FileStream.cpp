/*
 * Keeps a file's whole content in memory beside its open FILE. Reading, seeking and length use
 * bytes_ alone, while a write goes to the file first and then to bytes_, so the two stay alike.
 * position_ is shared by reads and writes; filePosition_ is where the last successful write left
 * the FILE, or -1 when that is not known.
 */
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/ByteCursor.h"
#include "core/ByteStream.h"
#include "core/FileIO.h"

FileStream::~FileStream() { close(); }

bool FileStream::open(const std::string& path, const char* mode) {
  close();
  if (!mode || !*mode) return false;
  const bool update = std::strchr(mode, '+') != nullptr;
  file_ = std::fopen(path.c_str(), mode);
  if (!file_) return false;
  readable_ = mode[0] == 'r' || update;
  writable_ = mode[0] != 'r' || update;
  appending_ = mode[0] == 'a';
  // "w" modes start from nothing; the others keep what the file holds.
  if (mode[0] != 'w' && !ReadFileBytes(path, bytes_)) {
    close();
    return false;
  }
  return true;
}

bool FileStream::openTemporary() {
  close();
  file_ = std::tmpfile();
  readable_ = writable_ = file_ != nullptr;
  return file_ != nullptr;
}

bool FileStream::close() {
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<uint8_t>().swap(bytes_);
  position_ = 0;
  // No write position is -1, so the first write after opening seeks.
  filePosition_ = -1;
  readable_ = writable_ = appending_ = false;
  if (!file_) return true;
  bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok;
}

// What can be read at the position moves to `buffer` (as fread does, also
// when it is less than asked).
bool FileStream::read(void* buffer, uint32_t count) {
  if (!file_ || !readable_ || count == 0) return false;
  ByteCursor in(bytes_);
  if (!in.seek(uint64_t(position_))) return false;
  // Asked for 8 bytes with 3 left, n is 3: position_ moves on by 3 and the result is false.
  size_t n = std::min<size_t>(count, in.remaining());
  in.bytes(buffer, n);
  position_ += int64_t(n);
  return n == count;
}

int FileStream::readByte() {
  if (!file_ || !readable_) return -1;
  ByteCursor in(bytes_);
  uint8_t b = 0;
  if (!in.seek(uint64_t(position_)) || !in.u8(b)) return -1;
  ++position_;
  return b;
}

bool FileStream::seek(int32_t position) {
  if (!file_ || position < 0) return false;
  position_ = position;
  return true;
}

bool FileStream::skip(int32_t distance) {
  if (!file_) return false;
  // Added in 64 bits, so the sum cannot overflow before its range is checked. The target may lie
  // past the end of the content.
  int64_t target = position_ + distance;
  if (target < 0 || target > int64_t(INT32_MAX)) return false;
  position_ = target;
  return true;
}

int32_t FileStream::length() {
  if (!file_ || bytes_.size() > size_t(INT32_MAX)) return -1;
  return int32_t(bytes_.size());
}

int32_t FileStream::tell() {
  if (!file_ || position_ > int64_t(INT32_MAX)) return -1;
  return int32_t(position_);
}

bool FileStream::write(const void* buffer, uint32_t count) {
  // One item of `count` bytes, as read() takes them: a count of 0 writes no
  // item and gives false.
  if (!file_ || !writable_ || count == 0) return false;
  // Append modes write at the end wherever position_ stands, as the C library does.
  const int64_t at = appending_ ? int64_t(bytes_.size()) : position_;
  if (at != filePosition_ && std::fseek(file_, long(at), SEEK_SET) != 0) {
    filePosition_ = -1;
    return false;
  }
  if (std::fwrite(buffer, count, 1, file_) != 1) {
    filePosition_ = -1;
    return false;
  }
  const size_t end = size_t(at) + count;
  // A write past the end fills the gap with zeros: with 10 bytes held, 4 written at 20 make 24,
  // and bytes 10 to 19 are 0.
  if (bytes_.size() < end) bytes_.resize(end, 0);
  std::memcpy(bytes_.data() + at, buffer, count);
  position_ = int64_t(end);
  filePosition_ = position_;
  return true;
}
