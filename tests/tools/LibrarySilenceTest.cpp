// The library's sources, read as text: no library folder writes to the
// standard streams or ends the process (what it has to say goes to its
// caller's MessageSink), none keeps mutable process-wide state, and no file
// outside a folder reaches into that folder's internal headers.
//
// The check reads the code with comments, string and character literals and
// preprocessor lines taken out, so a message or a remark may name what the
// code may not call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kSource = VM_SOURCE_DIR;

// The library folders. Each test case below covers one of them.
const char* const kLibraryFolders[] = {"core",    "level",    "values", "textscene", "textures", "terrain",
                                       "objects", "verify",   "sound",  "images",    "gltf"};

// core's platform layer talks to the system for everyone and keeps the
// process's own state (the interrupt handler's record, the standard sink);
// core/Platform.h is its interface.
bool IsPlatformLayer(const std::string& relative) {
  return relative.rfind("core/posix/", 0) == 0 || relative.rfind("core/win32/", 0) == 0 ||
         relative.rfind("core/PlatformShared.", 0) == 0 || relative == "core/Platform.h";
}

bool IsSourceFile(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".cpp" || ext == ".h" || ext == ".cc" || ext == ".hpp" || ext == ".inc";
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Relative(const fs::path& path) { return path.lexically_relative(kSource).generic_string(); }

// The folder's source files (paths relative to the source tree), sorted.
std::vector<std::string> SourcesOf(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / folder)) {
    if (!entry.is_regular_file() || !IsSourceFile(entry.path())) continue;
    const std::string relative = Relative(entry.path());
    if (!IsPlatformLayer(relative)) files.push_back(relative);
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The code of a C++ source with comments, literals and preprocessor lines
// blanked out (each character of them becomes a space, line ends stay, so
// offsets keep their line numbers).
std::string CodeOnly(const std::string& text) {
  std::string code = text;
  size_t i = 0;
  const size_t n = text.size();
  auto blank = [&](size_t from, size_t to) {
    for (size_t k = from; k < to && k < n; ++k)
      if (code[k] != '\n') code[k] = ' ';
  };
  bool lineStart = true;
  while (i < n) {
    const char c = text[i];
    if (c == '\n') {
      lineStart = true;
      ++i;
      continue;
    }
    if (lineStart && (c == ' ' || c == '\t')) {
      ++i;
      continue;
    }
    if (lineStart && c == '#') {  // a preprocessor line, with its continuations
      size_t end = i;
      while (end < n && !(text[end] == '\n' && text[end - 1] != '\\')) ++end;
      blank(i, end);
      i = end;
      continue;
    }
    lineStart = false;
    if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      size_t end = text.find('\n', i);
      if (end == std::string::npos) end = n;
      blank(i, end);
      i = end;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      end = end == std::string::npos ? n : end + 2;
      blank(i, end);
      i = end;
    } else if (c == 'R' && i + 1 < n && text[i + 1] == '"' && (i == 0 || !IsIdentifierChar(text[i - 1]))) {
      const size_t open = text.find('(', i + 2);
      const std::string delimiter = ")" + text.substr(i + 2, open - (i + 2)) + "\"";
      size_t end = text.find(delimiter, open);
      end = end == std::string::npos ? n : end + delimiter.size();
      blank(i, end);
      i = end;
    } else if (c == '"' || (c == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
      // A string or character literal (a ' after a digit separates digits).
      size_t end = i + 1;
      while (end < n && text[end] != c && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
      blank(i, end + 1);
      i = end + 1;
    } else {
      ++i;
    }
  }
  return code;
}

size_t LineOf(const std::string& text, size_t offset) {
  return size_t(std::count(text.begin(), text.begin() + long(std::min(offset, text.size())), '\n')) + 1;
}

// The identifiers of the code with their offsets.
struct Token {
  std::string text;
  size_t offset;
};

std::vector<Token> Tokens(const std::string& code) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < code.size()) {
    if (IsIdentifierChar(code[i]) && !std::isdigit(static_cast<unsigned char>(code[i]))) {
      const size_t start = i;
      while (i < code.size() && IsIdentifierChar(code[i])) ++i;
      tokens.push_back({code.substr(start, i - start), start});
    } else if (std::isdigit(static_cast<unsigned char>(code[i]))) {
      while (i < code.size() && (IsIdentifierChar(code[i]) || code[i] == '\'')) ++i;
    } else {
      ++i;
    }
  }
  return tokens;
}

