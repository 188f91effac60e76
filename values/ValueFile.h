// Value files: the text form of values.
//
//   file        definitions separated by any white space
//   definition  keyword name = payload
//   keyword     bool | int | float | string | group   (any letter case)
//   payloads    true/false, a "%d" number, a "%f" number, "text", or
//               an optional { followed by definitions up to a token starting with }
//
// A keyword, a name and a string payload are each at most 127 bytes; a longer
// one fails its definition. Messages go to the debug trace.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "values/Value.h"

// Reads a whole value file into `set`, replacing what it held. True when the
// whole text was read; false at the first definition that fails, the values
// read before it staying in the set and the stream left where reading stopped.
[[nodiscard]] bool ReadValueFile(ValueSet& set, std::FILE* stream);

// Reads one definition into `value`. `keyword` is a keyword token already read
// by the caller, or nullptr to read it from the stream. On failure the value
// keeps what was set before the failure; the caller discards it.
[[nodiscard]] bool ParseValue(std::FILE* stream, Value& value, const char* keyword = nullptr);

// Reads `stream` as a value file and adds its top-level values to `index`,
// tracing each one; a name already present is refused with a message and
// dropped. A file that does not parse imports nothing and the trace shows
// where reading stopped. `fileName` is used in messages only. Closes the
// stream in every case; does nothing when it is nullptr. True when nothing
// was refused: false when an "ERROR:" line was traced (the file does not
// parse, or a name was already present).
[[nodiscard]] bool ImportValues(ValueIndex& index, std::FILE* stream, const std::string& fileName);

// Writes one value (recursively for groups) beginning with a line end and
// depth x 4 spaces of indentation; no line end after it. Write errors are
// ignored.
void WriteValue(const Value& value, std::FILE* stream, int depth);

// For the current position of a seekable stream: its 0-based line and column
// and, when `buffer` is given, a zero-terminated copy (cut to bufferSize - 1
// bytes) of the line that holds it, without its line end. The stream position
// is unchanged. Line and column are 0 when the position cannot be told.
void LocateFilePosition(std::FILE* stream, int& line, int& column, char* buffer,
                        size_t bufferSize);
