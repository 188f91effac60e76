// File identity through symbolic links (a POSIX set-up).
#include <unistd.h>

#include "TestSupport.h"
#include "core/Platform.h"

class SameFileLinks : public testsupport::FileTest {};

TEST_F(SameFileLinks, ASymbolicLinkNamesItsTarget) {
  testsupport::WriteText(file("a.bin"), "a");
  ASSERT_EQ(::symlink(file("a.bin").c_str(), file("soft.bin").c_str()), 0);
  EXPECT_TRUE(SameFile(file("a.bin"), file("soft.bin")));
}