char NextNonSpace(const std::string& code, size_t from) {
  while (from < code.size() && std::isspace(static_cast<unsigned char>(code[from]))) ++from;
  return from < code.size() ? code[from] : '\0';
}

// Writes to the standard streams and ends of the process, as "file:line:
// what" lines.
std::vector<std::string> StreamWritesAndExits(const std::string& relative, const std::string& code) {
  // Named anywhere: the streams themselves, the old trace and the programs'
  // own sink (a library operation says through the sink its caller gives).
  const char* const named[] = {"stdout", "stderr", "cout", "cerr", "clog", "DebugTrace", "StandardMessages"};
  // Called: the functions that write to a standard stream or end the process.
  const char* const called[] = {"printf", "vprintf", "puts", "putchar", "perror", "exit",
                                "_exit",  "_Exit",   "quick_exit", "abort", "terminate"};
  std::vector<std::string> found;
  for (const Token& token : Tokens(code)) {
    bool hit = std::find(std::begin(named), std::end(named), token.text) != std::end(named);
    if (!hit && std::find(std::begin(called), std::end(called), token.text) != std::end(called)) {
      // A member of that name (say.exit(), x->abort()) is not the C library's.
      const size_t before = token.offset;
      const bool member = (before >= 1 && code[before - 1] == '.') ||
                          (before >= 2 && code[before - 2] == '-' && code[before - 1] == '>');
      hit = !member && NextNonSpace(code, token.offset + token.text.size()) == '(';
    }
    if (hit) found.push_back(relative + ":" + std::to_string(LineOf(code, token.offset)) + ": " + token.text);
  }
  return found;
}

bool HasToken(const std::string& text, const std::string& word) {
  for (const Token& token : Tokens(text))
    if (token.text == word) return true;
  return false;
}

bool StartsWithToken(const std::string& text, std::initializer_list<const char*> words) {
  const std::vector<Token> tokens = Tokens(text);
  if (tokens.empty()) return false;
  for (const char* word : words)
    if (tokens[0].text == word) return true;
  return false;
}

// A declaration's head (its text up to the first '=', ';' or '{') names a
// variable when it has no parameter list; it is constant when it says so.
bool IsConstantHead(const std::string& head) { return HasToken(head, "const") || HasToken(head, "constexpr"); }

