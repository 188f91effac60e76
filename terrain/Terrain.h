// Terrain: square height grids, heightmap pictures, and the operations on WTD
// files (a heightmap made into one, one made back into a heightmap, its
// coefficient tree as text). The wavelet transform, the bit stream and the
// WTD format behind them are terrain's own (terrain/internal/).
//
// Every file read is untrusted: sizes and counts are checked against what the
// file holds before anything is allocated. Every file written replaces the
// one at its path only when complete. What an operation says goes to the
// MessageSink its caller passes; it never prints nor ends the process.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "core/Status.h"

class MessageSink;
class SafeOutputFile;

// ---------------------------------------------------------------- height grid

// A square grid of N x N floats, N a power of two. Sample (x, y) is element
// y * N + x; row 0 is the first row stored in a BMP file (its bottom row).
class HeightGrid {
 public:
  HeightGrid() = default;
  // A grid of side `size`, every sample `value`.
  HeightGrid(uint32_t size, float value);

  uint32_t size() const { return size_; }
  const std::vector<float>& samples() const { return samples_; }
  // The N samples of row y (y < N).
  float* row(uint32_t y) { return samples_.data() + size_t(y) * size_; }
  const float* row(uint32_t y) const { return samples_.data() + size_t(y) * size_; }

  // x and y are clamped into 0 ... N - 1 (an empty grid reads 0).
  float get(int64_t x, int64_t y) const {
    if (size_ == 0) return 0.0f;
    const int64_t last = int64_t(size_) - 1;
    x = x < 0 ? 0 : (x > last ? last : x);
    y = y < 0 ? 0 : (y > last ? last : y);
    return samples_[size_t(y) * size_ + size_t(x)];
  }
  // Stores float(v); ignored unless both lie in 0 ... N - 1.
  void set(int64_t x, int64_t y, double v) {
    if (inside(x, y)) samples_[size_t(y) * size_ + size_t(x)] = float(v);
  }
  // set(x, y, (double)get(x, y) + delta) when both lie in range.
  void add(int64_t x, int64_t y, double delta) {
    if (!inside(x, y)) return;
    float& sample = samples_[size_t(y) * size_ + size_t(x)];
    sample = float(double(sample) + delta);
  }

 private:
  [[nodiscard]] bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < size_ && y < size_; }
  uint32_t size_ = 0;
  std::vector<float> samples_;
};

// Replaces `grid` by the heightmap of an 8-bit BMP: sample (x, y) is the pixel
// value (the palette index) at column x of stored row y, times `scale`.
// Returns "" or the message for a file that cannot be used; `why`, when
// given, receives the reader's refusal of a file it could not read. Says what
// ReadBmp8 says of a file it refuses (output channel). `grid` is replaced only
// when the file is used.
std::string LoadHeightmapBmp(HeightGrid& grid, const std::string& path, double scale, MessageSink& say,
                             Status* why = nullptr);

// Replaces `grid` by the heightmap of a picture of any kind the image readers
// take (images/ImageFile.h), chosen by its content: sample (x, y) is the grey
// level of the pixel at column x of row y counted from the bottom, times
// `scale`. An uncompressed 8-bit BMP goes through LoadHeightmapBmp (its
// messages, its indices): when its palette is the grey ramp (entry i is grey
// i), or cannot be read, the index is the height as before; otherwise the
// grey level of the entry's colour. Any other picture gives the grey level of
// each pixel's colour (GreyLevel: PIL's luma; alpha is not looked at), but a
// 16-bit grey PNG gives its samples themselves (0 ... 65535), and
// `unitsPerGrey` is then 257 (1 otherwise): 257 units make one grey level.
// Returns "" or the message; for a picture that cannot be read, `why` (when
// given) receives the refusal naming the file and the problem. Says only what
// LoadHeightmapBmp says.
std::string LoadHeightmapPicture(HeightGrid& grid, const std::string& path, double scale, uint32_t& unitsPerGrey,
                                 MessageSink& say, Status* why = nullptr);

