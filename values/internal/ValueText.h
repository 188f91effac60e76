// Character-level reading of value text held in memory (internal to values/).
//
// A TextCursor walks bytes the way a C program walks a read-only stdio stream:
// one character at a time, with one character put back at most, and a position
// that can be told and set. The number readers take from it exactly what the C
// library's "%lld" and "%f" conversions take from a stream (see ScanNumber.cpp),
// so that a value text reads alike, and stops at the same place, everywhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "values/Value.h"

namespace valuetext {

class TextCursor {
 public:
  // `data` (size bytes, may be null when size is 0) must outlive the cursor.
  TextCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next byte (0..255), consumed; EOF at the end of the text.
  int get() { return at_ < size_ ? int(data_[at_++]) : EOF; }
  // Puts back the character `c` just read by get(); nothing for EOF.
  void unget(int c) {
    if (c != EOF && at_ > 0) --at_;
  }
  // The byte at `offset`, or EOF past the end; the position is unchanged.
  int at(size_t offset) const { return offset < size_ ? int(data_[offset]) : EOF; }

  size_t position() const { return at_; }
  // Moves to `offset`, at most to the end of the text.
  void seek(size_t offset) { at_ = offset < size_ ? offset : size_; }
  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A keyword token, a name and a string payload hold at most this many bytes.
constexpr size_t kMaxField = 127;

// The C library's white space: space, tab, line feed, carriage return,
// vertical tab, form feed.
[[nodiscard]] inline bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Consumes white space; returns the first other character (consumed) or EOF.
inline int SkipSpace(TextCursor& text) {
  int c;
  do c = text.get();
  while (c != EOF && IsSpace(c));
  return c;
}

enum class TokenResult { None, Ok, TooLong };

// Reads a token: after white space, a maximal run of other characters (the
// character that ends it stays in the text). The whole run is consumed;
// `out` holds at most kMaxField bytes of it, and TooLong tells when the run
// was longer. None at the end of the text.
TokenResult ReadToken(TextCursor& text, std::string& out);

// What fscanf(stream, "%lld", &number) does on a stream holding the text from
// the cursor on: white space skipped, an optional sign, decimal digits. True
// with `number` set (saturated to the long long range as strtoll saturates)
// when at least one digit was read. The cursor ends where the stream would:
// after the digits, or after the sign (and the white space) when no digit
// follows, or at the end of the text.
[[nodiscard]] bool ScanLongLong(TextCursor& text, long long& number);

// What fscanf(stream, "%f", &number) does: white space skipped, then the
// longest text that can begin a decimal or hexadecimal floating number
// ("inf", "infinity" and "nan" in any case included), read one character at a
// time without going back more than one; the number is strtof of that text.
// True with `number` set when that text begins with a number ("1e" and "1e+"
// read as 1, "0x." as 0); false when it does not ("+", ".", "0x", "-in"). The
// cursor ends where the stream would, on success and on failure alike.
[[nodiscard]] bool ScanFloat(TextCursor& text, float& number);

// Reads one definition into `value`. `keyword` is a keyword token already read
// by the caller, or nullptr to read it from the text. On failure the value
// keeps what was set before the failure (the caller discards it) and the
// cursor stays where reading stopped.
[[nodiscard]] bool ParseValue(TextCursor& text, Value& value, const char* keyword);

// Reads definitions up to the end of the text into `set`, replacing what it
// held. True when the whole text was read; false at the first definition that
// fails, the values read before it staying in the set and the cursor left
// where reading stopped.
[[nodiscard]] bool ReadValues(TextCursor& text, ValueSet& set);

}  // namespace valuetext
