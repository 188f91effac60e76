/*
 * Checks that messages are formatted in the manner of printf and reach the right channel: the
 * recorder keeps them as text, a redirect passes them on to one channel, and the standard sink
 * writes to stdout and stderr.
 */
#include "core/Messages.h"

#include <string>

#include <gtest/gtest.h>

#include "core/Platform.h"

TEST(Messages, TheRecorderKeepsEachChannelInOrder) {
  MessageRecorder said;
  said.Output("Loading: '%s'\n", "a.grf");
  said.Trace("NOTE: %d of %d\n", 1, 2);
  said.Printf(MessageChannel::kOutput, "%s", "Saved.\n");
  EXPECT_EQ(said.Text(MessageChannel::kOutput), "Loading: 'a.grf'\nSaved.\n");
  EXPECT_EQ(said.Text(MessageChannel::kTrace), "NOTE: 1 of 2\n");
  EXPECT_EQ(said.All(), "Loading: 'a.grf'\nNOTE: 1 of 2\nSaved.\n");
}

TEST(Messages, LongMessagesAreFormattedWhole) {
  // Longer than the 4095 characters at which the standard sink cuts a trace message; the recorder
  // has to keep it whole.
  const std::string long_text(10000, 'x');
  MessageRecorder said;
  said.Output("<%s>", long_text.c_str());
  EXPECT_EQ(said.All(), "<" + long_text + ">");
}

TEST(Messages, ARedirectSendsEveryChannelToOne) {
  MessageRecorder said;
  ChannelRedirect toOutput(said, MessageChannel::kOutput);
  toOutput.Trace("WARNING: %s\n", "w");
  toOutput.Output("x\n");
  EXPECT_EQ(said.Text(MessageChannel::kOutput), "WARNING: w\nx\n");
  EXPECT_EQ(said.Text(MessageChannel::kTrace), "");
}

TEST(Messages, TheSilentSinkAndTheStandardSinkKeepTheirStreams) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Captured together with the standard sink's messages, so any text from the silent one would
  // spoil the exact comparisons below.
  SilentMessages().Output("nothing\n");
  SilentMessages().Trace("nothing\n");
  StandardMessages().Output("out %d\n", 1);
  StandardMessages().Trace("%s", std::string(5000, 'e').c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "out 1\n");
  EXPECT_EQ(err, std::string(4095, 'e')) << "a trace message is cut at 4095 characters";
}
