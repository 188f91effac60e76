// The platform services on Windows.
#include "core/Platform.h"

#include <windows.h>
#include <conio.h>
#include <mmsystem.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/PlatformShared.h"
#include "core/Status.h"

namespace {

// The C runtime's errno for a system error, so that failures read the same
// ("No such file or directory", "Permission denied", ...) on every platform.
int ErrnoFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

bool FailWithSystemError() {
  errno = ErrnoFor(GetLastError());
  return false;
}

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Opens a path for its attributes only (folders included), sharing it with
// every other user of the file.
HANDLE OpenForAttributes(const std::string& path, DWORD access) {
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// One positioned transfer, the handle's own position put back afterwards.
int64_t TransferAt(int fd, void* buffer, size_t count, uint64_t offset, bool writing) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  LARGE_INTEGER zero, here;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(h, zero, &here, FILE_CURRENT)) {
    errno = ErrnoFor(GetLastError());
    return -1;
  }
  DWORD piece = count > 0x40000000u ? 0x40000000u : DWORD(count);
  OVERLAPPED at;
  std::memset(&at, 0, sizeof at);
  at.Offset = DWORD(offset & 0xFFFFFFFFu);
  at.OffsetHigh = DWORD(offset >> 32);
  DWORD moved = 0;
  BOOL ok = writing ? WriteFile(h, buffer, piece, &moved, &at) : ReadFile(h, buffer, piece, &moved, &at);
  DWORD error = ok ? 0 : GetLastError();
  SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
  if (!ok) {
    if (!writing && error == ERROR_HANDLE_EOF) return 0;
    errno = ErrnoFor(error);
    return -1;
  }
  return int64_t(moved);
}

// Six letters or digits, different at every call and in every process.
std::string RandomSuffix() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned counter = 0;
  const unsigned long long seed = GetTickCount64() ^ (unsigned long long)GetCurrentProcessId() << 32;
  unsigned long long mix = seed + 0x9E3779B97F4A7C15ull * ++counter;
  mix ^= mix >> 29;
  mix *= 0xBF58476D1CE4E5B9ull;
  mix ^= mix >> 32;
  std::string suffix;
  for (int i = 0; i < 6; ++i, mix /= 62) suffix += kLetters[mix % 62];
  return suffix;
}

}  // namespace

std::string CurrentDirectory() {
  DWORD needed = GetCurrentDirectoryA(0, nullptr);
  if (needed == 0) return std::string();
  std::vector<char> buffer(needed + 1);
  DWORD got = GetCurrentDirectoryA(DWORD(buffer.size()), buffer.data());
  if (got == 0 || got >= buffer.size()) return std::string();
  return std::string(buffer.data(), got);
}

void WaitForKey() {
  std::fflush(stdout);
  DWORD mode;
  // Only a real console has keys to wait for; a pipe or file never blocks.
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return;
  _getch();
}

bool SameFile(const std::string& a, const std::string& b, bool orWouldBe) {
  const bool hasA = GetFileAttributesA(a.c_str()) != INVALID_FILE_ATTRIBUTES;
  const bool hasB = GetFileAttributesA(b.c_str()) != INVALID_FILE_ATTRIBUTES;
  if (!hasA || !hasB) {
    if (!orWouldBe || hasA || hasB) return false;
    return SameNewFile(a, b, "/\\:", [](const std::string& x, const std::string& y) {
      // File names ignore case, as the file system compares them.
      return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, x.data(), int(x.size()), y.data(),
                            int(y.size())) == CSTR_EQUAL;
    });
  }
  HANDLE ha = OpenForAttributes(a, 0);
  if (ha == INVALID_HANDLE_VALUE) return false;
  HANDLE hb = OpenForAttributes(b, 0);
  if (hb == INVALID_HANDLE_VALUE) {
    CloseHandle(ha);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION ia, ib;
  bool same = GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib) &&
              ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
              ia.nFileIndexLow == ib.nFileIndexLow;
  CloseHandle(ha);
  CloseHandle(hb);
  return same;
}

bool CopyLastWriteTime(const std::string& from, const std::string& to) {
  HANDLE source = OpenForAttributes(from, FILE_READ_ATTRIBUTES);
  if (source == INVALID_HANDLE_VALUE) return false;
  FILETIME written;
  bool ok = GetFileTime(source, nullptr, nullptr, &written);
  CloseHandle(source);
  if (!ok) return false;
  HANDLE target = OpenForAttributes(to, FILE_WRITE_ATTRIBUTES);
  if (target == INVALID_HANDLE_VALUE) return false;
  ok = SetFileTime(target, nullptr, nullptr, &written);
  CloseHandle(target);
  return ok;
}

void ShowErrorBox(const std::string& title, const std::string& text) {
  // The test setting: a headless test run has no desktop to show a box on.
  const char* route = std::getenv("VM_MESSAGE_BOX");
  if (route && std::strcmp(route, "stderr") == 0) {
    WriteBoxTextToStderr(text);
  } else {
    std::fflush(stdout);
    MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
  }
}

