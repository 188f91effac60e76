// The programs' trace channel: StandardMessages() on kTrace.
#include <string>

#include <gtest/gtest.h>

#include "core/Platform.h"

namespace {

// What one message on the trace channel leaves on standard error and
// standard output.
struct Traced {
  std::string err, out;
};

template <typename Call>
Traced Capture(Call call) {
  Traced t;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  call();
  t.out = testing::internal::GetCapturedStdout();
  t.err = testing::internal::GetCapturedStderr();
  return t;
}

}  // namespace

TEST(TraceChannel, FormatsLikePrintfOnStandardErrorOnly) {
  Traced t = Capture([] { StandardMessages().Trace("Loading %s: %d values, %.2f\n", "a.grf", 12, 0.5); });
  EXPECT_EQ(t.err, "Loading a.grf: 12 values, 0.50\n");
  EXPECT_EQ(t.out, "") << "nothing reaches standard output";
}

TEST(TraceChannel, LongMessagesAreCutAt4095Characters) {
  struct Case {
    size_t length;
    size_t delivered;
  };
  for (const Case& c : {Case{5000, 4095}, Case{4096, 4095}, Case{4095, 4095}, Case{4094, 4094}, Case{0, 0}}) {
    SCOPED_TRACE(c.length);
    std::string message;
    for (size_t i = 0; i < c.length; ++i) message.push_back(char('a' + i % 26));
    Traced t = Capture([&] { StandardMessages().Trace("%s", message.c_str()); });
    EXPECT_EQ(t.err, message.substr(0, c.delivered));
  }
  // Nothing is carried over: a short message after a long one is whole and alone.
  Traced t = Capture([] { StandardMessages().Trace("short %d", 1); });
  EXPECT_EQ(t.err, "short 1");
}

TEST(TraceChannel, NullFormatDoesNothing) {
  const char* none = nullptr;
  Traced t = Capture([&] { StandardMessages().Printf(MessageChannel::kTrace, none); });
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.out, "");
}

TEST(TraceChannel, TextPassedAsAnArgumentKeepsItsPercentSigns) {
  const std::string name = "100%s%n%d.bmp";
  Traced t = Capture([&] { StandardMessages().Trace("%s", name.c_str()); });
  EXPECT_EQ(t.err, name);
}
