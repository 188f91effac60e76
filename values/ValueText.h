// Character-level reading shared by the value file reader (internal).
#pragma once
#include <cstdio>
#include <string>

#include "PlatformStdio.h"

namespace valuetext {

// A keyword token, a name and a string payload hold at most this many bytes.
constexpr size_t kMaxField = 127;

// The C library's white space: space, tab, line feed, carriage return,
// vertical tab, form feed.
[[nodiscard]] inline bool IsSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Consumes white space; returns the first other character (consumed) or EOF.
inline int SkipSpace(std::FILE* stream) {
  int c;
  do c = GetCharUnlocked(stream);
  while (c != EOF && IsSpace(c));
  return c;
}

enum class TokenResult { None, Ok, TooLong };

// Reads a token: after white space, a maximal run of other characters (the
// character that ends it stays in the stream). The whole run is consumed;
// `out` holds at most kMaxField bytes of it, and TooLong tells when the run
// was longer. None at the end of the text.
TokenResult ReadToken(std::FILE* stream, std::string& out);

}  // namespace valuetext
