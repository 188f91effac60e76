// The platform services on POSIX systems.
#include "core/Platform.h"

#include <fcntl.h>
#include <pthread.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/PlatformShared.h"
#include "core/Status.h"

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (buffer.size() >= (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

void WaitForKey() {
  std::fflush(stdout);
  if (!::isatty(STDIN_FILENO)) return;
  termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char key;
  ssize_t got = ::read(STDIN_FILENO, &key, 1);
  (void)got;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

bool SameFile(const std::string& a, const std::string& b, bool orWouldBe) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (!orWouldBe) return false;
  // A link to nothing names something too: writing replaces the link itself.
  const bool hasA = ::lstat(a.c_str(), &sa) == 0, hasB = ::lstat(b.c_str(), &sb) == 0;
  if (hasA || hasB) return hasA && hasB && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return SameNewFile(a, b, "/", [](const std::string& x, const std::string& y) { return x == y; });
}

bool CopyLastWriteTime(const std::string& from, const std::string& to) {
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) return false;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = st.st_mtim;
  return ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? std::string(folder) : std::string("/tmp");
}

Status MakePrivateDirectory(const std::string& parent, const std::string& prefix, std::string& made) {
  made.clear();
  std::string pattern = parent + "/" + prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the directory with mode 0700 and never reuses a name.
  if (::mkdtemp(name.data()) == nullptr)
    return Refuse(parent, std::string("cannot make a private folder: ") + std::strerror(errno));
  made = name.data();
  return Status();
}

Status CreateNewPrivateFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Refuse(path, std::string("cannot create: ") + std::strerror(errno));
  ::close(fd);
  return Status();
}

namespace {

const int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RemoveAndEnd(int signal) {
  if (g_interruptFile[0]) ::unlink(g_interruptFile);
  if (g_interruptFolder[0]) ::rmdir(g_interruptFolder);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void RemoveOnInterrupt(const std::string& file, const std::string& folder) {
  if (!RememberForInterrupt(file, folder)) return;
  for (int signal : kInterruptSignals) {
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    const bool ours = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == &RemoveAndEnd;
    if (current.sa_handler != SIG_DFL && !ours) continue;
    struct sigaction action = {};
    action.sa_handler = &RemoveAndEnd;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

void ShowErrorBox(const std::string& title, const std::string& text) {
  // The box's text is the message; a console has no title bar to show the
  // title in.
  (void)title;
  WriteBoxTextToStderr(text);
}

namespace {

void* RunWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

Status RunWithStack(const std::string& who, uint64_t stackBytes, const std::function<void()>& work) {
#if defined(__GLIBC__)
  // The thread allocates from the caller's heap, not from an arena of its
  // own: the heap PrepareHeapFor readied serves it, and what one side frees
  // the other reuses (a fresh arena is touched page by page).
  ::mallopt(M_ARENA_MAX, 1);
#endif
  pthread_attr_t attributes;
  int error = ::pthread_attr_init(&attributes);
  if (error == 0) {
    error = ::pthread_attr_setstacksize(&attributes, size_t(stackBytes));
    pthread_t thread;
    if (error == 0) error = ::pthread_create(&thread, &attributes, &RunWork, const_cast<std::function<void()>*>(&work));
    ::pthread_attr_destroy(&attributes);
    if (error == 0) error = ::pthread_join(thread, nullptr);
  }
  if (error == 0) return Status();
  return Refuse(who, "cannot start a thread with a stack of " + std::to_string(stackBytes >> 20) +
                         " MB: " + std::strerror(error));
}

namespace {

// Set by the sanitizers' runtime when the program is built with one: a child
// clears the fuzzing engine's callback, so that a report inside the child ends
// the child alone and leaves no finding of the caller's behind.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

bool WriteWhole(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= size_t(written);
  }
  return true;
}

// The child's side: runs the work and hands back a tag ('R' result, 'F'
// refusal) and then the result's bytes or the refusal's text.
[[noreturn]] void RunChild(int fd, const std::function<Status(std::vector<uint8_t>&)>& work, bool silent) {
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS, SIGINT, SIGTERM, SIGHUP})
    ::signal(signal, SIG_DFL);
  if (silent) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
  }
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
  std::vector<uint8_t> result;
  const Status done = work(result);
  const bool ok = done.ok();
  std::fflush(nullptr);
  const uint8_t tag = ok ? 'R' : 'F';
  const std::string refusal = done.message();
  const bool sent = WriteWhole(fd, &tag, 1) &&
                    (ok ? WriteWhole(fd, result.data(), result.size())
                        : WriteWhole(fd, reinterpret_cast<const uint8_t*>(refusal.data()), refusal.size()));
  ::_exit(sent ? 0 : 1);
}

}  // namespace

bool ProcessesIsolate() { return true; }

Status RunIsolated(const std::string& who, const std::string& what,
                 const std::function<Status(std::vector<uint8_t>&)>& work, std::vector<uint8_t>& result, bool silent) {
  result.clear();
  int fds[2];
  if (::pipe(fds) != 0) return Refuse(who, "cannot start a process for " + what + ": " + std::strerror(errno));
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return Refuse(who, "cannot start a process for " + what + ": " + std::strerror(error));
  }
  if (child == 0) {
    ::close(fds[0]);
    RunChild(fds[1], work, silent);
  }
  ::close(fds[1]);
  std::vector<uint8_t> received;
  uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    received.insert(received.end(), buffer, buffer + got);
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status))
    return Refuse(who, what + " crashed on this file: " + ::strsignal(WTERMSIG(status)));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || received.empty())
    return Refuse(who, what + " ended on this file without a result (exit code " +
                           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
  if (received[0] == 'F') {
    if (received.size() == 1) return Refuse(who, what + " refused this file");
    return Refuse("", std::string(received.begin() + 1, received.end()));
  }
  result.assign(received.begin() + 1, received.end());
  return Status();
}

