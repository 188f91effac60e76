/*
 * Keeps only the latest reason, in a function-local static built on first use, so each refusal
 * overwrites the last.
 */
#include "core/Refusal.h"

namespace {
std::string& Slot() {
  static std::string reason;
  return reason;
}
}  // namespace

bool Refuse(const std::string& file, const std::string& problem) {
  Slot() = file.empty() ? problem : file + ": " + problem;
  return false;
}

const std::string& LastRefusal() { return Slot(); }

void ClearRefusal() { Slot().clear(); }
