/*
 * Turns printf-style calls into finished strings and hands each one to the sink's Say. The
 * variadic forms differ only in the channel they pass to VPrintf, which does the formatting. The
 * recorder's readers join its stored pairs in the order they were said.
 */
#include "core/Messages.h"

#include <cstdio>

void MessageSink::VPrintf(MessageChannel channel, const char* format, va_list args) {
  if (!format) return;
  va_list measure;
  // The measuring pass uses up the list it is given, so it gets a copy and `args` stays fresh for
  // the second pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return;
  // One byte more than the text, for the terminator vsnprintf writes: "abc" takes 4 bytes and is
  // then trimmed to 3.
  std::string text(size_t(length) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  text.resize(size_t(length));
  Say(channel, text);
}

void MessageSink::Output(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(MessageChannel::kOutput, format, args);
  va_end(args);
}

void MessageSink::Trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(MessageChannel::kTrace, format, args);
  va_end(args);
}

void MessageSink::Printf(MessageChannel channel, const char* format, ...) {
  va_list args;
  va_start(args, format);
  VPrintf(channel, format, args);
  va_end(args);
}

MessageSink& SilentMessages() {
  static SilentSink silent;
  return silent;
}

std::string MessageRecorder::Text(MessageChannel channel) const {
  std::string joined;
  for (const auto& [on, text] : said_)
    if (on == channel) joined += text;
  return joined;
}

std::string MessageRecorder::All() const {
  std::string joined;
  for (const auto& entry : said_) joined += entry.second;
  return joined;
}
