// Reading a whole value text: its top-level definitions, in text order.
#include <vector>

#include "core/FileIO.h"
#include "values/ValueFile.h"
#include "values/internal/ValueText.h"

Status ParseValueFile(const uint8_t* data, size_t size, const std::string& name, ValueSet& set) {
  valuetext::TextCursor text(data, size);
  if (valuetext::ReadValues(text, set)) return Status();
  int line = 0, column = 0;
  // ReadValues leaves the cursor where it gave up, and that offset becomes the reported place;
  // both counts start at 0, hence the + 1 below.
  LocateTextPosition(data, size, text.position(), line, column, nullptr);
  return Refuse(name, "not a valid value file: reading stopped in line " + std::to_string(line + 1) +
                          ", column " + std::to_string(column + 1));
}

Status ReadValueFile(const std::string& path, ValueSet& set) {
  std::vector<uint8_t> bytes;
  if (Status s = ReadFileBytes(path, bytes); !s) {
    // ParseValueFile, which empties the set through ReadValues, is not reached on this path.
    set.clear();
    return s;
  }
  return ParseValueFile(bytes.data(), bytes.size(), path, set);
}

void LocateTextPosition(const uint8_t* data, size_t size, size_t position, int& line, int& column,
                        std::string* lineText) {
  line = 0;
  column = 0;
  if (lineText) lineText->clear();
  if (!data) return;
  // A position past the end counts as the end, which keeps the scan below inside the data.
  if (position > size) position = size;
  size_t lineStart = 0;
  for (size_t at = 0; at < position; ++at) {
    if (data[at] == '\n') {
      ++line;
      column = 0;
      lineStart = at + 1;
    } else {
      ++column;
    }
  }
  if (!lineText) return;
  size_t lineEnd = position;
  while (lineEnd < size && data[lineEnd] != '\n') ++lineEnd;
  lineText->assign(reinterpret_cast<const char*>(data) + lineStart, lineEnd - lineStart);
}
