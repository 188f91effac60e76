// LZSS over a 4096-byte ring window, the compression of the platform's LZ
// files ("SZDD") and of SPZ texture pages. Each flag byte governs the next
// eight items, least significant bit first: 1 is a literal byte, 0 a two-byte
// reference b0 b1 that copies (b1 & 0x0F) + 3 bytes (3 to 18) from window
// index b0 | (b1 & 0xF0) << 4, one byte at a time (a copy may overlap the
// bytes it produces). Every output byte is also stored in the window at the
// next index. The two users differ only in the window's first content and
// the index of the first byte written (LzssForm).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct LzssForm {
  uint8_t windowFill;    // every window byte before the first output
  uint32_t windowStart;  // window index of the first output byte
};
constexpr LzssForm kSzddLzss{' ', 4096 - 16};
constexpr LzssForm kSpzLzss{0, 4096 - 18};

// The most output `size` bytes of LZSS data can give: a group of 17 bytes (a
// flag byte and eight references) gives 144.
uint64_t LzssMostOutput(size_t size);

// Expands a stream piece by piece into buffers of the caller's; every read of
// the input is checked against its end. The window lives in the decoder, so
// a stream may be expanded into any number of buffers in turn.
class LzssDecoder {
 public:
  LzssDecoder(LzssForm form, const uint8_t* data, size_t size);

  // Writes up to `capacity` bytes at `out`; returns how many. Less than
  // `capacity` only when the data has ended (finished()). A call with no
  // room tells whether the data has ended where the last call stopped.
  size_t expand(uint8_t* out, size_t capacity);

  // The data ended: no item is left to expand.
  [[nodiscard]] bool finished() const { return finished_; }
  // The data ended inside a reference (one byte of its two).
  [[nodiscard]] bool cutReference() const { return cut_; }
  // Bytes written so far, over every call.
  uint64_t produced() const { return produced_; }
  // Bytes written when the last flag byte was sought (the one that found the
  // end of the data included).
  uint64_t lastGroupStart() const { return groupStart_; }

 private:
  static constexpr uint32_t kWindowSize = 4096;
  static constexpr uint32_t kMask = kWindowSize - 1;

  uint8_t window_[kWindowSize];
  uint32_t at_;               // window index of the next output byte
  const uint8_t* in_;
  const uint8_t* end_;
  uint32_t flags_ = 1;        // the group's remaining flag bits above a 1 marker; 1: none left
  uint32_t copyFrom_ = 0;     // a reference cut short by a full buffer
  uint32_t copyLeft_ = 0;
  uint64_t produced_ = 0;
  uint64_t groupStart_ = 0;
  bool finished_ = false;
  bool cut_ = false;
};

// How an expansion into a vector ended.
struct LzssExpansion {
  bool cutReference = false;  // the data ended inside a reference
  uint64_t lastGroupStart = 0;  // see LzssDecoder::lastGroupStart
};

// Expands a whole stream into `out` (resized to what it gave), never more
// than `limit` bytes. The first buffer holds `expected` bytes (or what the
// data can give, when less); it grows only for output beyond that. `out`'s
// memory is reused when large enough.
LzssExpansion ExpandLzssStream(LzssForm form, const uint8_t* data, size_t size, uint64_t expected, uint64_t limit,
                               std::vector<uint8_t>& out);
