// The platform services on POSIX systems.
#include "core/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

std::string StartDirectory;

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

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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

void FatalMessageBox(const std::string& title, const std::string& text) {
  // No message boxes here: the box's text is the message, and a console has
  // no title bar to show the title in.
  (void)title;
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(3);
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

std::FILE* CreateFileBeside(const std::string& path, std::string& created) {
  std::string pattern = path + ".partXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return nullptr;
  // Keep the permissions an ordinary new file would get.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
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

bool ReplaceFileWith(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}