// Writes a square heightmap of side `size`, whose rows `rowOf(y, out)` gives
// in order, as a grey 8-bit BMP whose pixel (x, y) is
// height * multiplier / divisor (in double, in that order) truncated towards
// zero and clamped to 0 ... 255. Memory: a few rows. Says what WriteBmp8Bands
// says (core/Bitmap.h).
using HeightRowSource = std::function<void(uint32_t y, float* out)>;
// With `uncommitted`, the picture is written there and left for the caller to
// commit with the files that belong with it (CommitAll).
Status WriteHeightmapBmp(uint32_t size, const HeightRowSource& rowOf, const std::string& path,
                         double multiplier, double divisor, MessageSink& say,
                         SafeOutputFile* uncommitted = nullptr);
// The same as a 16-bit grey PNG (images/ImageFile.h): pixel (x, y) is
// height * multiplier / divisor truncated and clamped to 0 ... 65535. The
// rows are asked for from the top of the picture down (y from size - 1 to 0).
// Says nothing.
Status WriteHeightmapPng16(uint32_t size, const HeightRowSource& rowOf, const std::string& path,
                                       double multiplier, double divisor = 1.0,
                                       SafeOutputFile* uncommitted = nullptr);
// The same for a whole grid; a divisor of 1 gives the plain scaled picture.
Status WriteHeightmapBmp(const HeightGrid& grid, const std::string& path, double multiplier, double divisor,
                         MessageSink& say);

// ---------------------------------------------------------- operations

// Heightmap picture to WTD (LoadHeightmapPicture): grey levels in
// half-grey-level coefficients, pruned at 2, heights scaled by `heightScale`
// on reconstruction (heightQuant 2 / heightScale). A 16-bit grey PNG is
// transformed in its own units, 257 to a grey level (half-unit
// coefficients, heightQuant 2 x 257 / heightScale): world heights are
// v / 257 x heightScale. Returns "" or the message (with the refusal beside
// it in `why`, as LoadHeightmapPicture gives it); on failure nothing is
// written and an existing file stays. Says only what LoadHeightmapPicture
// says.
std::string CreateWtdFromBmp(const std::string& wtdPath, float originX, float originY, float extent,
                             double heightScale, const std::string& bmpPath, MessageSink& say,
                             Status* why = nullptr);

// Levels an export uses: `levels` when 0 or more; when negative, the smaller
// of its magnitude and the file's levels.
int ExportLevels(int levels, uint32_t size);

// WTD to heightmap BMP (highest point grey 255) plus, beside it, the text
// "originX originY extent heightOfOneGrey" (at HeightmapTextPath). A picture
// path ending in ".png" (any case, NamesPng) gets a 16-bit grey PNG instead
// (highest point 65535, WriteHeightmapPng16) beside the same text: one grey
// level is still the height of 257 units, highest / 255. Both are
// written or neither. False (nothing written) when the file cannot be read,
// is no WTD file or is cut, when the picture would be too large, when the
// picture path names a folder (it ends in a separator) or when either file
// cannot be written. Says only what WriteHeightmapBmp says.
Status ExportWtdAsBmp(const std::string& wtdPath, const std::string& bmpPath, int levels, MessageSink& say);

// The text file ExportWtdAsBmp writes beside a BMP: the path with a final
// ".bmp" (in any case) replaced by ".txt", or the whole path and ".txt" when
// it has no such ending ("map.BMP": "map.txt"; "map": "map.txt"; "map.png":
// "map.png.txt"). It is always in the picture's folder and never the picture.
std::string HeightmapTextPath(const std::string& bmpPath);

// The terrain as a grid of world heights (levels as for ExportWtdAsBmp), or
// nullptr when the file cannot be read (origin and extent then untouched).
// A file without the format tag is read with its parameters as 0 and says
// "NOTE: <path> has no WTD format tag; its parameters read as 0\n" on the
// trace channel.
std::unique_ptr<HeightGrid> LoadWtdHeightmap(const std::string& wtdPath, int levels, float origin[2],
                                             float& extent, MessageSink& say);

// The coefficient tree as text, one line per decoded node. False (nothing
// written) for a file that cannot be read, is no WTD file (CheckWtdStart), is
// cut or nests too deep. Says nothing.
Status DumpWtd(const std::string& wtdPath, const std::string& textPath);
