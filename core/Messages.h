// Where the library's lines go.
//
// The library never writes to the standard streams itself. An operation that
// has something to say (progress, a NOTE, a WARNING, an ERROR found in the
// data) takes a MessageSink from its caller and says it there, on one of two
// channels:
//   kOutput  what the programs show on standard output (progress, results);
//   kTrace   diagnostics kept apart from it (standard error, and the
//            debugger's output where the platform has one).
// The programs pass StandardMessages() (core/Platform.h), which keeps today's
// streams and order; tests pass a MessageRecorder; fuzz targets pass
// SilentMessages().
#pragma once
#include <cstdarg>
#include <string>
#include <utility>
#include <vector>

enum class MessageChannel : unsigned char { kOutput, kTrace };

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // `text` exactly as it is to appear, with its own line ends (a message may
  // be a part of a line or several lines).
  virtual void Say(MessageChannel channel, const std::string& text) = 0;

  // printf-style forms of Say.
  void Output(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Printf(MessageChannel channel, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void VPrintf(MessageChannel channel, const char* format, va_list args);
};

// Says nothing.
class SilentSink final : public MessageSink {
 public:
  void Say(MessageChannel, const std::string&) override {}
};
MessageSink& SilentMessages();

// Keeps everything said, in order, for a test to look at.
class MessageRecorder final : public MessageSink {
 public:
  void Say(MessageChannel channel, const std::string& text) override { said_.emplace_back(channel, text); }
  // Everything said on `channel`, joined.
  std::string Text(MessageChannel channel) const;
  // Everything said on either channel, joined in order.
  std::string All() const;
  const std::vector<std::pair<MessageChannel, std::string>>& said() const { return said_; }
  void Clear() { said_.clear(); }

 private:
  std::vector<std::pair<MessageChannel, std::string>> said_;
};

// Passes everything said, on whatever channel, to `target` on `channel`: for
// an operation whose caller wants all its lines in one place.
class ChannelRedirect final : public MessageSink {
 public:
  ChannelRedirect(MessageSink& target, MessageChannel channel) : target_(target), channel_(channel) {}
  void Say(MessageChannel, const std::string& text) override { target_.Say(channel_, text); }

 private:
  MessageSink& target_;
  MessageChannel channel_;
};
