// Reading pictures of every kind the tools take (PNG, JPEG, TGA and BMP) by
// their content, reducing them to the 256 colours of a texture, and writing
// pictures as PNG or BMP by their name.
//
// Every picture read is untrusted: the decoders take the bytes held in memory
// and check every size against them (and against kMaxImageSide and
// kMaxPixelsPerFileByte, core/Image.h) before they allocate. A refusal names
// the picture and the problem in the returned Status and leaves the decoded
// image empty. Nothing here says anything except the BMP writers behind
// WritePicture8 and WritePicture8Bands (on the MessageSink they are given);
// every file written replaces the one at its path only when complete.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "core/Image.h"
#include "core/Status.h"

class MessageSink;
class SafeOutputFile;

enum class ImageKind { kUnknown, kBmp, kPng, kJpeg, kTga };

// The kind of picture the bytes hold, by their signature (TGA, which has
// none, by a header that makes sense).
ImageKind ImageKindOf(const uint8_t* data, size_t size);

// An uncompressed, bottom-up 8-bit BMP with the usual header, or a file too
// short to tell (or headed by a 12-byte header, which the 8-bit reader
// refuses): the files that go through the 8-bit reader (ReadBmp8) exactly as
// before. Every other picture goes through DecodeImage.
[[nodiscard]] bool IsPlainBmp8(const uint8_t* data, size_t size);

// Decodes a picture held in memory; `path` names it in refusals. A damaged or
// unsupported picture is refused (a Status naming the file) and leaves `image` empty.
// With `sixteenBitGrey`, a PNG of 16-bit grey samples (with or without alpha)
// comes back as its samples in `image.grey16` (pixels stays empty) instead of
// being brought to 8 bits; every other picture decodes as without it.
Status DecodeImage(const std::string& path, const uint8_t* data, size_t size, DecodedImage& image,
                               bool sixteenBitGrey = false);
Status ReadImageFile(const std::string& path, DecodedImage& image);

// The grey level of a colour: ITU-R 601-2 luma with PIL's rounding
// ((19595 R + 38470 G + 7471 B + 32768) >> 16, the weights 0.299, 0.587 and
// 0.114 in 16-bit fixed point, summing to 65536), so a grey (g, g, g) is g
// and every colour gets the grey PIL's convert('L') gives it.
inline uint8_t GreyLevel(uint8_t red, uint8_t green, uint8_t blue) {
  return uint8_t((uint32_t(red) * 19595 + uint32_t(green) * 38470 + uint32_t(blue) * 7471 + 0x8000) >> 16);
}

// The decoders of the kinds that need a library (ImageLibraries.cpp; a build
// without the libraries refuses these kinds, NoLibraries.cpp).
Status DecodePng(const std::string& path, const uint8_t* data, size_t size, DecodedImage& image,
                             bool sixteenBitGrey = false);
Status DecodeJpeg(const std::string& path, const uint8_t* data, size_t size, DecodedImage& image);
Status DecodeTga(const std::string& path, const uint8_t* data, size_t size, DecodedImage& image);

// Reduces `rgba` (width * height pixels of 4 bytes) to at most `colours`
// colours with libimagequant, dithered or not: `out` becomes a paletted image.
Status QuantiseRgba(const std::string& path, const DecodedImage& rgba, uint32_t colours, bool dither,
                                DecodedImage& out);

// A picture as a texture wants it: paletted, at most 256 colours. A picture
// of 256 colours or fewer keeps them exactly (a paletted one its palette and
// indices); one with more is quantised. Pixels whose alpha is below half
// become colour 0, which is then transparent (`transparent` is set), and no
// other pixel uses colour 0.
Status ReduceToPalette(const std::string& path, const DecodedImage& image, bool dither,
                                   DecodedImage& out, bool& transparent);

// ---------------------------------------------------------------------------
// Writing pictures: a PNG when the name says so, a BMP otherwise.

// True when `path` ends in ".png" in any case: the picture is then written as
// a PNG.
[[nodiscard]] bool NamesPng(const std::string& path);

// WriteBmp8 and WriteBmp8Bands (core/Bitmap.h) with the same arguments (rows
// bottom first, palette entries blue, green, red, 0), writing a PNG instead
// when the path NamesPng. The PNG is 8-bit paletted and holds the pixels the
// BMP holds: its palette has the BMP's entries (at least as many as the
// highest index used needs, black after the given ones; 256 for the bands,
// which cannot know their indices beforehand). A PNG cannot be empty: a
// picture of no rows or columns is refused as a PNG. A build without libpng
// refuses every PNG. A BMP says what WriteBmp8 says on `say`; a PNG says
// nothing (its failures are in the Status alone). Either way an existing
// file at `path` is replaced only by a complete picture.
Status WritePicture8(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& pixels,
                     const std::vector<uint8_t>& palette, MessageSink& say);
Status WritePicture8Bands(const std::string& path, const BmpInfo& info,
                          const std::vector<uint8_t>& palette, const BmpBandFill& fill, MessageSink& say,
                          SafeOutputFile* uncommitted = nullptr);

// The PNG writers behind them (ImageLibraries.cpp; NoLibraries.cpp refuses).
Status WritePng8(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& pixels,
                             const std::vector<uint8_t>& palette);
Status WritePng8Bands(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& palette,
                                  const BmpBandFill& fill, SafeOutputFile* uncommitted = nullptr);

// A 16-bit grey PNG of width x height samples, made band by band as it is
// written: `fill` is handed bands of rows as WriteBmp8Bands hands them (rows
// [first, first + count), row 0 the bottom row of the picture, `count` rows
// of `width` samples at `rows`, zeroed beforehand), the bands from the top of
// the picture down. Memory stays about a megabyte whatever the height. With
// `uncommitted`, the picture is written there and left for the caller to
// commit with the files that belong with it (CommitAll).
using Grey16BandFill = std::function<void(uint32_t first, uint32_t count, uint16_t* rows)>;
Status WriteGreyPng16Bands(const std::string& path, uint32_t width, uint32_t height,
                                       const Grey16BandFill& fill, SafeOutputFile* uncommitted = nullptr);
