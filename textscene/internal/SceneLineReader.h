// The line reader of text scenes.
//
// Lines are read as a C program reads a text file with fgets into a 1023-byte
// buffer: a line longer than 1022 characters comes in pieces of 1022, each
// piece a line of its own (and counted); a piece keeps its own line feed. A
// carriage return right before a line feed is dropped. After reading, leading
// spaces, tabs and line feeds are removed, a line is cut at its first "/" when
// the next character is "/" too, and a line that is then empty is skipped.
//
// The text may come with the positions of characters that were replaced on
// the way in (a name's character that Windows-1252 lacks, turned into "?"):
// the reader then tells which delivered lines hold one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace textscene {

class SceneLineReader {
 public:
  // The reader walks `text`, which must outlive it, as must `replacedAt`
  // (ascending positions in `text`) when given.
  explicit SceneLineReader(const std::string& text, const std::vector<size_t>* replacedAt = nullptr)
      : text_(text), replacedAt_(replacedAt) {}

  // Reads on to the next line that is not empty; false at the end of the
  // text (the current line is then empty).
  [[nodiscard]] bool next();

  // The current line: the last one delivered, after stripping.
  const std::string& line() const { return line_; }
  // Physical lines (pieces) read so far, counting from 1.
  int lineNumber() const { return lineNumber_; }
  // True when the current line holds a replaced character.
  [[nodiscard]] bool lineHasReplacement() const { return lineReplaced_; }

  static constexpr size_t kPieceLength = 1022;

 private:
  // One piece as fgets delivers it; false at the end with nothing read.
  [[nodiscard]] bool readPiece(std::string& piece);

  // Moves past the replaced positions below `end`; true when one of them is
  // at `begin` or later.
  [[nodiscard]] bool replacedWithin(size_t begin, size_t end);

  const std::string& text_;
  const std::vector<size_t>* replacedAt_;
  size_t nextReplaced_ = 0;  // the first entry of replacedAt_ not yet passed
  bool lineReplaced_ = false;
  size_t position_ = 0;
  std::string line_;
  int lineNumber_ = 0;
  bool lastPieceCut_ = false;  // the last piece ended a full buffer, no line feed
};

}  // namespace textscene
