#include <climits>

#include "core/ByteStream.h"

FileStream::~FileStream() { close(); }

bool FileStream::open(const std::string& path, const char* mode) {
  close();
  if (!mode) return false;
  file_ = std::fopen(path.c_str(), mode);
  return file_ != nullptr;
}

bool FileStream::openTemporary() {
  close();
  file_ = std::tmpfile();
  return file_ != nullptr;
}

bool FileStream::close() {
  if (!file_) return true;
  bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok;
}

bool FileStream::read(void* buffer, uint32_t count) {
  if (!file_ || count == 0) return false;
  return std::fread(buffer, count, 1, file_) == 1;
}

int FileStream::readByte() {
  if (!file_) return -1;
  int c = std::fgetc(file_);
  return c == EOF ? -1 : c;
}

bool FileStream::seek(int32_t position) {
  return file_ && std::fseek(file_, long(position), SEEK_SET) == 0;
}

bool FileStream::skip(int32_t distance) {
  return file_ && std::fseek(file_, long(distance), SEEK_CUR) == 0;
}

int32_t FileStream::length() {
  if (!file_) return -1;
  long here = std::ftell(file_);
  if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(file_);
  std::fseek(file_, here, SEEK_SET);
  if (end < 0 || end > long(INT32_MAX)) return -1;
  return int32_t(end);
}

int32_t FileStream::tell() {
  if (!file_) return -1;
  long here = std::ftell(file_);
  if (here < 0 || here > long(INT32_MAX)) return -1;
  return int32_t(here);
}

bool FileStream::write(const void* buffer, uint32_t count) {
  // One item of `count` bytes, as read() takes them: a count of 0 writes no
  // item and gives false.
  if (!file_ || count == 0) return false;
  return std::fwrite(buffer, count, 1, file_) == 1;
}
