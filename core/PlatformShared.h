// Pieces the platform implementations (core/posix/, core/win32/) have in
// common. Not part of the public interface: only the platform files use it.
#pragma once
#include <string>

// The file and the folder RemoveOnInterrupt() removes, as fixed buffers: the
// signal handler (POSIX) or the console's control handler (Windows) reads
// them without allocating. "" when nothing is to be removed.
extern char g_interruptFile[4096];
extern char g_interruptFolder[4096];

// Remembers `file` and `folder` for removal on interrupt. False, with nothing
// remembered, when either path is too long for its buffer.
[[nodiscard]] bool RememberForInterrupt(const std::string& file, const std::string& folder);

// The error box's text on standard error, ended by a line end (standard output
// flushed first, so that the text follows what the program printed).
void WriteBoxTextToStderr(const std::string& text);

// The folder and the last name of a path, split at its last separator (any
// character of `separators`): "a/b/c" gives "a/b" and "c", "c" gives "." and
// "c", "/c" gives "/" and "c" (a root keeps its separator). A path ending in
// a separator has the name "". A name after a drive's colon ("C:c") gets the
// folder "C:.".
void SplitLastName(const std::string& path, const char* separators, std::string& folder, std::string& name);

// SameFile's rule for two paths that do not name anything yet: one name
// (`sameName` compares them as the system does) in one existing folder.
[[nodiscard]] bool SameNewFile(const std::string& a, const std::string& b, const char* separators,
                 bool (*sameName)(const std::string&, const std::string&));