std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Mutable process-wide state: non-constant static (or thread_local)
// variables anywhere, and non-constant variables at namespace scope.
std::vector<std::string> MutableGlobals(const std::string& relative, const std::string& code) {
  std::vector<std::string> found;
  auto report = [&](size_t offset, const std::string& head) {
    found.push_back(relative + ":" + std::to_string(LineOf(code, offset)) + ": " + Squeezed(head));
  };

  // Static and thread-local variables, at any depth.
  const std::vector<Token> tokens = Tokens(code);
  for (size_t t = 0; t < tokens.size(); ++t) {
    const Token& token = tokens[t];
    if (token.text != "static" && token.text != "thread_local") continue;
    if (t > 0 && (tokens[t - 1].text == "constexpr" || tokens[t - 1].text == "const")) continue;
    const size_t end = code.find_first_of("=;{", token.offset);
    const std::string head = code.substr(token.offset, end - token.offset);
    if (head.find('(') != std::string::npos) continue;  // a function
    if (IsConstantHead(head)) continue;
    report(token.offset, head);
  }

  // Variables at namespace scope: walk the braces, keeping which of them
  // open a namespace (or an extern "C" block).
  std::vector<bool> namespaceBraces;
  auto atNamespaceScope = [&] {
    return std::all_of(namespaceBraces.begin(), namespaceBraces.end(), [](bool b) { return b; });
  };
  std::string statement;
  size_t statementStart = 0;
  bool skipping = false;  // in a declaration already judged, up to its ';'
  // Reports the statement read so far when its head names a variable that
  // is not constant.
  auto judge = [&]() {
    const std::string head = statement;
    if (Tokens(head).empty()) return;
    if (StartsWithToken(head, {"using", "typedef", "class", "struct", "union", "enum", "namespace", "template",
                               "friend", "static_assert", "extern", "static", "thread_local"}))
      return;  // static and thread_local are judged above; extern names a definition elsewhere
    if (head.find('(') != std::string::npos) return;  // a function or a call
    const std::vector<Token> words = Tokens(head);
    if (!words.empty() && words.back().text == "operator") return;  // operator=
    if (IsConstantHead(head)) return;
    report(statementStart, head);
  };
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '{') {
      const bool opensNamespace =
          !skipping && atNamespaceScope() &&
          (StartsWithToken(statement, {"namespace"}) || Squeezed(statement).rfind("extern", 0) == 0);
      if (!skipping && atNamespaceScope() && !opensNamespace) {
        judge();
        skipping = true;  // its body, up to the closing brace's ';' if any
      }
      namespaceBraces.push_back(opensNamespace);
      statement.clear();
      statementStart = i + 1;
      continue;
    }
    if (c == '}') {
      if (!namespaceBraces.empty()) namespaceBraces.pop_back();
      if (atNamespaceScope()) {
        // A function body ends with its brace; a class or an initialiser
        // goes on to its ';'.
        if (skipping && NextNonSpace(code, i + 1) != ';' && NextNonSpace(code, i + 1) != ',') skipping = false;
        statement.clear();
        statementStart = i + 1;
      }
      continue;
    }
    if (!atNamespaceScope()) continue;
    if (c == ';') {
      if (!skipping) judge();
      skipping = false;
      statement.clear();
      statementStart = i + 1;
      continue;
    }
    if (skipping) continue;
    if (c == '=' && !(i + 1 < code.size() && code[i + 1] == '=')) {
      judge();
      skipping = true;
      continue;
    }
    if (statement.empty() && std::isspace(static_cast<unsigned char>(c))) {
      statementStart = i + 1;
      continue;
    }
    statement += c;
  }
  return found;
}

