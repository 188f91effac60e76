// Value files: the text form of values.
//
//   file        definitions separated by any white space
//   definition  keyword name = payload
//   keyword     bool | int | float | string | group   (any letter case)
//   payloads    true/false, a "%d" number, a "%f" number, "text", or
//               an optional { followed by definitions up to a token starting with }
//
// A keyword, a name and a string payload are each at most 127 bytes; a longer
// one fails its definition. Numbers are read exactly as the C library's fscanf
// reads "%lld" (then kept when within 32 bits) and "%f" from a stream, on
// every platform, and reading stops where that stream reading would stop.
//
// The text is read from bytes in memory and trusted in nothing: any bytes are
// read without reading outside them, and the nesting of groups may be as deep
// as the text allows (it is read without recursion).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/Messages.h"
#include "core/Status.h"
#include "values/Value.h"

// Reads the value text data[0..size) into `set`, replacing what it held.
// `name` is what a refusal calls the text. Ok when the whole text was read
// (an empty text, or one of white space only, gives no values). Refused with
// "not a valid value file: reading stopped in line L, column C" (counted from
// 1, the place where reading stopped) at the first definition that fails; the
// values read before it stay in the set. Says nothing.
[[nodiscard]] Status ParseValueFile(const uint8_t* data, size_t size, const std::string& name, ValueSet& set);

// Reads the file at `path` whole and then as ParseValueFile does, `path`
// naming it in refusals. Refused, with the set emptied, when the file cannot
// be read.
[[nodiscard]] Status ReadValueFile(const std::string& path, ValueSet& set);

// Reads the value text data[0..size) and adds its top-level values to
// `index`. `fileName` is used in messages only. Says, on the trace channel of
// `say`, "  Value: NAME\n" for every value taken and
// "      ERROR: value NAME in file \"FILE\" has already been imported from another file.\n"
// for every name already present (in the index or earlier in the same text),
// whose value is dropped. A text that does not parse imports nothing (the
// index is left as it was) and says
// "      ERROR: \"FILE\" is not a valid value file. (skipping)\n" followed by
// "      The problem is in or near the following lines:\n" and up to three
// lines of the text from the start of the line where reading stopped (looking
// back 99 characters at most), each after six spaces, the third followed by a
// line end. True when nothing was refused: false exactly when an "ERROR:"
// line was said.
[[nodiscard]] bool ImportValues(ValueIndex& index, const uint8_t* data, size_t size, const std::string& fileName,
                                MessageSink& say);

// Reads the file at `path` whole and imports it as ImportValues does, `path`
// naming it in messages; `accepted` gets ImportValues's result. Refused, with
// the index unchanged and nothing said, when the file cannot be read.
[[nodiscard]] Status ImportValueFile(ValueIndex& index, const std::string& path, MessageSink& say, bool& accepted);

// Writes one value (recursively for groups) beginning with a line end and
// depth x 4 spaces of indentation; no line end after it. Write errors are
// ignored.
void WriteValue(const Value& value, std::FILE* stream, int depth);

// For the offset `position` of the text data[0..size) (at most its end): its
// 0-based line and column and, when `lineText` is given, the whole line that
// holds it, without its line feed (at the start of a line, that line).
void LocateTextPosition(const uint8_t* data, size_t size, size_t position, int& line, int& column,
                        std::string* lineText);

// For the current position of a seekable stream: its 0-based line and column
// and, when `buffer` is given, a zero-terminated copy (cut to bufferSize - 1
// bytes) of the line that holds it, without its line end. The stream position
// is unchanged. Line and column are 0 when the position cannot be told.
void LocateFilePosition(std::FILE* stream, int& line, int& column, char* buffer,
                        size_t bufferSize);
