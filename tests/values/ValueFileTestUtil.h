// Helpers of the value file tests: streams and cursors over texts, and a
// compact dump of value trees for comparing them.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "values/Value.h"
#include "values/internal/ValueText.h"

namespace valuetest {

// A temporary stdio file holding `text`, positioned at its start.
std::FILE* StreamOf(const std::string& text);

// A cursor over the bytes of `text` (which must outlive it: a temporary
// string cannot be given), or over a string literal less its final zero.
valuetext::TextCursor CursorOf(const std::string& text);
valuetext::TextCursor CursorOf(std::string&& text) = delete;
template <size_t N>
valuetext::TextCursor CursorOf(const char (&text)[N]) {
  return valuetext::TextCursor(reinterpret_cast<const uint8_t*>(text), N - 1);
}

// The whole content of a stream, from its start.
std::string ContentOf(std::FILE* stream);

// Kind, name and payload of a tree, e.g. G(Crate){I(Mass)=5,S(Class)="CInstance"}
std::string Dump(const Value& value);
std::string Dump(const ValueSet& set);

// What WriteValue gives for one value at a depth.
std::string Written(const Value& value, int depth);

// Where a position of a text is: its line, column and the whole line, as a
// stream and as bytes in memory both find it. `bytesOnly` marks the cases of
// positions a stream does not reach the same way (the end, past it, zero
// bytes).
struct LocateCase {
  std::string text;
  long position;
  int line;
  int column;
  const char* lineText;
  bool bytesOnly = false;
};
inline std::vector<LocateCase> LocateCases() {
  return {
      {"ab\ncd\nef", 0, 0, 0, "ab"},   {"ab\ncd\nef", 1, 0, 1, "ab"},
      {"ab\ncd\nef", 2, 0, 2, "ab"},   {"ab\ncd\nef", 3, 1, 0, "cd"},
      {"ab\ncd\nef", 4, 1, 1, "cd"},   {"ab\ncd\nef", 8, 2, 2, "ef"},
      {"long line\nx\n", 10, 1, 0, "x"},  // a shorter line after a longer one
      {"ab\n\ncd", 3, 1, 0, ""},          // an empty line
      {"ab\n\ncd", 4, 2, 0, "cd"},        {"", 0, 0, 0, ""},
      {"one\r\ntwo\r\n", 6, 1, 1, "two\r"},
      {"ab\n", 3, 1, 0, "", true},                      // at the end, after the last line feed
      {"ab", 50, 0, 2, "ab", true},                      // past the end: the end
      {std::string("a\0b\nc", 5), 2, 0, 2, "a", true},  // a zero byte is a character
  };
}

}  // namespace valuetest
