/*
 * Reads and writes whole files byte for byte, takes snapshots of folders, checks line ends and
 * prepares two common program runs. Files are opened in binary mode, so a test compares what is on
 * disk, and a file that cannot be opened reads as empty. ReadTextExport builds on ReadText and
 * WithLfLineEnds and judges by kTextLineEnd; the two run helpers only assemble arguments for Run.
 * Both that constant and Run come from the platform's Processes.cpp.
 */
#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::map<std::string, std::vector<uint8_t>> FolderFiles(const std::string& dir) {
  // Folders are not recorded themselves, so an empty one leaves no trace here.
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), dir).generic_string()] = ReadBytes(entry.path().string());
  return files;
}

std::string WithLfLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // A CR is dropped only when an LF follows it: a lone CR stays, and "a\r\r\nb" becomes "a\r\nb".
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

std::string ReadTextExport(const std::string& path) {
  const std::string text = ReadText(path);
  const std::string lineEnd = kTextLineEnd;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    const bool crBefore = at > 0 && text[at - 1] == '\r';
    // A mismatch either way counts, a missing CR as much as an unwanted one. The first one ends
    // the scan, and text after the last LF is not checked.
    if (crBefore != (lineEnd == "\r\n")) {
      ADD_FAILURE() << path << ": a line does not end in the platform's line end, at byte " << at;
      break;
    }
  }
  return lineEnd == "\r\n" ? WithLfLineEnds(text) : text;
}

RunResult RunVmtool(const std::vector<std::string>& args, const std::string& workDir) {
  std::vector<std::string> argv = {VmtoolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, std::string(), workDir);
}

RunResult PilSamePixels(const std::vector<std::string>& bmpThenPng) {
  // With -c, sys.argv[0] is "-c" and the paths start at 1: two pairs make five entries, and 5 // 2
  // prints 2.
  std::vector<std::string> argv = {kSystemPython, "-c",
                                   "import sys\nfrom PIL import Image\n"
                                   "for b, p in zip(sys.argv[1::2], sys.argv[2::2]):\n"
                                   "    a, c = Image.open(b), Image.open(p)\n"
                                   "    assert a.format == 'BMP' and c.format == 'PNG' and c.mode == 'P', (p, c.format, c.mode)\n"
                                   "    assert a.size == c.size, (p, a.size, c.size)\n"
                                   "    assert a.convert('RGB').tobytes() == c.convert('RGB').tobytes(), p\n"
                                   "print(len(sys.argv) // 2)\n"};
  argv.insert(argv.end(), bmpThenPng.begin(), bmpThenPng.end());
  return Run(argv);
}

}  // namespace testsupport
