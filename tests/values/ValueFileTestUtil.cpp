/*
 * Turns texts into streams and cursors for the readers, and values back into text that a test can
 * compare. Written sends a value through a temporary file and collects it with ContentOf, while
 * Dump walks the tree in memory, so a test can check the written form and the content separately.
 * Streams from StreamOf belong to the caller, who has to close them.
 */
#include "ValueFileTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "values/ValueFile.h"

namespace valuetest {

std::FILE* StreamOf(const std::string& text) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  if (!f) return nullptr;
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
  // Switching from writing to reading needs a reposition in between; this one also puts the stream
  // at its start.
  std::rewind(f);
  return f;
}

valuetext::TextCursor CursorOf(const std::string& text) {
  return valuetext::TextCursor(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string ContentOf(std::FILE* stream) {
  // Pushes out what was written and goes back to the start, so a stream just written to can be
  // passed as it is.
  std::rewind(stream);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) out.append(buffer, n);
  return out;
}

std::string Dump(const Value& v) {
  std::string out;
  char number[64];
  switch (v.kind) {
    case ValueKind::Bool:
      out = "B(" + v.name + ")=" + std::to_string(int(v.boolByte()));
      break;
    case ValueKind::Int:
      out = "I(" + v.name + ")=" + std::to_string(v.intValue());
      break;
    case ValueKind::Float:
      // Nine significant digits tell any two different floats apart, so equal dumps mean equal
      // numbers.
      std::snprintf(number, sizeof number, "%.9g", double(v.floatValue()));
      out = "F(" + v.name + ")=" + number;
      break;
    case ValueKind::String:
      out = "S(" + v.name + ")=\"" + v.text + "\"";
      break;
    case ValueKind::Group:
      out = "G(" + v.name + "){";
      for (size_t i = 0; i < v.children.size(); ++i) {
        if (i) out += ",";
        out += Dump(*v.children[i]);
      }
      out += "}";
      break;
    default:
      out = "E(" + v.name + ")";
      break;
  }
  return out;
}

std::string Dump(const ValueSet& set) {
  std::string out;
  for (size_t i = 0; i < set.size(); ++i) {
    if (i) out += " ";
    out += Dump(*set[i]);
  }
  return out;
}

std::string Written(const Value& value, int depth) {
  std::FILE* f = std::tmpfile();
  if (!f) return "<no temporary file>";
  WriteValue(value, f, depth);
  std::string text = ContentOf(f);
  // Closing also removes the temporary file, so the text has to be taken first.
  std::fclose(f);
  return text;
}

}  // namespace valuetest
