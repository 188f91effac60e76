// The C library's "%lld" and "%f" conversions, over a text cursor.
//
// A stream lets a conversion put back one character only, so what it takes is
// decided character by character: it keeps every character that may still
// continue a number, puts back the first one that cannot, and then converts
// what it kept (for "%f", with strtof, which may use only the start of it). A
// character read that could neither continue the number nor be put back (a
// "nax" read for "nan") stays consumed. These readers follow that walk step
// for step, so a value text stops where the stream reader stopped.
#include <climits>
#include <cstdlib>
#include <string>

#include "values/internal/ValueText.h"

namespace valuetext {
namespace {

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int Lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Skips white space; the first other character is consumed and returned (EOF
// at the end of the text, where a conversion fails before reading anything).
int FirstAfterSpace(TextCursor& text) { return SkipSpace(text); }

// Reads the characters of `word` (lower case) after the one already matched,
// each compared without regard to case and kept in `kept`. False at the first
// one missing; the character read in its place stays consumed.
bool ReadRestOfWord(TextCursor& text, const char* word, std::string& kept) {
  for (const char* w = word; *w; ++w) {
    int c = text.get();
    if (c == EOF || Lower(c) != *w) return false;
    kept.push_back(char(c));
  }
  return true;
}

}  // namespace

bool ScanLongLong(TextCursor& text, long long& number) {
  int c = FirstAfterSpace(text);
  if (c == EOF) return false;
  bool negative = false;
  if (c == '-' || c == '+') {
    negative = c == '-';
    c = text.get();
  }
  // Accumulated as strtoll does: the magnitude, saturated at the limit of the
  // sign's side.
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(LLONG_MAX) + 1u : static_cast<unsigned long long>(LLONG_MAX);
  unsigned long long magnitude = 0;
  bool digits = false;
  for (; IsDigit(c); c = text.get()) {
    digits = true;
    const unsigned digit = unsigned(c - '0');
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  text.unget(c);
  if (!digits) return false;
  if (negative)
    number = magnitude == limit ? LLONG_MIN : -static_cast<long long>(magnitude);
  else
    number = static_cast<long long>(magnitude);
  return true;
}

bool ScanFloat(TextCursor& text, float& number) {
  int c = FirstAfterSpace(text);
  if (c == EOF) return false;
  std::string kept;
  bool sign = false;
  if (c == '-' || c == '+') {
    sign = true;
    kept.push_back(char(c));
    c = text.get();
    if (c == EOF) return false;
  }

  if (Lower(c) == 'n') {
    kept.push_back(char(c));
    if (!ReadRestOfWord(text, "an", kept)) return false;
  } else if (Lower(c) == 'i') {
    kept.push_back(char(c));
    if (!ReadRestOfWord(text, "nf", kept)) return false;
    // "inf" may go on to "infinity": once its "i" is read, all of it must be.
    c = text.get();
    if (c != EOF) {
      if (Lower(c) == 'i') {
        kept.push_back(char(c));
        if (!ReadRestOfWord(text, "nity", kept)) return false;
      } else {
        text.unget(c);
      }
    }
  } else {
    bool hex = false, gotDigit = false, gotDot = false, gotExponent = false;
    char exponentMark = 'e';
    if (c == '0') {
      kept.push_back('0');
      c = text.get();
      if (Lower(c) == 'x') {
        kept.push_back(char(c));
        hex = true;
        exponentMark = 'p';
        c = text.get();
      } else {
        gotDigit = true;
      }
    }
    for (;;) {
      if (IsDigit(c)) {
        kept.push_back(char(c));
        gotDigit = true;
      } else if (!gotExponent && hex && IsHexDigit(c)) {
        kept.push_back(char(c));
        gotDigit = true;
      } else if (gotExponent && kept.back() == exponentMark && (c == '-' || c == '+')) {
        kept.push_back(char(c));
      } else if (gotDigit && !gotExponent && Lower(c) == exponentMark) {
        kept.push_back(exponentMark);
        gotExponent = gotDot = true;
      } else if (!gotDot && c == '.') {
        kept.push_back('.');
        gotDot = true;
      } else {
        text.unget(c);
        break;
      }
      c = text.get();
      if (c == EOF) break;
    }
    // Nothing after the sign, or nothing after "0x".
    if (kept.size() == (sign ? 1u : 0u) || (hex && kept.size() == (sign ? 3u : 2u))) return false;
  }

  char* end = nullptr;
  const float value = std::strtof(kept.c_str(), &end);
  if (end == kept.c_str()) return false;
  number = value;
  return true;
}

}  // namespace valuetext
