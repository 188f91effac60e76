/*
 * Forwards printf-style arguments to StandardMessages() on the trace channel, ignoring a null
 * format.
 */
#include "core/DebugTrace.h"

#include <cstdarg>

#include "core/Platform.h"

int DebugTrace(const char* format, ...) {
  if (!format) return 0;
  va_list args;
  va_start(args, format);
  StandardMessages().VPrintf(MessageChannel::kTrace, format, args);
  va_end(args);
  return 0;
}
