// Reading a text scene line by line (see SceneLineReader.h).
#include "textscene/internal/SceneLineReader.h"

#include <cstring>

namespace textscene {

bool SceneLineReader::readPiece(std::string& piece) {
  piece.clear();
  const size_t size = text_.size();
  while (position_ < size && piece.size() < kPieceLength) {
    char c = text_[position_++];
    if (c == '\r' && position_ < size && text_[position_] == '\n') c = text_[position_++];
    piece.push_back(c);
    if (c == '\n') break;
  }
  return !piece.empty();
}

bool SceneLineReader::replacedWithin(size_t begin, size_t end) {
  if (!replacedAt_) return false;
  bool found = false;
  for (; nextReplaced_ < replacedAt_->size() && (*replacedAt_)[nextReplaced_] < end; ++nextReplaced_)
    if ((*replacedAt_)[nextReplaced_] >= begin) found = true;
  return found;
}

bool SceneLineReader::next() {
  std::string piece;
  lineReplaced_ = false;
  for (size_t pieceStart = position_; readPiece(piece); pieceStart = position_) {
    // The line feed left over from a line cut at a full buffer is no line.
    bool leftOver = lastPieceCut_ && piece == "\n";
    lastPieceCut_ = piece.size() == kPieceLength && piece.back() != '\n';
    if (leftOver) continue;
    if (lineNumber_ < INT32_MAX) ++lineNumber_;

    // The text of a line ends at a zero byte, as for any C string.
    size_t zero = piece.find('\0');
    if (zero != std::string::npos) piece.resize(zero);
    size_t start = piece.find_first_not_of(" \t\n");
    if (start == std::string::npos) continue;
    size_t slash = piece.find('/', start);
    size_t stop = piece.size();
    if (slash != std::string::npos && slash + 1 < piece.size() && piece[slash + 1] == '/') stop = slash;
    if (stop == start) continue;
    line_.assign(piece, start, stop - start);
    // Only a carriage return before the line feed is left out of a piece, so
    // the line's characters lie at these positions of the text.
    lineReplaced_ = replacedWithin(pieceStart + start, pieceStart + stop);
    return true;
  }
  line_.clear();
  return false;
}

}  // namespace textscene
