#include "core/DebugTrace.h"

#include <cstdarg>
#include <cstdio>

#include "core/Platform.h"

int DebugTrace(const char* format, ...) {
  if (!format) return 0;
  static char buffer[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  buffer[sizeof buffer - 1] = '\0';
  std::fputs(buffer, stderr);
  std::fflush(stderr);
  SendToDebugger(buffer);
  return 0;
}
