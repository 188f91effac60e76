// The result of every library operation that can fail.
//
// A Status is ok, or a failure of some kind with the file it concerns and the
// problem found, in the words the programs show: "<file>: <problem>" (or the
// problem alone when no file is named). The library never prints a failure nor
// ends the process; the caller decides what to show.
//
//   Status ReadThing(const std::string& path, Thing& out) {
//     ...
//     if (size < 8) return Refuse(path, "file is too short");
//     if (Status s = ReadPart(path, out); !s) return s;
//     return Status();
//   }
#pragma once
#include <cstdint>
#include <string>
#include <utility>

enum class StatusKind : uint8_t {
  kOk,
  kRefused,      // the input or the request is not acceptable
  kUnsupported,  // the input is of a kind or version this library does not take
  kDamaged,      // the input is cut short or its parts do not fit together
  kSystem,       // the operating system refused (open, read, write, rename)
  kSpaceFull,    // a fixed space (texture pages, say) has no room left
};

class [[nodiscard]] Status {
 public:
  // Ok.
  Status() = default;

  // A failure; an empty file and problem make a failure with no reason to show.
  static Status Failure(StatusKind kind, std::string file, std::string problem) {
    Status s;
    s.kind_ = kind == StatusKind::kOk ? StatusKind::kRefused : kind;
    s.file_ = std::move(file);
    s.problem_ = std::move(problem);
    return s;
  }
  // A failure whose reason was already shown, or has none.
  static Status Failed() { return Failure(StatusKind::kRefused, "", ""); }

  [[nodiscard]] bool ok() const { return kind_ == StatusKind::kOk; }
  explicit operator bool() const { return ok(); }
  StatusKind kind() const { return kind_; }
  const std::string& file() const { return file_; }
  const std::string& problem() const { return problem_; }
  // "<file>: <problem>", or the problem alone when the file is empty; "" when
  // ok or when the failure has no reason.
  std::string message() const { return file_.empty() ? problem_ : file_ + ": " + problem_; }

  // Drops the result on purpose (a best-effort step whose failure changes
  // nothing).
  void ignore() const {}

 private:
  StatusKind kind_ = StatusKind::kOk;
  std::string file_;
  std::string problem_;
};

// A refusal of `file` for `problem`, so a reader can write
// `return Refuse(path, "...");`.
inline Status Refuse(const std::string& file, const std::string& problem) {
  return Status::Failure(StatusKind::kRefused, file, problem);
}

// The same for a failed call to the operating system.
inline Status SystemFailure(const std::string& file, const std::string& problem) {
  return Status::Failure(StatusKind::kSystem, file, problem);
}
