// Importing a value file's top-level values into an index, with the trace
// messages that tell what was taken and what was refused.
#include <cstring>

#include "core/DebugTrace.h"
#include "values/ValueFile.h"

namespace {

// The library-wide verbose switch: on, and no operation turns it off.
const bool kVerbose = true;

// After a failed read, moves the stream back to the start of the line that
// holds the position where reading stopped, looking back 99 characters at
// most. A line feed right at the position ends that line. At the end of the
// text the line shown is the one holding the last character, so that a final
// line feed does not hide the definition that was cut short.
void BackToLineStart(std::FILE* stream) {
  long p = std::ftell(stream);
  if (p < 0) return;
  long start = p;
  if (start > 0 && std::fgetc(stream) == EOF) --start;
  for (int steps = 0; steps < 99 && start > 0; ++steps) {
    if (std::fseek(stream, start - 1, SEEK_SET) != 0) break;
    if (std::fgetc(stream) == '\n') break;
    --start;
  }
  std::fseek(stream, start, SEEK_SET);
}

// One line of at most 1023 characters, its line feed included; "" at the end.
void ReadLine(std::FILE* stream, char (&line)[1024]) {
  if (!std::fgets(line, sizeof line, stream)) line[0] = '\0';
}

void ShowWhereReadingStopped(std::FILE* stream) {
  BackToLineStart(stream);
  char line[1024];
  ReadLine(stream, line);
  DebugTrace("%s", "      The problem is in or near the following lines:\n");
  DebugTrace("      %s", line);
  ReadLine(stream, line);
  DebugTrace("      %s", line);
  ReadLine(stream, line);
  DebugTrace("      %s\n", line);
}

}  // namespace

bool ImportValues(ValueIndex& index, std::FILE* stream, const std::string& fileName) {
  if (!stream) return true;
  bool accepted = true;
  ValueSet set;
  if (ReadValueFile(set, stream)) {
    for (std::unique_ptr<Value>& value : set) {
      auto found = index.find(value->name);
      if (found == index.end()) {
        if (kVerbose) DebugTrace("  Value: %s\n", value->name.c_str());
        index.emplace(value->name, std::move(value));
      } else {
        DebugTrace("      ERROR: value %s in file \"%s\" has already been imported from another file.\n",
                   value->name.c_str(), fileName.c_str());
        value.reset();
        accepted = false;
      }
    }
  } else {
    DebugTrace("      ERROR: \"%s\" is not a valid value file. (skipping)\n", fileName.c_str());
    set.clear();
    ShowWhereReadingStopped(stream);
    accepted = false;
  }
  std::fclose(stream);
  return accepted;
}
