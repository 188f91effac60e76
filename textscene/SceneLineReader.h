// The line reader of text scenes.
//
// Lines are read as a C program reads a text file with fgets into a 1023-byte
// buffer: a line longer than 1022 characters comes in pieces of 1022, each
// piece a line of its own (and counted); a piece keeps its own line feed. A
// carriage return right before a line feed is dropped. After reading, leading
// spaces, tabs and line feeds are removed, a line is cut at its first "/" when
// the next character is "/" too, and a line that is then empty is skipped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace textscene {

class SceneLineReader {
 public:
  // The reader walks `bytes`, which must outlive it.
  explicit SceneLineReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  // Reads on to the next line that is not empty; false at the end of the
  // text (the current line is then empty).
  bool next();

  // The current line: the last one delivered, after stripping.
  const std::string& line() const { return line_; }
  // Physical lines (pieces) read so far, counting from 1.
  int lineNumber() const { return lineNumber_; }

  static constexpr size_t kPieceLength = 1022;

 private:
  // One piece as fgets delivers it; false at the end with nothing read.
  bool readPiece(std::string& piece);

  const std::vector<uint8_t>& bytes_;
  size_t position_ = 0;
  std::string line_;
  int lineNumber_ = 0;
  bool lastPieceCut_ = false;  // the last piece ended a full buffer, no line feed
};

}  // namespace textscene
