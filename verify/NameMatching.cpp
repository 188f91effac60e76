/*
 * Takes names apart and compares them for the checks: level file names, numbered value names,
 * reference lists, texture endings and instance names. The functions keep no state, and share only
 * small character helpers that know ASCII alone, so results do not depend on the locale.
 */
#include "verify/internal/NameMatching.h"

#include "verify/Verifier.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The white space scanf skips before a number.
bool IsScanSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

// The last dash wins over the dot: "maps/Cave-2.x" gives "cave", and "maps/Cave.x" gives "cave"
// too.
std::string LevelBaseName(const std::string& path) {
  // The file name alone: a '-' or '.' in a folder's name (my-levels/) is no
  // part of the level's name.
  const size_t folderEnd = path.find_last_of("/\\");
  std::string stem = folderEnd == std::string::npos ? path : path.substr(folderEnd + 1);
  size_t dash = stem.rfind('-');
  if (dash != std::string::npos) {
    stem.erase(dash);
  } else {
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos) stem.erase(dot);
  }
  for (char& c : stem) c = LowerAscii(c);
  return stem;
}

// Only the text before "%d" and the first digit decide, as with scanf: "A%d" accepts "A07" and
// "A7x" but not "Anim1".
bool ScanPatternReadsInteger(const std::string& scanPattern, const std::string& name) {
  size_t conversion = scanPattern.find("%d");
  if (conversion == std::string::npos) return false;
  const std::string head = scanPattern.substr(0, conversion);
  if (name.compare(0, head.size(), head) != 0 || name.size() < head.size()) return false;
  size_t i = head.size();
  while (i < name.size() && IsScanSpace(name[i])) ++i;
  if (i < name.size() && (name[i] == '+' || name[i] == '-')) ++i;
  return i < name.size() && IsDigit(name[i]);
}

// Runs of separators give no empty tokens: "+a++b" split at "+" gives "a" and "b". Without
// separators the whole text is one token.
std::vector<std::string> SplitReferenceTokens(const std::string& text, const std::string& separators) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && separators.find(text[i]) != std::string::npos) ++i;
    size_t start = i;
    while (i < text.size() && separators.find(text[i]) == std::string::npos) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

bool EndsWithLongerIgnoringCase(const std::string& text, const std::string& tail) {
  if (text.size() <= tail.size()) return false;
  size_t offset = text.size() - tail.size();
  for (size_t i = 0; i < tail.size(); ++i)
    if (LowerAscii(text[offset + i]) != LowerAscii(tail[i])) return false;
  return true;
}

// "crate-12" gives 5 and "crate-" also 5, but "crate12" keeps all 7, since digits are dropped only
// after a dash.
size_t InstanceStemLength(const std::string& name) {
  size_t run = name.size();
  while (run > 0 && IsDigit(name[run - 1])) --run;
  if (run > 0 && name[run - 1] == '-') return run - 1;
  return name.size();
}
