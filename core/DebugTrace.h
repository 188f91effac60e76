// Diagnostics of the level library, kept apart from standard output: they go
// to standard error, each message cut at 4095 characters.
#pragma once

// printf-style; always returns 0. A null format does nothing.
int DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