std::string Listed(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

class LibraryFolder : public testing::TestWithParam<const char*> {};

TEST_P(LibraryFolder, WritesNothingToTheStandardStreamsAndNeverEndsTheProcess) {
  std::vector<std::string> found;
  for (const std::string& relative : SourcesOf(GetParam())) {
    const std::vector<std::string> here = StreamWritesAndExits(relative, CodeOnly(ReadWhole(kSource / relative)));
    found.insert(found.end(), here.begin(), here.end());
  }
  EXPECT_TRUE(found.empty()) << Listed(found);
}

// Objects the check takes for state that are constants in all but name
// ("file: declaration", without the line): each has no data members at all.
const char* const kStatelessObjects[] = {
    "core/Messages.cpp: static SilentSink silent",  // says nothing, holds nothing
};

bool IsStatelessObject(const std::string& finding) {
  const size_t file = finding.find(':');
  const size_t line = finding.find(':', file + 1);
  const std::string key = finding.substr(0, file) + finding.substr(line);
  return std::find(std::begin(kStatelessObjects), std::end(kStatelessObjects), key) != std::end(kStatelessObjects);
}

TEST_P(LibraryFolder, KeepsNoMutableProcessWideState) {
  std::vector<std::string> found;
  for (const std::string& relative : SourcesOf(GetParam())) {
    for (const std::string& finding : MutableGlobals(relative, CodeOnly(ReadWhole(kSource / relative))))
      if (!IsStatelessObject(finding)) found.push_back(finding);
  }
  EXPECT_TRUE(found.empty()) << Listed(found);
}

INSTANTIATE_TEST_SUITE_P(LibrarySilence, LibraryFolder, testing::ValuesIn(kLibraryFolders),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Every include of "<folder>/internal/..." comes from <folder>/ itself, from
// tests/<folder>/ or from the fuzz targets.
TEST(LibraryInternals, OnlyTheirFolderItsTestsAndTheFuzzTargetsIncludeThem) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(kSource)) {
    const std::string relative = Relative(entry.path());
    if (entry.is_directory()) continue;
    if (relative.rfind(".git", 0) == 0 || relative.rfind("build", 0) == 0) continue;
    if (!entry.is_regular_file() || !IsSourceFile(entry.path())) continue;
    std::istringstream lines(ReadWhole(entry.path()));
    std::string line;
    for (size_t number = 1; std::getline(lines, line); ++number) {
      const size_t include = line.find("#include \"");
      if (include == std::string::npos) continue;
      const std::string target = line.substr(include + 10);
      const size_t internal = target.find("/internal/");
      if (internal == std::string::npos) continue;
      const std::string folder = target.substr(0, internal);
      const bool allowed = relative.rfind(folder + "/", 0) == 0 || relative.rfind("tests/" + folder + "/", 0) == 0 ||
                           relative.rfind("fuzz/", 0) == 0;
      if (!allowed) found.push_back(relative + ":" + std::to_string(number) + ": " + line);
    }
  }
  EXPECT_TRUE(found.empty()) << Listed(found);
}

// The checks themselves, on made-up sources: what they must find and what
// they must let through.
TEST(LibrarySilenceCheck, FindsWritesExitsAndStateButNotCommentsLiteralsOrConstants) {
  const std::string writes =
      "// printf(\"x\") in a comment\n"
      "void F(MessageSink& say) {\n"
      "  say.Output(\"stdout and printf( in a message\\n\");\n"
      "  std::printf(\"%d\", 1);\n"
      "  std::fputs(\"x\", stderr);\n"
      "  std::snprintf(buffer, 4, \"x\");\n"
      "  std::fprintf(file, \"x\");\n"
      "  if (bad) std::exit(1);\n"
      "  DebugTrace(\"x\");\n"
      "  char c = '\"'; int big = 1'000'000; abort();\n"
      "}\n";
  const std::vector<std::string> found = StreamWritesAndExits("f.cpp", CodeOnly(writes));
  EXPECT_EQ(found, (std::vector<std::string>{"f.cpp:4: printf", "f.cpp:5: stderr", "f.cpp:8: exit",
                                             "f.cpp:9: DebugTrace", "f.cpp:10: abort"}));

  const std::string state =
      "#define X(a) static int a\n"
      "namespace {\n"
      "const uint32_t kTable[2] = {1, 2};\n"
      "constexpr int kLimit = 5;\n"
      "const char* const kNames[] = {\"a\", \"b\"};\n"
      "int g_counter = 0;\n"
      "std::string g_name;\n"
      "bool Helper(int a = 0) { static int calls; return a == kLimit; }\n"
      "struct Local { int member = 0; static constexpr int kInline = 3; static int count; };\n"
      "}  // namespace\n"
      "Foo& Foo::operator=(const Foo& other) { return *this; }\n"
      "using Alias = int;\n"
      "enum class Kind : int { kA = 1 };\n"
      "MessageSink& Standard() { static const Sink sink; return sink; }\n";
  const std::vector<std::string> state_found = MutableGlobals("s.cpp", CodeOnly(state));
  EXPECT_EQ(state_found, (std::vector<std::string>{"s.cpp:8: static int calls", "s.cpp:9: static int count",
                                                   "s.cpp:6: int g_counter", "s.cpp:7: std::string g_name"}));
}

}  // namespace
