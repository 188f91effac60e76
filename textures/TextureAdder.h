// Packing textures into the page file: the TextureAdder opens a PID and its
// SWP, places images (and their mip levels) into texture pages through two
// packers, and on Finish saves the PID with a marker entry from which a later
// run rebuilds the packers' state.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/FileIO.h"
#include "textures/TextureDirectory.h"
#include "textures/TexturePages.h"
#include "core/Status.h"

// The bookkeeping entry the adder leaves last in a PID it saves: not an image.
constexpr uint32_t kMarkerKey = 12345;
constexpr uint32_t kMarkerWidth = 123;
constexpr uint32_t kMarkerStride = 123;
[[nodiscard]] bool IsMarkerEntry(const PidEntry& entry);

constexpr int kPageCells = 32;  // a page is 32 x 32 cells of 8 x 8 texels

// A 256 x 256 texel area of the SWP with its grid of used cells.
struct TexturePage {
  uint32_t base = 0;  // SWP offset of the top-left texel
  uint32_t stride = kSwpStride;
  std::array<uint8_t, kPageCells * kPageCells> cells{};  // [cy * 32 + cx]: 0 free, 1 used
  // Cells only ever become used, so for each block size (cw, ch) the
  // candidates already found taken stay taken: the search resumes after them.
  std::array<uint16_t, kPageCells * kPageCells> firstCandidate{};
  uint32_t freeCells = kPageCells * kPageCells;

  // First-fit placement of width x height texels; fills `offset` on success.
  bool Allocate(uint32_t width, uint32_t height, uint32_t& offset);
  // Marks the cells that an entry's rectangle covers (nothing when the entry
  // does not reach into the page).
  void MarkCovered(const PidEntry& entry);
  [[nodiscard]] bool CellUsed(int cx, int cy) const { return cells[size_t(cy * kPageCells + cx)] != 0; }
};

// Hands out space page by page, creating page pairs (one 128 KB block each)
// from `start` upward; a bounded packer stops at its pair limit.
class TexturePacker {
 public:
  TexturePacker(uint32_t start, bool bounded, uint32_t end);

  uint32_t start() const { return start_; }
  uint32_t next() const { return next_; }
  [[nodiscard]] bool bounded() const { return bounded_; }
  uint32_t pairLimit() const { return pairLimit_; }
  std::vector<TexturePage>& pages() { return pages_; }
  const std::vector<TexturePage>& pages() const { return pages_; }

  // Adds a page pair; the index of its left page, or -1 when there is no room.
  long AddPair();
  // Places an image. While `chainMode` is on, the pair `chainPair` (a left
  // page index, -1 when not yet known) is avoided, and the first pair used
  // becomes it. False when no page takes the image and no pair can be added.
  bool Allocate(uint32_t width, uint32_t height, bool chainMode, long& chainPair,
                uint32_t& offset, uint32_t& stride);

 private:
  uint32_t start_;
  uint32_t next_;
  bool bounded_;
  uint32_t pairLimit_;
  std::vector<TexturePage> pages_;
};

// What adding a texture came to. Running out of texture space is not a
// failure of a file but of the space: programs show its text (SpaceFullText,
// the error box of the texture tools) and end with exit code 3.
// A failure (kFailed) carries its refusal in `reason`.
struct [[nodiscard]] TextureResult {
  enum Kind { kDone, kFailed, kFirstPackerFull, kSecondPackerFull };
  Kind kind = kDone;
  Status reason;

  TextureResult(Kind k = kDone) : kind(k) {}
  // A full space (kFirstPackerFull or kSecondPackerFull) of the page file
  // `swpPath`.
  static TextureResult Full(Kind which, const std::string& swpPath) {
    TextureResult result(which);
    result.reason = Status::Failure(StatusKind::kSpaceFull, swpPath, "texture space full");
    return result;
  }
  static TextureResult From(Status s) {
    TextureResult result(s ? kDone : kFailed);
    result.reason = std::move(s);
    return result;
  }
  explicit operator bool() const { return kind == kDone; }
  // Ok when done, else the refusal (a failure without one when none was
  // given, as for a full space).
  Status status() const { return kind == kDone ? Status() : reason.ok() ? Status::Failed() : reason; }
  [[nodiscard]] bool spaceFull() const { return kind == kFirstPackerFull || kind == kSecondPackerFull; }
  // "Ran out of texture space (firstPacker).\n..." for a full space, else "".
  const char* SpaceFullText() const;
};

