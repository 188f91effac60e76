// The conventions every vmtool verb shares.
#include "TestSupport.h"

using testsupport::RunVmtool;

TEST(VmtoolCli, HelpAndVersionExitZero) {
  for (auto args : std::vector<std::vector<std::string>>{{"--help"}, {"--version"}}) {
    auto r = RunVmtool(args);
    EXPECT_EQ(r.exitCode, 0) << args[0];
    EXPECT_FALSE(r.out.empty()) << args[0];
  }
}

// No arguments at all count as a usage error too. The hint goes to the error stream, and standard
// output must stay empty so that a caller reading it is not handed the hint as data.
TEST(VmtoolCli, UsageErrorsExitTwoWithAHint) {
  for (auto args : std::vector<std::vector<std::string>>{{}, {"nonsense"}, {"bank", "nonsense"}}) {
    auto r = RunVmtool(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}