void SendToDebugger(const char* text) { (void)text; }

bool PlaySystemSound(const std::string& wavePath) {
  (void)wavePath;
  return false;
}

PathKind KindOfPath(const std::string& path, int64_t* size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return PathKind::kMissing;
  if (S_ISDIR(st.st_mode)) return PathKind::kDirectory;
  if (!S_ISREG(st.st_mode)) return PathKind::kOther;
  if (size) *size = int64_t(st.st_size);
  return PathKind::kRegular;
}

int DescriptorOf(std::FILE* file) { return ::fileno(file); }

int OpenDescriptor(const std::string& path, bool forUpdate) {
  return ::open(path.c_str(), (forUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC);
}

void CloseDescriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

int64_t ReadAtOffset(int fd, void* buffer, size_t count, uint64_t offset) {
  for (;;) {
    ssize_t got = ::pread(fd, buffer, count, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    return int64_t(got);
  }
}

int64_t WriteAtOffset(int fd, const void* buffer, size_t count, uint64_t offset) {
  for (;;) {
    ssize_t put = ::pwrite(fd, buffer, count, off_t(offset));
    if (put < 0 && errno == EINTR) continue;
    return int64_t(put);
  }
}

bool SetDescriptorLength(int fd, uint64_t length) { return ::ftruncate(fd, off_t(length)) == 0; }

int64_t RegularFileSize(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

bool FlushToDisk(int fd) { return ::fsync(fd) == 0; }

std::FILE* CreateFileBeside(const std::string& path, std::string& created, unsigned permissions) {
  std::string pattern = path + ".partXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return nullptr;
  // The permissions an ordinary new file would get (0666 less the umask), or
  // the narrower ones asked for.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, mode_t(permissions & 0777) & ~mask);
  std::FILE* file = ::fdopen(fd, "w+b");
  if (!file) {
    int err = errno;
    ::close(fd);
    ::unlink(name.data());
    errno = err;
    return nullptr;
  }
  created = name.data();
  return file;
}

void UsePlatformLineEnds(std::FILE* file) { (void)file; }

bool ReplaceFileWith(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

void PrepareHeapFor(uint64_t bytes) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  constexpr uint64_t kWorthIt = uint64_t(8) << 20;
  constexpr uint64_t kMost = uint64_t(1) << 30;
  if (bytes < kWorthIt) return;
  if (bytes > kMost) bytes = kMost;
  // Under a limit on the address space or the data segment the heap must
  // not ask for more than it uses: a refused step would fail the allocation.
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY) return;
  }
  // Large blocks come from the heap too, the heap grows by at least `bytes`
  // each time and keeps what is freed; then the grown part is marked for
  // huge pages, which the kernel gives on first touch.
  // (The C library takes at most 32 MB as the threshold of its own blocks.)
  ::mallopt(M_MMAP_THRESHOLD, int(std::min<uint64_t>(bytes, uint64_t(32) << 20)));
  ::mallopt(M_TOP_PAD, int(bytes));
  ::mallopt(M_TRIM_THRESHOLD, int(std::min<uint64_t>(2 * bytes, INT32_MAX)));
  void* block = std::malloc(size_t(1) << 20);
  if (!block) return;
  const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t to = reinterpret_cast<uintptr_t>(::sbrk(0)) & ~(page - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  std::free(block);
#else
  (void)bytes;
#endif
}
