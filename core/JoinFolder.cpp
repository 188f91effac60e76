/*
 * Joins two path parts, adding a slash only where the folder needs one.
 */
#include "core/Platform.h"

std::string JoinFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '/' || last == '\\') return folder + name;
  return folder + "/" + name;
}
