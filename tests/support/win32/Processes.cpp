// Temporary folders and running programs on Windows.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "TestSupport.h"

namespace testsupport {

namespace {

// One argument quoted the way the C runtime splits a command line.
std::string Quoted(const std::string& arg) {
  // An empty argument has to be written as "" or it would vanish from the command line; one
  // without blanks or quotes passes as it is, backslashes included.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes act as escapes only in front of a quote. There each is doubled and one more is
    // added for the quote itself, so \" becomes \\\"; elsewhere they are written back unchanged.
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// Everything a pipe carries, with the console's CR LF line ends as LF, so
// that tests compare the text the programs print.
void Drain(HANDLE pipe, std::string& into) {
  char buffer[65536];
  DWORD got = 0;
  std::string raw;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) raw.append(buffer, got);
  // Converted only when everything is read, since a CR and its LF may arrive in different reads.
  into = WithLfLineEnds(raw);
}

// The folder of the built programs. A path given from the build host
// ("/work/...") lives on Wine's drive Z:.
std::string BinDir() {
  std::string dir = VM_BIN_DIR;
  // "/work/bin" becomes "Z:/work/bin".
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
  return dir;
}

}  // namespace

TempDir::TempDir() {
  std::random_device random;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / ("vmtest." + std::to_string(random()));
    std::error_code ec;
    // create_directory returns false for a name already taken, so an existing folder is not
    // adopted; another random number is tried instead.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate.generic_string();
      return;
    }
  }
  std::abort();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

RunResult Run(const std::vector<std::string>& argv, const std::string& input, const std::string& workDir) {
  RunResult result;
  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite, inRead, inWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return result;
  if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) return result;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return result;
  // The parent's ends must not be inherited: a child holding its own copy of inWrite would not see
  // the end of its input.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);

  std::string commandLine;
  for (const auto& a : argv) commandLine += (commandLine.empty() ? "" : " ") + Quoted(a);
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process;
  BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                workDir.empty() ? nullptr : workDir.c_str(), &startup, &process);
  // The child has its own copies by now. A pipe ends only when its last writer closes, so Drain
  // would wait for ever if the parent kept these write ends open.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(inRead);
  if (started) {
    // Standard error gets its own thread so that a child filling one pipe is not stuck while the
    // parent waits on the other. The thread writes into result, so it is joined before the return.
    std::thread errReader([&] { Drain(errRead, result.err); });
    DWORD done = 0;
    if (!input.empty()) WriteFile(inWrite, input.data(), DWORD(input.size()), &done, nullptr);
    // This gives the child its end of input, at once when `input` is empty.
    CloseHandle(inWrite);
    Drain(outRead, result.out);
    errReader.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exitCode = int(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  } else {
    CloseHandle(inWrite);
    // The same code that a failed exec gives in the POSIX Run.
    result.exitCode = 127;
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return result;
}

const char kTextLineEnd[] = "\r\n";
// A test has to look at this before it calls RunVmtoolWithFileLimit, which can only fail here.
const bool kHaveFileSizeLimit = false;
const bool kWindowsFileNames = true;
const bool kHaveProcessIsolation = false;

std::string ZsbAddPath() { return BinDir() + "/ZSBAdd.exe"; }
std::string VmtoolPath() { return BinDir() + "/vmtool.exe"; }

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  const char* old = std::getenv(name);
  had_ = old != nullptr;
  if (had_) old_ = old;
  _putenv_s(name, value.c_str());
}

// _putenv_s removes the variable when given an empty value, which restores the unset state.
ScopedEnv::~ScopedEnv() { _putenv_s(name_, had_ ? old_.c_str() : ""); }

RunResult RunVmtoolWithMemoryLimit(const std::vector<std::string>& args, uint64_t limitBytes) {
  // ADD_FAILURE does not leave the test: the caller goes on with a result whose exitCode is -1.
  ADD_FAILURE() << "this platform has no memory limit to run a program under";
  return RunResult();
}

RunResult RunVmtoolWithFileLimit(const std::vector<std::string>& args, uint64_t limitBytes, const std::string&) {
  ADD_FAILURE() << "this platform has no file size limit to run a program under";
  return RunResult();
}

bool HavePeer(const std::string& program) {
  if (program.find_first_of("/\\") != std::string::npos)
    return GetFileAttributesA(program.c_str()) != INVALID_FILE_ATTRIBUTES;
  char found[MAX_PATH];
  // SearchPathA adds .exe only to a name without an extension. Only whether it finds a file
  // counts; the path in `found` is not used.
  return SearchPathA(nullptr, program.c_str(), ".exe", MAX_PATH, found, nullptr) != 0;
}

}  // namespace testsupport
