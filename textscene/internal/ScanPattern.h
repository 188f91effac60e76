// Matching a text line against a line pattern the way the C library's sscanf
// matches it, for the few conversions the text scene uses.
//
//   blank      matches any run of white space, including none
//   %f         white space, then a decimal number (sign, digits, point,
//              exponent); the float nearest to its text
//   %d         white space, then a signed decimal integer
//   %[^set]    one or more characters that are not in the set (no white space
//              skipped); a "]" right after "^" belongs to the set
//   other      that character, exactly
//
// Hexadecimal numbers, "inf" and "nan" are not numbers here: a %f stops at
// them as at any other non-number, so that a scene reads alike everywhere.
// No pattern is ever built from data.
#pragma once
#include <cstdint>
#include <string>

namespace textscene {

struct ScannedField {
  std::string text;  // %[ ]
  float number = 0.0f;  // %f
  int32_t integer = 0;  // %d
};

constexpr int kMaxScannedFields = 11;

// Matches `input` against `pattern`; returns how many fields were filled
// before the first mismatch (0 when none). Fields are filled in order.
int ScanLine(const std::string& input, const char* pattern, ScannedField (&fields)[kMaxScannedFields]);

// Reads a decimal integer as %d reads it at the start of `text` (white space
// and a sign allowed before the digits, anything after them ignored). False
// when there are no digits.
[[nodiscard]] bool ScanInteger(const char* text, const char* end, int32_t& value);

}  // namespace textscene
