// Stdio calls that have another name on each platform, inline because they are
// called once per character (core/CMakeLists.txt puts this platform's folder
// on the include path).
#pragma once
#include <cstdio>

// getc without taking the stream's lock (the program has one thread).
inline int GetCharUnlocked(std::FILE* stream) { return getc_unlocked(stream); }
