// Reading pictures of every kind the tools take (PNG, JPEG, TGA and BMP) by
// their content, and reducing them to the 256 colours of a texture.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Image.h"

enum class ImageKind { kUnknown, kBmp, kPng, kJpeg, kTga };

// The kind of picture the bytes hold, by their signature (TGA, which has
// none, by a header that makes sense).
ImageKind ImageKindOf(const uint8_t* data, size_t size);

// Decodes a picture held in memory; `path` names it in refusals. A damaged or
// unsupported picture is refused (see Refusal.h) and leaves `image` empty.
[[nodiscard]] bool DecodeImage(const std::string& path, const uint8_t* data, size_t size, DecodedImage& image);
[[nodiscard]] bool ReadImageFile(const std::string& path, DecodedImage& image);

// The decoders of the kinds that need a library (ImageLibraries.cpp; a build
// without the libraries refuses these kinds, NoLibraries.cpp).
[[nodiscard]] bool DecodePng(const std::string& path, const uint8_t* data, size_t size, DecodedImage& image);
[[nodiscard]] bool DecodeJpeg(const std::string& path, const uint8_t* data, size_t size, DecodedImage& image);
[[nodiscard]] bool DecodeTga(const std::string& path, const uint8_t* data, size_t size, DecodedImage& image);

// Reduces `rgba` (width * height pixels of 4 bytes) to at most `colours`
// colours with libimagequant, dithered or not: `out` becomes a paletted image.
[[nodiscard]] bool QuantiseRgba(const std::string& path, const DecodedImage& rgba, uint32_t colours, bool dither,
                                DecodedImage& out);

// A picture as a texture wants it: paletted, at most 256 colours. A picture
// of 256 colours or fewer keeps them exactly (a paletted one its palette and
// indices); one with more is quantised. Pixels whose alpha is below half
// become colour 0, which is then transparent (`transparent` is set), and no
// other pixel uses colour 0.
[[nodiscard]] bool ReduceToPalette(const std::string& path, const DecodedImage& image, bool dither,
                                   DecodedImage& out, bool& transparent);
