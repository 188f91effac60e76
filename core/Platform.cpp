/*
 * Provides folder, file, console and interrupt services on top of POSIX calls. Most functions
 * stand alone and report failure through an empty string, false or a refusal. The interrupt
 * functions work together through two fixed path buffers: RemoveOnInterrupt fills them and
 * installs the handler, RemoveAndEnd acts on them, and ForgetOnInterrupt empties them.
 */
#include "core/Platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/Refusal.h"

std::string StartDirectory;

std::string JoinFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '/' || last == '\\') return folder + name;
  return folder + "/" + name;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Any getcwd failure leads to a retry with twice the room, from 4096 bytes up to 1 MiB; this
    // limit ends the loop when the cause is not a short buffer.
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
  // Without ICANON a key arrives before Enter is pressed, and without ECHO it is not shown. VMIN 1
  // with VTIME 0 makes the read wait for one byte with no time limit.
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char key;
  ssize_t got = ::read(STDIN_FILENO, &key, 1);
  (void)got;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // An inode number is unique only within its device, so both must match. stat follows symbolic
  // links, so a link and its target count as one file.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::FILE* OpenTextInMemory(const std::string& text) {
  // An empty text still gives a stream, one that is at its end at once.
  static char nothing[1] = {0};
  void* buffer = text.empty() ? static_cast<void*>(nothing) : const_cast<char*>(text.data());
  // The stream reads the string's own storage, not a copy: `text` must outlive the stream and stay
  // unchanged until it is closed.
  return ::fmemopen(buffer, text.size(), "r");
}

bool CopyLastWriteTime(const std::string& from, const std::string& to) {
  struct stat st;
  if (::stat(from.c_str(), &st) != 0) return false;
  timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time of `to` as it is; only the second entry, the modification time, is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = st.st_mtim;
  return ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? std::string(folder) : std::string("/tmp");
}

std::string MakePrivateDirectory(const std::string& parent, const std::string& prefix) {
  std::string pattern = parent + "/" + prefix + "XXXXXX";
  // mkdtemp writes the chosen characters over the six X's, so it needs a writable, terminated copy
  // of the pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkdtemp makes the directory with mode 0700 and never reuses a name.
  if (::mkdtemp(name.data()) == nullptr) {
    Refuse(parent, std::string("cannot make a private folder: ") + std::strerror(errno));
    return std::string();
  }
  return std::string(name.data());
}

bool CreateNewPrivateFile(const std::string& path) {
  // O_CREAT with O_EXCL checks for the name and creates it in one step, so no other process can
  // put a file there in between.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Refuse(path, std::string("cannot create: ") + std::strerror(errno));
  ::close(fd);
  return true;
}

namespace {

// Read by the signal handler: fixed buffers, nothing allocated there.
char g_interruptFile[4096];
char g_interruptFolder[4096];
const int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The file goes first because rmdir removes only an empty folder. The signal is blocked while its
// handler runs, so the raised one takes effect on return, now with the default action, and the
// parent process sees an end by that signal.
void RemoveAndEnd(int signal) {
  if (g_interruptFile[0]) ::unlink(g_interruptFile);
  if (g_interruptFolder[0]) ::rmdir(g_interruptFolder);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

bool CopyPath(char (&to)[4096], const std::string& from) {
  if (from.size() >= sizeof to) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

}  // namespace

void RemoveOnInterrupt(const std::string& file, const std::string& folder) {
  ForgetOnInterrupt();
  if (!CopyPath(g_interruptFile, file) || !CopyPath(g_interruptFolder, folder)) {
    ForgetOnInterrupt();
    return;
  }
  for (int signal : kInterruptSignals) {
    struct sigaction current;
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    // sa_handler holds a plain handler only when SA_SIGINFO is not set, so the flag is tested
    // before the comparison. A signal that was set to be ignored, as under nohup, stays ignored.
    const bool ours = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == &RemoveAndEnd;
    if (current.sa_handler != SIG_DFL && !ours) continue;
    struct sigaction action = {};
    action.sa_handler = &RemoveAndEnd;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

// The handlers stay installed; with both buffers empty they remove nothing and just end the
// process.
void ForgetOnInterrupt() {
  g_interruptFile[0] = '\0';
  g_interruptFolder[0] = '\0';
}

void ShowErrorBox(const std::string& title, const std::string& text) {
  // The box's text is the message; a console has no title bar to show the
  // title in.
  (void)title;
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}
