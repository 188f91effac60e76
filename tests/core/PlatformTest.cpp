// File identity: the check behind "no command writes over one of its inputs".
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "core/Platform.h"

using testsupport::FileTest;
using testsupport::WriteText;

class SameFileTest : public FileTest {};

TEST_F(SameFileTest, OneFileWhateverThePathSpelling) {
  WriteText(file("a.bin"), "a");
  ASSERT_EQ(::mkdir(file("sub").c_str(), 0700), 0);
  ASSERT_EQ(::link(file("a.bin").c_str(), file("hard.bin").c_str()), 0);
  ASSERT_EQ(::symlink(file("a.bin").c_str(), file("soft.bin").c_str()), 0);
  const std::string a = file("a.bin");
  for (const std::string& other : {a, dir.path() + "/./a.bin", dir.path() + "/sub/../a.bin", file("hard.bin"),
                                   file("soft.bin")})
    EXPECT_TRUE(SameFile(a, other)) << other;
}

TEST_F(SameFileTest, DifferentOrMissingFilesAreNotTheSame) {
  WriteText(file("a.bin"), "same");
  WriteText(file("b.bin"), "same");
  EXPECT_FALSE(SameFile(file("a.bin"), file("b.bin")));
  EXPECT_FALSE(SameFile(file("a.bin"), file("missing.bin")));
  EXPECT_FALSE(SameFile(file("missing.bin"), file("missing.bin")));
}
