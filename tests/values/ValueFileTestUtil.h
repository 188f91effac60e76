// Helpers of the value file tests: streams and cursors over texts, and a
// compact dump of value trees for comparing them.
#pragma once
#include <cstdio>
#include <string>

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

}  // namespace valuetest
