// Temporary folders and running programs on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "TestSupport.h"

namespace testsupport {

namespace {
// Set by the build: whether these programs (and so vmtool) run under
// AddressSanitizer.
constexpr bool kAddressSanitized = VM_ADDRESS_SANITIZED != 0;
}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vmtest.XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs a writable buffer with a terminator.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) std::abort();
  path_ = name.data();
}

TempDir::~TempDir() {
  // With an error_code, a file that cannot be removed does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

RunResult Run(const std::vector<std::string>& argv, const std::string& input, const std::string& workDir) {
  RunResult result;
  int outPipe[2], errPipe[2], inPipe[2];
  // Without its pipes no program is started, and exitCode stays -1, which no finished child can
  // give.
  if (::pipe(outPipe) || ::pipe(errPipe) || ::pipe(inPipe)) return result;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    if (input.empty()) {
      int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
    } else {
      ::dup2(inPipe[0], 0);
    }
    ::close(outPipe[0]); ::close(errPipe[0]); ::close(inPipe[1]);
    // The folder is changed before exec, so a relative program path with a slash is looked up from
    // workDir. 126 marks a folder that cannot be entered, 127 a program that cannot be started;
    // _exit keeps the forked copy from running the test program's exit handlers.
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]); ::close(errPipe[1]); ::close(inPipe[0]);
  if (!input.empty()) {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(inPipe[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
  }
  ::close(inPipe[1]);
  // Both outputs are watched together: reading one to its end first could leave the child blocked
  // on the other once that pipe is full.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (auto& fd : fds) {
      if (fd.fd < 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fd.fd);
        // poll passes over a negative descriptor, so the stream still open goes on alone.
        fd.fd = -1;
        --open;
      } else {
        (fd.fd == fds[0].fd ? result.out : result.err).append(buffer, size_t(n));
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

const char kTextLineEnd[] = "\n";
const bool kHaveFileSizeLimit = true;
const bool kWindowsFileNames = false;
const bool kHaveProcessIsolation = true;

std::string ZsbAddPath() { return std::string(VM_BIN_DIR) + "/ZSBAdd"; }
std::string VmtoolPath() { return std::string(VM_BIN_DIR) + "/vmtool"; }

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  const char* old = std::getenv(name);
  // Tells an unset variable from one set to an empty string, so that the destructor can restore
  // either.
  had_ = old != nullptr;
  if (had_) old_ = old;
  ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    ::setenv(name_, old_.c_str(), 1);
  else
    ::unsetenv(name_);
}

RunResult RunVmtoolWithMemoryLimit(const std::vector<std::string>& args, uint64_t limitBytes) {
  std::vector<std::string> argv;
  if (kAddressSanitized) {
    // Whole mebibytes: for 64 MiB the largest allocation is 64 and the resident limit 64 + 192 =
    // 256. env sets the options for vmtool alone, not for the test program.
    const uint64_t mb = limitBytes >> 20;
    argv = {"/usr/bin/env",
            "ASAN_OPTIONS=exitcode=86:detect_leaks=1:quarantine_size_mb=16:max_allocation_size_mb=" +
                std::to_string(mb) + ":hard_rss_limit_mb=" + std::to_string(mb + (kSanitizerAllowance >> 20)),
            VmtoolPath()};
  } else {
    // ulimit -d counts in KiB, so 64 MiB becomes 65536. The argument after the script is $0, here
    // vmtool, and those appended below are $@; exec puts vmtool in the shell's place, so Run sees
    // its own exit code or signal.
    argv = {"/bin/sh", "-c", "ulimit -d " + std::to_string(limitBytes / 1024) + "; exec \"$0\" \"$@\"",
            VmtoolPath()};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv);
}

// The limit is handed over in blocks of 512 bytes: a limitBytes of 1300 allows 2 blocks, which is
// 1024 bytes.
RunResult RunVmtoolWithFileLimit(const std::vector<std::string>& args, uint64_t limitBytes,
                                 const std::string& workDir) {
  // The shell ignores SIGXFSZ (an ignored signal stays ignored across exec),
  // so the failing write returns EFBIG instead of ending the program.
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "trap '' XFSZ; ulimit -f " + std::to_string(limitBytes / 512) + "; exec \"$0\" \"$@\"",
                                   VmtoolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, std::string(), workDir);
}

bool HavePeer(const std::string& program) {
  // A name with a slash skips the PATH search, as it does for execvp in Run.
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace testsupport
