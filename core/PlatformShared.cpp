// What the platform implementations share: the start folder, the paths kept
// for removal on interrupt, the error box's text on standard error.
#include "core/PlatformShared.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Platform.h"

std::string StartDirectory;

char g_interruptFile[4096];
char g_interruptFolder[4096];

namespace {

bool CopyPath(char (&to)[4096], const std::string& from) {
  // Equal length is refused too, because the terminator needs the last byte: 4095 characters is
  // the longest path that fits. `to` is unchanged on refusal.
  if (from.size() >= sizeof to) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

}  // namespace

bool RememberForInterrupt(const std::string& file, const std::string& folder) {
  // Clearing first drops the earlier pair even if the new one does not fit. The second clearing
  // covers a file that was copied before its folder proved too long, so a half-filled pair never
  // remains.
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

namespace {

class StandardSink final : public MessageSink {
 public:
  void Say(MessageChannel channel, const std::string& text) override {
    if (channel == MessageChannel::kOutput) {
      std::fputs(text.c_str(), stdout);
      return;
    }
    // The same cut text goes to standard error and to the debugger. Unlike output, it is flushed
    // at once, so it is not lost in a buffer if the process then dies.
    const std::string cut = text.substr(0, std::min<size_t>(text.size(), 4095));
    std::fputs(cut.c_str(), stderr);
    std::fflush(stderr);
    SendToDebugger(cut.c_str());
  }
};

}  // namespace

MessageSink& StandardMessages() {
  static StandardSink standard;
  return standard;
}

void WriteBoxTextToStderr(const std::string& text) {
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

void SplitLastName(const std::string& path, const char* separators, std::string& folder, std::string& name) {
  const size_t cut = path.find_last_of(separators);
  if (cut == std::string::npos) {
    folder = ".";
    name = path;
    return;
  }
  name = path.substr(cut + 1);
  // After a drive's colon the folder gets a "." so that it means the drive's current folder, not
  // its root.
  if (path[cut] == ':') folder = path.substr(0, cut + 1) + ".";
  // A root keeps its separator: "/c" is in "/", "C:\c" in "C:\".
  else folder = path.substr(0, cut == 0 || path[cut - 1] == ':' ? cut + 1 : cut);
}

bool SameNewFile(const std::string& a, const std::string& b, const char* separators,
                 bool (*sameName)(const std::string&, const std::string&)) {
  std::string folderA, nameA, folderB, nameB;
  SplitLastName(a, separators, folderA, nameA);
  SplitLastName(b, separators, folderB, nameB);
  // A path such as "out/" has no last name and so never matches. "d.pid" and "sub/../d.pid" share
  // the name, which leaves "." and "sub/.." to be compared as existing folders.
  if (nameA.empty() || nameB.empty() || !sameName(nameA, nameB)) return false;
  return SameFile(folderA, folderB);
}
