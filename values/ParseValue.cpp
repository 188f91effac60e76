// Reading value definitions (recursively for groups) from value text.
//
// Groups are read with an explicit stack of the groups still open, so that a
// file nesting groups very deeply cannot exhaust the call stack.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Endian.h"
#include "values/internal/ValueText.h"

namespace valuetext {

TokenResult ReadToken(TextCursor& stream, std::string& out) {
  out.clear();
  int c = SkipSpace(stream);
  if (c == EOF) return TokenResult::None;
  bool tooLong = false;
  while (c != EOF && !IsSpace(c)) {
    if (out.size() < kMaxField)
      out.push_back(char(c));
    else
      tooLong = true;
    c = stream.get();
  }
  stream.unget(c);
  return tooLong ? TokenResult::TooLong : TokenResult::Ok;
}

namespace {

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (x != static_cast<unsigned char>(b[i])) return false;
  }
  return true;
}

bool KindOfKeyword(const std::string& keyword, ValueKind& kind) {
  static const struct {
    const char* word;
    ValueKind kind;
  } kKeywords[] = {{"bool", ValueKind::Bool},
                   {"int", ValueKind::Int},
                   {"float", ValueKind::Float},
                   {"string", ValueKind::String},
                   {"group", ValueKind::Group}};
  for (const auto& k : kKeywords) {
    if (EqualsIgnoringCase(keyword, k.word)) {
      kind = k.kind;
      return true;
    }
  }
  return false;
}

// A name: after optional white space, one or more characters up to (not
// including) the first space, tab, line feed or "=". A zero byte cannot be
// part of a name.
bool ReadName(TextCursor& stream, std::string& name) {
  name.clear();
  int c = SkipSpace(stream);
  while (c != EOF && c != ' ' && c != '\t' && c != '\n' && c != '=') {
    if (c == 0 || name.size() == kMaxField) return false;
    name.push_back(char(c));
    c = stream.get();
  }
  stream.unget(c);
  return !name.empty();
}

// A string payload: after optional white space a double quote, one or more
// characters other than double quote, tab and line feed, then a double quote.
// The character after the text is read whatever it is, so a string cut by a
// tab or a line feed leaves the stream after that character; when there is no
// text at all, the character that ends it stays in the stream.
bool ReadQuoted(TextCursor& stream, std::string& text) {
  if (SkipSpace(stream) != '"') return false;
  std::string read;
  int c = stream.get();
  while (c != EOF && c != '"' && c != '\t' && c != '\n') {
    if (c == 0 || read.size() == kMaxField) return false;
    read.push_back(char(c));
    c = stream.get();
  }
  if (read.empty()) {
    stream.unget(c);
    return false;
  }
  if (c != '"') return false;
  text = std::move(read);
  return true;
}

// Keyword (given or read), name and "=" of one definition.
bool ReadHead(TextCursor& stream, Value& value, const std::string* keyword) {
  std::string token;
  if (!keyword) {
    if (ReadToken(stream, token) != TokenResult::Ok) return false;
    keyword = &token;
  }
  ValueKind kind;
  if (!KindOfKeyword(*keyword, kind)) return false;
  value.kind = kind;
  std::string name;
  if (!ReadName(stream, name)) return false;
  if (SkipSpace(stream) != '=') return false;
  value.name = std::move(name);
  return true;
}

// The payload of a Bool, Int, Float or String.
bool ReadScalarPayload(TextCursor& stream, Value& value) {
  switch (value.kind) {
    case ValueKind::Bool: {
      std::string word;
      if (ReadToken(stream, word) != TokenResult::Ok) return false;
      if (EqualsIgnoringCase(word, "true")) {
        value.scalar[0] = 1;
      } else if (EqualsIgnoringCase(word, "false")) {
        value.scalar[0] = 0;
      } else {
        return false;
      }
      return true;
    }
    case ValueKind::Int: {
      // Read wide so that a number outside the 32-bit range fails instead
      // of arriving silently wrapped.
      long long number = 0;
      if (!ScanLongLong(stream, number)) return false;
      if (number < INT32_MIN || number > INT32_MAX) return false;
      StoreU32(value.scalar, uint32_t(int32_t(number)));
      return true;
    }
    case ValueKind::Float: {
      float number = 0;
      if (!ScanFloat(stream, number)) return false;
      StoreU32(value.scalar, FloatBits(number));
      return true;
    }
    case ValueKind::String:
      return ReadQuoted(stream, value.text);
    default:
      return false;
  }
}

}  // namespace

bool ParseValue(TextCursor& stream, Value& value, const char* keyword) {
  std::string given;
  if (keyword) given = keyword;

  // `open` holds the groups whose children are being read, outermost first;
  // each one below the first is the last child of the one before it.
  std::vector<Value*> open;
  Value* current = &value;
  const std::string* head = keyword ? &given : nullptr;
  std::string token;

  // On failure the definition being read is dropped from its group, and so is
  // every enclosing group below `value`: all of them sit in one chain that
  // hangs from `value`'s last child.
  auto fail = [&]() {
    if (current != &value) value.children.pop_back();
    return false;
  };

  for (;;) {
    if (!ReadHead(stream, *current, head)) return fail();
    if (current->kind != ValueKind::Group) {
      if (!ReadScalarPayload(stream, *current)) return fail();
    } else {
      int c = SkipSpace(stream);
      if (c == EOF) return fail();
      if (c != '{') stream.unget(c);
      open.push_back(current);
    }

    // Find the next child definition, closing groups on the way.
    bool nextChild = false;
    while (!open.empty()) {
      current = open.back();
      TokenResult got = ReadToken(stream, token);
      if (got == TokenResult::None) return true;  // the text ends every open group
      if (token[0] == '}') {
        open.pop_back();
        continue;
      }
      if (got == TokenResult::TooLong) return fail();
      current = &current->append(std::unique_ptr<Value>(new Value));
      head = &token;
      nextChild = true;
      break;
    }
    if (!nextChild) return true;
  }
}

bool ReadValues(TextCursor& stream, ValueSet& set) {
  set.clear();
  for (;;) {
    int c = SkipSpace(stream);
    if (c == EOF) return true;
    stream.unget(c);
    std::unique_ptr<Value> value(new Value);
    if (!ParseValue(stream, *value, nullptr)) return false;
    set.push_back(std::move(value));
  }
}

}  // namespace valuetext