std::string TemporaryFolder() {
  char buffer[MAX_PATH + 2];
  DWORD got = GetTempPathA(DWORD(sizeof buffer), buffer);
  if (got == 0 || got >= sizeof buffer) return std::string(".");
  std::string folder(buffer, got);
  // No separator at the end, as on other platforms.
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

Status MakePrivateDirectory(const std::string& parent, const std::string& prefix, std::string& made) {
  made.clear();
  // The user's temporary folder is the user's own; a new folder inside it
  // takes its access rights.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = JoinFolder(parent, prefix + RandomSuffix());
    if (CreateDirectoryA(name.c_str(), nullptr)) {
      made = name;
      return Status();
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  errno = ErrnoFor(GetLastError());
  return Refuse(parent, std::string("cannot make a private folder: ") + std::strerror(errno));
}

Status CreateNewPrivateFile(const std::string& path) {
  // CREATE_NEW fails on anything already there, links included.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ErrnoFor(GetLastError());
    return Refuse(path, std::string("cannot create: ") + std::strerror(errno));
  }
  CloseHandle(h);
  return Status();
}

namespace {

bool g_handlerInstalled = false;

// The console's control handler runs on a thread of its own.
BOOL WINAPI RemoveOnControl(DWORD event) {
  if (g_interruptFile[0]) DeleteFileA(g_interruptFile);
  if (g_interruptFolder[0]) RemoveDirectoryA(g_interruptFolder);
  // Not handled: the system's own handling ends the process.
  return FALSE;
}

}  // namespace

void RemoveOnInterrupt(const std::string& file, const std::string& folder) {
  if (!RememberForInterrupt(file, folder)) return;
  // Ctrl-C, Ctrl-Break, a closed console window.
  if (!g_handlerInstalled) g_handlerInstalled = SetConsoleCtrlHandler(&RemoveOnControl, TRUE) != FALSE;
}

namespace {

unsigned __stdcall RunWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

}  // namespace

// Windows has no cheap copy of a running process; the libraries this guards
// against are not in the Windows build.
bool ProcessesIsolate() { return false; }

Status RunIsolated(const std::string& who, const std::string& what,
                 const std::function<Status(std::vector<uint8_t>&)>& work, std::vector<uint8_t>& result, bool silent) {
  (void)who;
  (void)what;
  (void)silent;
  result.clear();
  return work(result);
}

Status RunWithStack(const std::string& who, uint64_t stackBytes, const std::function<void()>& work) {
  // The C runtime's own thread start, so that the work may use all of it; the
  // size is the stack's reservation, committed as it is used.
  const uintptr_t thread = _beginthreadex(nullptr, unsigned(stackBytes), &RunWork,
                                          const_cast<std::function<void()>*>(&work),
                                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) {
    return Refuse(who, "cannot start a thread with a stack of " + std::to_string(stackBytes >> 20) +
                           " MB: " + std::strerror(errno));
  }
  WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE);
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return Status();
}

void SendToDebugger(const char* text) {
  if (text && IsDebuggerPresent()) OutputDebugStringA(text);
}

bool PlaySystemSound(const std::string& wavePath) {
  return PlaySoundA(wavePath.c_str(), nullptr, SND_FILENAME | SND_ASYNC) != FALSE;
}

PathKind KindOfPath(const std::string& path, int64_t* size) {
  struct _stat64 st;
  if (_stat64(path.c_str(), &st) != 0) return PathKind::kMissing;
  if (st.st_mode & _S_IFDIR) return PathKind::kDirectory;
  if (!(st.st_mode & _S_IFREG)) return PathKind::kOther;
  if (size) *size = int64_t(st.st_size);
  return PathKind::kRegular;
}

int DescriptorOf(std::FILE* file) { return _fileno(file); }

int OpenDescriptor(const std::string& path, bool forUpdate) {
  return _open(path.c_str(), (forUpdate ? _O_RDWR : _O_RDONLY) | _O_BINARY | _O_NOINHERIT);
}

void CloseDescriptor(int fd) {
  if (fd >= 0) _close(fd);
}

int64_t ReadAtOffset(int fd, void* buffer, size_t count, uint64_t offset) {
  return TransferAt(fd, buffer, count, offset, false);
}

int64_t WriteAtOffset(int fd, const void* buffer, size_t count, uint64_t offset) {
  return TransferAt(fd, const_cast<void*>(buffer), count, offset, true);
}

bool SetDescriptorLength(int fd, uint64_t length) {
  errno_t error = _chsize_s(fd, int64_t(length));
  if (error) errno = error;
  return error == 0;
}

int64_t RegularFileSize(int fd) {
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0 || !(st.st_mode & _S_IFREG)) return -1;
  return int64_t(st.st_size);
}

bool FlushToDisk(int fd) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  return FlushFileBuffers(h) ? true : FailWithSystemError();
}

std::FILE* CreateFileBeside(const std::string& path, std::string& created, unsigned permissions) {
  // The only permission a file has here is whether its owner may write it.
  const int mode = (permissions & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = path + ".part" + RandomSuffix();
    int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_NOINHERIT, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* file = _fdopen(fd, "w+b");
    if (!file) {
      int err = errno;
      _close(fd);
      std::remove(name.c_str());
      errno = err;
      return nullptr;
    }
    created = name;
    return file;
  }
  errno = EEXIST;
  return nullptr;
}

void UsePlatformLineEnds(std::FILE* file) {
  std::fflush(file);
  _setmode(_fileno(file), _O_TEXT);
}

bool ReplaceFileWith(const std::string& from, const std::string& to) {
  // Unlike rename() here, this replaces an existing destination.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  return FailWithSystemError();
}

// The Windows heap gives no say over its page size; nothing to prepare.
void PrepareHeapFor(uint64_t bytes) { (void)bytes; }
