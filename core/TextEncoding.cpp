// Windows-1252 names to UTF-8 and back (see TextEncoding.h).
#include "core/TextEncoding.h"

#include <cstdint>

namespace {

// Code points of bytes 0x80..0x9f; the five bytes Windows-1252 leaves
// undefined keep their C1 control code point, so that every byte goes both ways.
const uint16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                            0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

int ByteOf(uint32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return int(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  return -1;
}

// Decodes the character at `i`: its length in bytes (0 when the bytes there
// are no well-formed UTF-8) and its code point.
size_t DecodeAt(const std::string& text, size_t i, uint32_t& c) {
  const unsigned char b = text[i];
  size_t length;
  uint32_t lowest;  // the smallest code point of that length: no overlong forms
  if (b < 0x80) {
    c = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    length = 2, lowest = 0x80, c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3, lowest = 0x800, c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4, lowest = 0x10000, c = b & 0x07;
  } else {
    return 0;
  }
  if (length > text.size() - i) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = text[i + k];
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

bool IsUtf8(const std::string& text) {
  uint32_t c = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t length = DecodeAt(text, i, c);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char b : text) AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b);
  return out;
}

std::string Utf8ToCp1252(const std::string& text, std::vector<size_t>* replacedAt) {
  if (!IsUtf8(text)) return text;
  std::string out;
  out.reserve(text.size());
  uint32_t c = 0;
  for (size_t i = 0; i < text.size();) {
    i += DecodeAt(text, i, c);
    const int byte = ByteOf(c);
    if (byte < 0 && replacedAt) replacedAt->push_back(out.size());
    out += byte < 0 ? '?' : char(byte);
  }
  return out;
}
