// Where a stream position lies in its text: line, column and the whole line.
#include "values/ValueFile.h"

namespace {

// Stores c at buffer[at] followed by a zero, when it fits.
void Store(char* buffer, size_t bufferSize, size_t at, int c) {
  if (buffer && bufferSize > 0 && at < bufferSize - 1) {
    buffer[at] = char(c);
    buffer[at + 1] = '\0';
  }
}

}  // namespace

void LocateFilePosition(std::FILE* stream, int& line, int& column, char* buffer,
                        size_t bufferSize) {
  line = 0;
  column = 0;
  if (buffer && bufferSize > 0) buffer[0] = '\0';
  if (!stream) return;
  long p = std::ftell(stream);
  if (p < 0) return;
  if (std::fseek(stream, 0, SEEK_SET) != 0) return;

  long at = 0;
  while (at < p) {
    int c = std::fgetc(stream);
    if (c == EOF) break;
    ++at;
    if (c == '\n') {
      ++line;
      column = 0;
      // The copy is of the line that holds the position, so a new line
      // starts a new copy.
      if (buffer && bufferSize > 0) buffer[0] = '\0';
      continue;
    }
    Store(buffer, bufferSize, size_t(column), c);
    ++column;
  }
  if (buffer) {
    size_t end = size_t(column);
    for (;;) {
      int c = std::fgetc(stream);
      if (c == EOF || c == '\n') break;
      Store(buffer, bufferSize, end++, c);
    }
  }
  std::fseek(stream, p, SEEK_SET);
}
