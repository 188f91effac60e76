// Shared test support: temporary folders, file bytes, running our programs and
// the real peers (sox, ffmpeg, mscompress, /usr/bin/python3 with PIL).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/Status.h"

namespace testsupport {

// A fresh folder under the system temporary folder, removed with everything in
// it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// A test fixture with its own TempDir, for tests that make files.
class FileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file(const std::string& name) const { return dir.file(name); }
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

// Every regular file under `dir` (sub-folders included), by its name relative
// to `dir` ("sub/a.txt"), with its bytes: the state of a folder before and
// after a command.
std::map<std::string, std::vector<uint8_t>> FolderFiles(const std::string& dir);

// The text with every CR LF turned into LF.
std::string WithLfLineEnds(const std::string& text);

// The line end of the text files the programs write in text mode: "\r\n" on
// Windows, "\n" elsewhere.
extern const char kTextLineEnd[];
// What the platform can do for a test: run a program under a file size
// limit (RunVmtoolWithFileLimit), and how it names files (Windows: letters
// of either case name one file, and "a/../b" is b whether or not a exists).
extern const bool kHaveFileSizeLimit;
extern const bool kWindowsFileNames;
// Whether RunIsolated (core/Platform.h) runs its work in a process of its own.
extern const bool kHaveProcessIsolation;
// A text file the programs wrote, its lines ended by LF whatever the platform:
// fails the test when a line does not end in the platform's kTextLineEnd.
std::string ReadTextExport(const std::string& path);

struct RunResult {
  int exitCode = -1;  // 128 + signal when killed by one
  std::string out;
  std::string err;
};

// Runs a program with arguments (no shell), standard input from /dev/null
// unless `input` is given, in `workDir` when not empty. On Windows the
// console's CR LF line ends come back as LF.
RunResult Run(const std::vector<std::string>& argv, const std::string& input = std::string(),
              const std::string& workDir = std::string());

// Our own programs, as built.
std::string ZsbAddPath();
std::string VmtoolPath();
RunResult RunVmtool(const std::vector<std::string>& args, const std::string& workDir = std::string());
// vmtool with its file sizes limited to `limitBytes` (rounded down to 512):
// writes past the limit fail with "File too large", the disk-full stand-in.
// Runs in `workDir` when not empty.
RunResult RunVmtoolWithFileLimit(const std::vector<std::string>& args, uint64_t limitBytes,
                                 const std::string& workDir = std::string());
// vmtool with the memory it may take for its data limited to `limitBytes`: an
// allocation past the limit fails (std::bad_alloc, which ends the program
// abnormally). In a build under AddressSanitizer, whose shadow memory no
// address-space or data limit can hold, the limit is the sanitizer's own: no
// single allocation over `limitBytes`, and the program ends (exit code 86)
// when its resident memory passes `limitBytes` plus the sanitizer's
// bookkeeping (kSanitizerAllowance).
RunResult RunVmtoolWithMemoryLimit(const std::vector<std::string>& args, uint64_t limitBytes);
constexpr uint64_t kSanitizerAllowance = uint64_t(192) << 20;

// Sets an environment variable (seen by this process and the programs it
// runs) for the life of the object, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// True when a peer program is on PATH (or is an absolute path that exists).
bool HavePeer(const std::string& program);
// The Python that has Debian's PIL and numpy.
inline const char* kSystemPython = "/usr/bin/python3";

// PIL over pairs of files (a BMP, then the paletted PNG written of it): exit 0
// when each PNG shows the colours of its BMP, every pixel as RGB, at the same
// size, printing how many pairs it compared; the failing pair on standard
// error otherwise.
RunResult PilSamePixels(const std::vector<std::string>& bmpThenPng);

}  // namespace testsupport

// Success for an ok status; otherwise a failure that shows its message, for
// ASSERT_TRUE(Succeeded(ReadLevel(path, level, say))).
inline testing::AssertionResult Succeeded(const Status& status) {
  if (status) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "failed: " << status.message();
}

// Interop tests need their peer; the set-up installs them all, so a missing
// peer is a failure of the set-up, not a reason to skip.
#define REQUIRE_PEER(program) \
  ASSERT_TRUE(::testsupport::HavePeer(program)) << "peer '" << (program) << "' is missing: run the set-up"
