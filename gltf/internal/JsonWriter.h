// A JSON text written as it is made, into a string or through a small
// buffer straight into an output file, in the compact
// form nlohmann-json's dump() gives without indentation: no spaces, numbers
// as its serializer writes them (floating-point numbers by its shortest
// round-trip conversion, non-finite ones as null), strings with its escapes.
// The caller states the structure; commas and colons are the writer's.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/FileIO.h"
#include "core/Status.h"

class JsonWriter {
 public:
  // Into `out`; with `file`, `out` is a buffer that is written to the file
  // whenever it holds 1 MB.
  explicit JsonWriter(std::string& out, SafeOutputFile* file = nullptr) : out_(out), file_(file) {
    if (file_) out_.reserve(kFlushAt + (kFlushAt >> 2));
  }

  // Bytes of text so far, written or buffered.
  uint64_t size() const { return flushed_ + out_.size(); }
  // Spaces up to a multiple of four bytes (glTF pads its JSON chunk so).
  void padTo4() {
    while (size() % 4) out_ += ' ';
  }
  // Writes what is buffered to the file; the failure (the file dropped,
  // SafeOutputFile::write) when that or an earlier write failed. Without a
  // file, ok.
  Status flush() {
    if (!file_ || !failure_) return failure_;
    failure_ = file_->write(out_.data(), out_.size());
    flushed_ += out_.size();
    out_.clear();
    return failure_;
  }

  void beginObject() {
    separate();
    out_ += '{';
    first_ = true;
  }
  void endObject() {
    out_ += '}';
    first_ = false;
  }
  void beginArray() {
    separate();
    out_ += '[';
    first_ = true;
  }
  void endArray() {
    out_ += ']';
    first_ = false;
  }
  // The key of the next member of an object: a name with nothing to escape
  // (the program's own names are).
  void key(std::string_view name) {
    separate();
    out_ += '"';
    out_.append(name.data(), name.size());
    out_ += "\":";
    first_ = true;  // the value takes no comma
  }

  void string(std::string_view text) {
    separate();
    // Text with nothing to escape (the usual case) is copied as it is;
    // anything else is written by the library, with its escapes and its
    // replacement of bytes that are not UTF-8.
    for (unsigned char c : text) {
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
        out_ += nlohmann::ordered_json(std::string(text)).dump(-1, ' ', false,
                                                               nlohmann::ordered_json::error_handler_t::replace);
        return;
      }
    }
    out_ += '"';
    out_.append(text.data(), text.size());
    out_ += '"';
  }
  // Bytes as a string of their base64 text (RFC 4648, padded).
  void base64(const uint8_t* data, size_t size) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    separate();
    const size_t at = out_.size();
    out_.resize(at + 2 + (size + 2) / 3 * 4);
    char* p = &out_[at];
    *p++ = '"';
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
      const uint32_t group = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
      *p++ = kDigits[group >> 18];
      *p++ = kDigits[(group >> 12) & 63];
      *p++ = kDigits[(group >> 6) & 63];
      *p++ = kDigits[group & 63];
    }
    if (i < size) {
      const bool two = i + 1 < size;
      const uint32_t group = uint32_t(data[i]) << 16 | (two ? uint32_t(data[i + 1]) << 8 : 0);
      *p++ = kDigits[group >> 18];
      *p++ = kDigits[(group >> 12) & 63];
      *p++ = two ? kDigits[(group >> 6) & 63] : '=';
      *p++ = '=';
    }
    *p = '"';
  }
  void number(uint64_t value) {
    separate();
    char digits[24];
    char* end = digits + sizeof digits;
    char* at = end;
    do {
      *--at = char('0' + value % 10);
      value /= 10;
    } while (value);
    out_.append(at, size_t(end - at));
  }
  void number(int64_t value) {
    if (value >= 0) return number(uint64_t(value));
    separate();
    out_ += '-';
    first_ = true;
    number(uint64_t(0) - uint64_t(value));
  }
  void number(uint32_t value) { number(uint64_t(value)); }
  void number(int32_t value) { number(int64_t(value)); }
  void number(double value) {
    separate();
    if (!std::isfinite(value)) {
      out_ += "null";
      return;
    }
    // A whole number below 10^15 (as most placements are) is its digits and
    // ".0", as the library's conversion gives it; any other goes through it.
    const double magnitude = std::fabs(value);
    if (magnitude < 1e15 && value == std::floor(value)) {
      if (std::signbit(value)) out_ += '-';
      first_ = true;  // the digits follow without a comma
      number(uint64_t(magnitude));
      out_ += ".0";
      return;
    }
    char text[64];
    char* end = nlohmann::detail::to_chars(text, text + sizeof text, value);
    out_.append(text, size_t(end - text));
  }
  // A value already in this form (a small tree's dump()).
  void raw(std::string_view json) {
    separate();
    out_.append(json.data(), json.size());
  }

 private:
  static constexpr size_t kFlushAt = size_t(1) << 20;

  // A comma before every value of an object or array but the first.
  void separate() {
    if (file_ && out_.size() >= kFlushAt) flush().ignore();  // a failure stays for the last flush
    if (!first_) out_ += ',';
    first_ = false;
  }

  std::string& out_;
  SafeOutputFile* file_ = nullptr;
  uint64_t flushed_ = 0;
  Status failure_;
  bool first_ = true;
};
