// What the platform implementations share: the start folder, the paths kept
// for removal on interrupt, the error box's text on standard error.
#include "core/PlatformShared.h"

#include <cstdio>
#include <cstring>

#include "core/Platform.h"

std::string StartDirectory;

char g_interruptFile[4096];
char g_interruptFolder[4096];

namespace {

bool CopyPath(char (&to)[4096], const std::string& from) {
  if (from.size() >= sizeof to) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

}  // namespace

bool RememberForInterrupt(const std::string& file, const std::string& folder) {
  ForgetOnInterrupt();
  if (!CopyPath(g_interruptFile, file) || !CopyPath(g_interruptFolder, folder)) {
    ForgetOnInterrupt();
    return false;
  }
  return true;
}

void ForgetOnInterrupt() {
  g_interruptFile[0] = '\0';
  g_interruptFolder[0] = '\0';
}

void WriteBoxTextToStderr(const std::string& text) {
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}
