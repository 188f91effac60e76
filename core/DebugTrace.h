// Diagnostics of the level library, kept apart from standard output: they go
// to standard error, each message cut at 4095 characters, and also to the
// debugger's output channel where the platform has one and a debugger is
// attached. No pause follows a message.
#pragma once

// printf-style; always returns 0. A null format does nothing.
int DebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