// A new PID and SWP written but not yet in place, for a caller that puts them
// in place together with files of its own (CommitAll).
struct StagedTextureFiles {
  SafeOutputFile pid;
  SafeOutputFile swp;
};

// Adds textures to a PID and its SWP, all or nothing: new texels are kept in
// memory (only the 128 KB blocks they touch) until Finish writes the new PID,
// SWP and SPZ beside the old ones and renames them into place together. A
// failure, or running out of space, leaves all three files as they were.
// The adder says nothing: its callers print their own progress.
class TextureAdder {
 public:
  // Loads the PID and opens the SWP (which must be a regular file that can be
  // updated), then rebuilds the packers. The PID is untrusted (ReadPid's
  // checks). Refused (nothing written, adder closed) on a bad PID, an SWP
  // that cannot be opened, or a marker that does not fit the primary space.
  Status Open(const std::string& pidPath, const std::string& swpPath);
  // Starts a new pair instead: `directory` stands for the PID and `swpSize`
  // zero bytes for the SWP; nothing is read, and Finish writes both paths.
  Status OpenNew(const std::string& pidPath, const std::string& swpPath, const TextureDirectory& directory,
               uint64_t swpSize);

  // Places an image (row 0 first, width bytes per row) and, with makeMips,
  // its halved levels while both sides are at least 16 and even. Replaces
  // every entry of the key. After anything but kDone the adder can only be
  // abandoned: Finish refuses to save a half-added texture.
  TextureResult AddTexture(uint32_t width, uint32_t height, uint32_t colourCount, const uint8_t* pixels,
                           const uint8_t* colours, uint32_t key, bool transparent, bool makeMips,
                           bool occludes);
  TextureResult AddImage(const TextureImage& image, uint32_t key, bool makeMips, bool occludes);

  // Assigns palette tags, appends the marker and writes the PID, the SWP
  // (padded to whole blocks) and, when spzPath is not empty, the SPZ with the
  // SWP's length as its size word; the three replace the old files only when
  // all are complete. The adder is closed afterwards whatever the result.
  // With `staged` the PID and SWP are written into it and not put in place
  // (no SPZ path may be given then): the caller commits them.
  Status Finish(const std::string& spzPath, StagedTextureFiles* staged = nullptr);

  // Closes without saving: the PID, SWP and SPZ on disk keep their content.
  void Abandon() { Reset(); }

  [[nodiscard]] bool IsOpen() const { return open_; }
  TextureDirectory& directory() { return directory_; }
  const TextureDirectory& directory() const { return directory_; }
  const TexturePacker* firstPacker() const { return first_.get(); }
  const TexturePacker* secondPacker() const { return second_.get(); }
  uint32_t primaryStart() const { return primaryStart_; }

 private:
  void Reset();
  Status SetUp();
  Status WriteTexels(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t offset, uint32_t stride);
  Status Stage(uint64_t offset, const uint8_t* data, size_t n);
  Status LoadBaseBlock(uint64_t index, std::vector<uint8_t>& block) const;
  Status WriteSwp(SafeOutputFile& out) const;
  TextureResult Place(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t palette,
                      uint32_t key, uint32_t mipTag, bool transparent, bool makeMips, bool occludes);

  TextureDirectory directory_;
  SwpFile base_;        // the SWP as it was; not open for a new pair
  uint64_t baseSize_ = 0;
  // New content of the SWP's 128 KB blocks that additions touched.
  std::map<uint64_t, std::vector<uint8_t>> staged_;
  uint64_t stagedEnd_ = 0;  // one past the last byte staged
  bool open_ = false;
  bool spoiled_ = false;  // an addition failed part-way
  std::string pidPath_;
  std::string swpPath_;
  std::unique_ptr<TexturePacker> first_;
  std::unique_ptr<TexturePacker> second_;
  uint32_t primaryStart_ = 0;
  bool chainMode_ = false;
  long chainPair_ = -1;
};
