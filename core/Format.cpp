/*
 * Formats in two passes, the first without a buffer to learn the length, the second into one of
 * that size.
 */
#include "core/Format.h"

#include <cstdio>
#include <vector>

std::string VFormat(const char* format, va_list args) {
  if (!format) return std::string();
  va_list again;
  // The measuring pass uses up args, so the second needs its own copy.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (length > 0) {
    std::vector<char> buffer(size_t(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), size_t(length));
  }
  va_end(again);
  return text;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  return text;
}
