// The platform services the program needs, behind one small interface.
#pragma once
#include <cstdio>
#include <string>

// The current working directory, as the operating system gives it (no
// separator appended); "" when it cannot be obtained.
std::string CurrentDirectory();

// Waits for a single key press on the console, unbuffered (no Enter needed).
// Returns at once when standard input is not a terminal or has ended, so that
// scripts never hang.
void WaitForKey();

// True when both paths name one existing file (the same file on the same
// volume, whatever the spelling of the paths). False when either is missing.
bool SameFile(const std::string& a, const std::string& b);

// A read-only stdio stream over `text`, held in memory (no file is made);
// seekable. `text` must stay unchanged until the stream is closed. nullptr
// when the stream cannot be made.
std::FILE* OpenTextInMemory(const std::string& text);

// Gives `to` the last-write time of `from`; false when either is missing.
bool CopyLastWriteTime(const std::string& from, const std::string& to);

// The folder for temporary files: $TMPDIR when set and not empty, else /tmp.
std::string TemporaryFolder();

// Creates a new directory only the current user can enter (mode 0700) inside
// `parent`, named `prefix` followed by random characters, and returns its path;
// "" (with the reason recorded, see Refusal.h) when none can be made.
std::string MakePrivateDirectory(const std::string& parent, const std::string& prefix);

// Creates `path` as a new, empty file readable and writable by the current
// user only (mode 0600). Refused when anything already exists at that path,
// a symbolic link included, which is never followed. False with the reason
// recorded.
bool CreateNewPrivateFile(const std::string& path);

// When the process is ended by SIGINT, SIGTERM or SIGHUP (Ctrl-C, kill, a
// closed terminal), first removes `file` and then the folder `folder` (either
// may be ""), then ends as the signal would have. One pair at a time: a new
// call replaces the pair, ForgetOnInterrupt() drops it. Signals whose handling
// the program changed itself are left alone.
void RemoveOnInterrupt(const std::string& file, const std::string& folder);
void ForgetOnInterrupt();

// The error box of the program: shows `text` on standard error (with a line
// end). Ending the process is the program's business, not the box's.
void ShowErrorBox(const std::string& title, const std::string& text);

// The working directory when the program started, filled by the entry point.
// Library operations form output paths by appending a file name to it.
extern std::string StartDirectory;

// `name` inside `folder`: joined with a separator unless the folder already
// ends in one; `name` alone when the folder is empty.
std::string JoinFolder(const std::string& folder, const std::string& name);
