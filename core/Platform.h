// The platform services the program needs, behind one small interface.
//
// Each platform has its own implementation, chosen when the program is built
// (core/posix/, core/win32/); nothing outside those folders talks to the
// operating system directly.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include "core/Messages.h"
#include "core/Status.h"

// The current working directory, as the operating system gives it (no
// separator appended); "" when it cannot be obtained.
std::string CurrentDirectory();

// Waits for a single key press on the console, unbuffered (no Enter needed).
// Returns at once when standard input is not a terminal or has ended, so that
// scripts never hang.
void WaitForKey();

// True when both paths name one existing file (the same file on the same
// volume, whatever the spelling of the paths). False when either is missing,
// unless `orWouldBe`: two paths neither of which names anything yet are then
// one file when they give one name in one existing folder, however the folder
// is spelt ("d.pid", "./d.pid", "sub/../d.pid"); names are compared as the
// system compares them (exactly on POSIX, ignoring case on Windows). That is
// the check for outputs of one command that do not exist yet.
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b, bool orWouldBe = false);

// Gives `to` the last-write time of `from`; false when either is missing.
[[nodiscard]] bool CopyLastWriteTime(const std::string& from, const std::string& to);

// The folder for temporary files: $TMPDIR when set and not empty, else /tmp.
std::string TemporaryFolder();

// Creates a new directory only the current user can enter (mode 0700) inside
// `parent`, named `prefix` followed by random characters, and returns its path;
// refused when none can be made.
Status MakePrivateDirectory(const std::string& parent, const std::string& prefix, std::string& made);

// Creates `path` as a new, empty file readable and writable by the current
// user only (mode 0600). Refused when anything already exists at that path,
// a symbolic link included, which is never followed.
Status CreateNewPrivateFile(const std::string& path);

// When the process is ended by SIGINT, SIGTERM or SIGHUP (Ctrl-C, kill, a
// closed terminal), first removes `file` and then the folder `folder` (either
// may be ""), then ends as the signal would have. One pair at a time: a new
// call replaces the pair, ForgetOnInterrupt() drops it. Signals whose handling
// the program changed itself are left alone.
void RemoveOnInterrupt(const std::string& file, const std::string& folder);
void ForgetOnInterrupt();

// The error box of the program: shows `text` with `title` in the platform's
// modal box and returns when the user closes it. Where there is no box to show
// (or the test setting VM_MESSAGE_BOX=stderr is in the environment on a
// platform that has one), the text goes to standard error with a line end.
// Ending the process is the program's business, not the box's.
void ShowErrorBox(const std::string& title, const std::string& text);

// Runs `work` on a new thread whose stack holds `stackBytes` (reserved, not
// used up front) and returns when it has ended: for a library whose reader
// recurses as deep as its input nests. The caller waits, so `work` may use
// everything the caller holds. Refused, with the system's reason under `who`
// and `work` not run, when no such thread can be made.
Status RunWithStack(const std::string& who, uint64_t stackBytes, const std::function<void()>& work);

// Runs `work` in a process of its own, for a library that may end the
// process on some inputs (a crash inside it, an abort): that end becomes a
// refusal, and the caller goes on. `work` gets an empty `result` to fill and
// returns ok or a refusal; what it fills, or its refusal, is handed back to
// the caller as its own. Nothing else `work` does
// to memory reaches the caller; what it prints goes where the caller's output
// goes, in order (the caller's buffers are flushed first). Refused under `who`,
// naming `what` and how it ended ("... crashed on this file: Segmentation
// fault"), when the process ends without handing a result back; refused with
// the system's reason when no process can be made.
// Where the platform cannot copy a running process cheaply (Windows), `work`
// runs in the caller's process (see ProcessesIsolate). With `silent`, what
// `work` prints in its own process is dropped.
Status RunIsolated(const std::string& who, const std::string& what,
                   const std::function<Status(std::vector<uint8_t>&)>& work, std::vector<uint8_t>& result,
                   bool silent = false);
// True where RunIsolated runs its work in a process of its own.
[[nodiscard]] bool ProcessesIsolate();

// The programs' message sink (core/Messages.h): kOutput goes to standard
// output, buffered like printf; kTrace to standard error, flushed, each message
// cut at 4095 characters, and to the debugger's output channel (below).
MessageSink& StandardMessages();

// Hands a finished trace message to the debugger's output channel when the
// platform has one and a debugger is attached; otherwise does nothing.
void SendToDebugger(const char* text);

// Starts playing a wave file through the system's own sound player and
// returns at once (the sound goes on by itself). False where the platform has
// no such player (POSIX systems: previews there need a sound library) or the
// player refused the file.
[[nodiscard]] bool PlaySystemSound(const std::string& wavePath);

// The working directory when the program started, filled by the entry point.
// Library operations form output paths by appending a file name to it.
extern std::string StartDirectory;

// `name` inside `folder`: joined with a separator unless the folder already
// ends in one; `name` alone when the folder is empty.
std::string JoinFolder(const std::string& folder, const std::string& name);

// ---- Paths

enum class PathKind { kMissing, kRegular, kDirectory, kOther };

// What a path names; `size` (when given) gets a regular file's size.
PathKind KindOfPath(const std::string& path, int64_t* size = nullptr);

// ---- Open files, at the level of the C runtime's descriptors. Failures set
// errno, so that std::strerror(errno) gives the system's reason.

// The descriptor under a stdio stream (its buffer is not flushed).
int DescriptorOf(std::FILE* file);

// Opens an existing file in binary mode, read-only or for update; -1 on
// failure.
int OpenDescriptor(const std::string& path, bool forUpdate);
void CloseDescriptor(int fd);

// Positioned transfers that leave the descriptor's own position alone: the
// number of bytes moved (0 at the end of the file when reading), -1 on
// failure.
int64_t ReadAtOffset(int fd, void* buffer, size_t count, uint64_t offset);
int64_t WriteAtOffset(int fd, const void* buffer, size_t count, uint64_t offset);

// Sets the length of an open file; a longer file gets zero bytes at its end.
[[nodiscard]] bool SetDescriptorLength(int fd, uint64_t length);

// The size of an open regular file; -1 for anything else.
int64_t RegularFileSize(int fd);

// Pushes what the system still holds for the file out to the disk.
[[nodiscard]] bool FlushToDisk(int fd);

// ---- Replacing files whole

// Creates a new empty file named `path` + ".part" + a unique suffix, open
// "w+b", with `permissions` less the umask (0666: those an ordinary new file
// would get; 0600: its owner's alone). Null on failure; `created` gets the
// name.
std::FILE* CreateFileBeside(const std::string& path, std::string& created, unsigned permissions = 0666);

// Makes an open stream write every "\n" as the platform's line end (CR LF on
// Windows; nothing changes where a line ends in LF alone).
void UsePlatformLineEnds(std::FILE* file);

// Renames `from` to `to`, replacing `to` when it exists.
[[nodiscard]] bool ReplaceFileWith(const std::string& from, const std::string& to);

// Readies the memory allocator for an operation that will hold about `bytes`
// in many small blocks at once (a large level in memory). Where the platform
// allows it, the heap grows in one step and on large pages: touching fresh
// memory page by page costs more than the work done on it. Does nothing
// where that is not supported, for small amounts, or when the process runs
// under a limit on its address space or data segment (the heap then grows
// as it always does).
void PrepareHeapFor(uint64_t bytes);
