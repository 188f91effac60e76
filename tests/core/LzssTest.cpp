// The LZSS decoder shared by the SZDD and SPZ expansions.
#include "core/Lzss.h"

#include <gtest/gtest.h>

#include "CoreTestHelpers.h"

namespace {

std::vector<uint8_t> Whole(LzssForm form, const std::vector<uint8_t>& stream, LzssExpansion* end = nullptr) {
  std::vector<uint8_t> out;
  LzssExpansion e = ExpandLzssStream(form, stream.data(), stream.size(), 0, UINT64_MAX, out);
  if (end) *end = e;
  return out;
}

}  // namespace

// Any bytes are a stream; expanding it into buffers of any size, one after
// another, gives what one expansion gives, and ends the same way.
TEST(Lzss, PiecesOfAnySizeGiveTheWholeExpansion) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    for (size_t size : {0u, 1u, 2u, 16u, 17u, 18u, 5000u, 40000u}) {
      std::vector<uint8_t> stream = coretest::RandomBytes(size, seed);
      LzssExpansion wholeEnd;
      std::vector<uint8_t> whole = Whole(kSpzLzss, stream, &wholeEnd);
      EXPECT_LE(whole.size(), LzssMostOutput(size));
      for (size_t piece : {1u, 2u, 17u, 143u, 144u, 145u, 4096u}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(size) + " bytes, pieces of " +
                     std::to_string(piece));
        LzssDecoder decoder(kSpzLzss, stream.data(), stream.size());
        std::vector<uint8_t> joined;
        std::vector<uint8_t> buffer(piece);
        while (!decoder.finished()) {
          size_t got = decoder.expand(buffer.data(), buffer.size());
          joined.insert(joined.end(), buffer.begin(), buffer.begin() + long(got));
          if (got < piece) {
            EXPECT_TRUE(decoder.finished());
          }
        }
        EXPECT_EQ(joined, whole);
        EXPECT_EQ(decoder.produced(), whole.size());
        EXPECT_EQ(decoder.cutReference(), wholeEnd.cutReference);
        EXPECT_EQ(decoder.lastGroupStart(), wholeEnd.lastGroupStart);
      }
    }
  }
}

// The two forms differ in the window's first content and where writing starts.
TEST(Lzss, FormsDifferInWindowFillAndStart) {
  // One literal, then 3 bytes from the index it went to (a run, as the copy
  // reads what it writes), then 3 bytes from index 0, never written.
  auto stream = [](uint32_t start) {
    return std::vector<uint8_t>{0x01, 'q', uint8_t(start & 0xFF), uint8_t(((start >> 4) & 0xF0) | 0), 0x00, 0x00};
  };
  EXPECT_EQ(Whole(kSzddLzss, stream(kSzddLzss.windowStart)), (std::vector<uint8_t>{'q', 'q', 'q', 'q', ' ', ' ', ' '}));
  EXPECT_EQ(Whole(kSpzLzss, stream(kSpzLzss.windowStart)), (std::vector<uint8_t>{'q', 'q', 'q', 'q', 0, 0, 0}));
}

TEST(Lzss, EndsOfTheData) {
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    size_t size;
    bool cut;
    uint64_t lastGroupStart;
  } cases[] = {
      {"empty", {}, 0, false, 0},
      {"whole group, then the end where a flag byte would be", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 8, false, 8},
      {"literal missing", {0xFF, 1, 2}, 2, false, 0},
      {"reference missing its second byte", {0x01, 'a', 0x00}, 1, true, 0},
      {"reference missing both bytes", {0x01, 'a'}, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LzssExpansion end;
    EXPECT_EQ(Whole(kSpzLzss, c.stream, &end).size(), c.size);
    EXPECT_EQ(end.cutReference, c.cut);
    EXPECT_EQ(end.lastGroupStart, c.lastGroupStart);
  }
}

// The output stops at the limit whatever the data could still give, and the
// first buffer is no larger than the data can fill whatever is expected.
TEST(Lzss, LimitAndExpectedSize) {
  std::vector<uint8_t> runs;  // groups of eight 18-byte references
  for (int g = 0; g < 100; ++g) {
    runs.push_back(0x00);
    for (int k = 0; k < 8; ++k) runs.insert(runs.end(), {0x00, 0x0F});
  }
  std::vector<uint8_t> out;
  ExpandLzssStream(kSpzLzss, runs.data(), runs.size(), 0, UINT64_MAX, out);
  EXPECT_EQ(out.size(), 14400u);
  EXPECT_EQ(LzssMostOutput(runs.size()), 14400u);
  ExpandLzssStream(kSpzLzss, runs.data(), runs.size(), 1000, 1000, out);
  EXPECT_EQ(out.size(), 1000u);
  ExpandLzssStream(kSpzLzss, runs.data(), runs.size(), uint64_t(1) << 40, UINT64_MAX, out);
  EXPECT_EQ(out.size(), 14400u);
  EXPECT_LE(out.capacity(), 14400u * 2);
}
