// Importing a value text's top-level values into an index, with the trace
// messages that tell what was taken and what was refused.
#include <vector>

#include "core/FileIO.h"
#include "values/ValueFile.h"
#include "values/internal/ValueText.h"

namespace {

using valuetext::TextCursor;

// The library-wide verbose switch: on, and no operation turns it off.
const bool kVerbose = true;

// After a failed read, moves back to the start of the line that holds the
// position where reading stopped, looking back 99 characters at most. A line
// feed right at the position ends that line. At the end of the text the line
// shown is the one holding the last character, so that a final line feed does
// not hide the definition that was cut short.
void BackToLineStart(TextCursor& text) {
  size_t start = text.position();
  if (start > 0 && text.at(start) == EOF) --start;
  for (int steps = 0; steps < 99 && start > 0; ++steps) {
    if (text.at(start - 1) == '\n') break;
    --start;
  }
  text.seek(start);
}

// One line as fgets reads it into 1024 bytes: at most 1023 characters, its
// line feed included; "" at the end. Shown as a C string (up to a zero byte).
std::string ReadLine(TextCursor& text) {
  std::string line;
  while (line.size() < 1023) {
    const int c = text.get();
    if (c == EOF) break;
    line.push_back(char(c));
    if (c == '\n') break;
  }
  return line;
}

void ShowWhereReadingStopped(TextCursor& text, MessageSink& say) {
  BackToLineStart(text);
  say.Trace("%s", "      The problem is in or near the following lines:\n");
  say.Trace("      %s", ReadLine(text).c_str());
  say.Trace("      %s", ReadLine(text).c_str());
  say.Trace("      %s\n", ReadLine(text).c_str());
}

}  // namespace

bool ImportValues(ValueIndex& index, const uint8_t* data, size_t size, const std::string& fileName,
                  MessageSink& say) {
  TextCursor text(data, size);
  ValueSet set;
  if (!valuetext::ReadValues(text, set)) {
    say.Trace("      ERROR: \"%s\" is not a valid value file. (skipping)\n", fileName.c_str());
    set.clear();
    ShowWhereReadingStopped(text, say);
    return false;
  }
  bool accepted = true;
  for (std::unique_ptr<Value>& value : set) {
    auto found = index.find(value->name);
    if (found == index.end()) {
      if (kVerbose) say.Trace("  Value: %s\n", value->name.c_str());
      index.emplace(value->name, std::move(value));
    } else {
      say.Trace("      ERROR: value %s in file \"%s\" has already been imported from another file.\n",
                value->name.c_str(), fileName.c_str());
      value.reset();
      accepted = false;
    }
  }
  return accepted;
}

Status ImportValueFile(ValueIndex& index, const std::string& path, MessageSink& say, bool& accepted) {
  accepted = false;
  std::vector<uint8_t> bytes;
  if (Status s = ReadFileBytes(path, bytes); !s) return s;
  accepted = ImportValues(index, bytes.data(), bytes.size(), path, say);
  return Status();
}
