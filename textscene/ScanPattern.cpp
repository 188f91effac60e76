// Line patterns matched as sscanf matches them (see ScanPattern.h).
#include "textscene/internal/ScanPattern.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace textscene {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipSpace(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  return p;
}

const char* SkipDigits(const char* p, const char* end) {
  while (p < end && IsDigit(*p)) ++p;
  return p;
}

// A decimal number at p: [sign] digits [. digits] [e [sign] [digits]], with at
// least one digit before the exponent. Returns its end, or p when none.
const char* DecimalEnd(const char* p, const char* end) {
  const char* q = p;
  if (q < end && (*q == '+' || *q == '-')) ++q;
  const char* digits = q;
  q = SkipDigits(q, end);
  size_t count = size_t(q - digits);
  if (q < end && *q == '.') {
    const char* fraction = q + 1;
    const char* after = SkipDigits(fraction, end);
    count += size_t(after - fraction);
    q = after;
  }
  if (count == 0) return p;
  // An exponent marker and its sign are taken even when no digit follows
  // (the number is then the part before them), as the C library takes them.
  if (q < end && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    q = SkipDigits(q, end);
  }
  return q;
}

bool ScanFloat(const char*& p, const char* end, float& value) {
  const char* start = SkipSpace(p, end);
  const char* stop = DecimalEnd(start, end);
  if (stop == start) return false;
  std::string text(start, stop);
  value = std::strtof(text.c_str(), nullptr);
  p = stop;
  return true;
}

bool ScanIntegerAt(const char*& p, const char* end, int32_t& value) {
  const char* q = SkipSpace(p, end);
  bool negative = false;
  if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
  if (q >= end || !IsDigit(*q)) return false;
  // Like the C library: the long value, saturated, then cut to 32 bits.
  const unsigned long long limit =
      negative ? 0x8000000000000000ull : uint64_t(std::numeric_limits<int64_t>::max());
  unsigned long long magnitude = 0;
  for (; q < end && IsDigit(*q); ++q) {
    unsigned digit = unsigned(*q - '0');
    if (magnitude > (limit - digit) / 10)
      magnitude = limit;
    else
      magnitude = magnitude * 10 + digit;
  }
  uint64_t bits = negative ? uint64_t(0) - magnitude : magnitude;
  value = int32_t(uint32_t(bits));
  p = q;
  return true;
}

}  // namespace

bool ScanInteger(const char* text, const char* end, int32_t& value) {
  return ScanIntegerAt(text, end, value);
}

int ScanLine(const std::string& input, const char* pattern, ScannedField (&fields)[kMaxScannedFields]) {
  const char* p = input.data();
  const char* end = p + input.size();
  int count = 0;
  for (const char* f = pattern; *f;) {
    if (IsSpace(*f)) {
      while (IsSpace(*f)) ++f;
      p = SkipSpace(p, end);
      continue;
    }
    if (*f != '%') {
      if (p >= end || *p != *f) return count;
      ++p;
      ++f;
      continue;
    }
    if (count == kMaxScannedFields) return count;
    ScannedField& field = fields[count];
    ++f;
    if (*f == 'f') {
      if (!ScanFloat(p, end, field.number)) return count;
      ++f;
    } else if (*f == 'd') {
      if (!ScanIntegerAt(p, end, field.integer)) return count;
      ++f;
    } else if (f[0] == '[' && f[1] == '^') {
      // The excluded set runs to the next "]", a "]" first in the set included.
      const char* set = f + 2;
      const char* setEnd = std::strchr(*set == ']' ? set + 1 : set, ']');
      if (!setEnd) return count;
      const char* q = p;
      while (q < end && std::memchr(set, *q, size_t(setEnd - set)) == nullptr) ++q;
      if (q == p) return count;
      field.text.assign(p, q);
      p = q;
      f = setEnd + 1;
    } else {
      return count;  // not a conversion this matcher knows
    }
    ++count;
  }
  return count;
}

}  // namespace textscene
