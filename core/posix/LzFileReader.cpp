// Files read through the LZ layer, on systems without the platform's LZ
// service: compressed ("SZDD") files are expanded in memory by our own
// expander when opened; plain files are read as they are.
#include <cerrno>
#include <climits>
#include <cstring>

#include "core/ByteStream.h"
#include "core/FileIO.h"
#include "core/LzExpand.h"
#include "core/Refusal.h"

bool ExpandLzFile(const std::string& path, const std::vector<uint8_t>& image, std::vector<uint8_t>& out) {
  std::string problem;
  if (!ExpandSzdd(image.data(), image.size(), out, problem)) return Refuse(path, problem);
  return true;
}

bool LzFileReader::open(const std::string& path) {
  close();
  std::FILE* f = OpenForLzReading(path);
  if (!f) return false;
  uint8_t head[8];
  size_t got = std::fread(head, 1, sizeof head, f);
  if (!IsSzddData(head, got)) {
    std::rewind(f);
    plain_ = f;
    open_ = true;
    compressed_ = false;
    return true;
  }
  std::fclose(f);
  std::vector<uint8_t> raw;
  if (!ReadFileBytes(path, raw)) return false;
  std::string problem;
  std::vector<uint8_t> expanded;
  if (!ExpandSzdd(raw.data(), raw.size(), expanded, problem)) return Refuse(path, problem);
  if (expanded.size() > size_t(INT32_MAX)) return Refuse(path, "expanded content is too large");
  expanded_.swap(expanded);
  position_ = 0;
  open_ = true;
  compressed_ = true;
  return true;
}

bool LzFileReader::close() {
  if (plain_) std::fclose(plain_);
  plain_ = nullptr;
  expanded_.clear();
  expanded_.shrink_to_fit();
  position_ = 0;
  open_ = false;
  compressed_ = false;
  return true;
}

int32_t LzFileReader::readAvailable(void* buffer, uint32_t count) {
  if (!open_) return -1;
  if (count > uint32_t(INT32_MAX)) count = uint32_t(INT32_MAX);
  if (!compressed_) {
    size_t got = count ? std::fread(buffer, 1, count, plain_) : 0;
    if (got < count && std::ferror(plain_)) {
      std::clearerr(plain_);
      return -1;
    }
    return int32_t(got);
  }
  int64_t available = int64_t(expanded_.size()) - position_;
  if (available < 0) available = 0;
  uint32_t n = int64_t(count) < available ? count : uint32_t(available);
  if (n) std::memcpy(buffer, expanded_.data() + position_, n);
  position_ += n;
  return int32_t(n);
}

bool LzFileReader::seek(int32_t position) {
  if (!open_ || position < 0) return false;
  if (!compressed_) return std::fseek(plain_, long(position), SEEK_SET) == 0;
  if (int64_t(position) > int64_t(expanded_.size())) return false;
  position_ = position;
  return true;
}

bool LzFileReader::skip(int32_t distance) {
  if (!open_) return false;
  if (!compressed_) {
    long here = std::ftell(plain_);
    if (here < 0 || here + long(distance) < 0) return false;
    return std::fseek(plain_, long(distance), SEEK_CUR) == 0;
  }
  int64_t target = position_ + distance;
  if (target < 0 || target > int64_t(expanded_.size())) return false;
  position_ = target;
  return true;
}
