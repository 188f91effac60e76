// The decoders that Debian's image libraries provide (libpng, libjpeg-turbo,
// stb_image for TGA), the colour reduction of libimagequant, and the PNG
// writer (libpng).
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <libimagequant.h>
#include <png.h>

#include "core/ByteCursor.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "images/ImageFile.h"

// stb_image's TGA decoder alone, compiled into this file.
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

static_assert(STBI_MAX_DIMENSIONS == kMaxImageSide, "stb_image's limit is the readers' limit");

// ---------------------------------------------------------------------------
// PNG

namespace {

struct PngReading {
  const uint8_t* data;
  size_t size;
  size_t at;
  char problem[200];
};

void PngRead(png_structp png, png_bytep out, size_t n) {
  PngReading* reading = static_cast<PngReading*>(png_get_io_ptr(png));
  if (n > reading->size - reading->at) png_error(png, "the file ends inside the image");
  std::memcpy(out, reading->data + reading->at, n);
  reading->at += n;
}

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  PngReading* reading = static_cast<PngReading*>(png_get_error_ptr(png));
  std::snprintf(reading->problem, sizeof reading->problem, "%s", message);
  png_longjmp(png, 1);
}

// libpng reports real damage as errors; its warnings concern chunks it skips.
void PngWarning(png_structp, png_const_charp) {}

// The part of the PNG reading that libpng may leave by a long jump: no object
// with a destructor is made here.
bool ReadPng(png_structp png, png_infop info, const std::string& path, size_t fileSize, bool sixteenBitGrey,
             DecodedImage& image, std::vector<png_bytep>& rows, std::vector<uint8_t>& wide, Status& refusal) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
  refusal = CheckImageSize(path, width, height, fileSize * kMaxPixelsPerFileByte);
  if (!refusal) return false;
  image.width = width;
  image.height = height;
  image.paletted = colourType == PNG_COLOR_TYPE_PALETTE;
  // 16-bit grey kept whole: the grey samples alone, big-endian as stored.
  const bool wideGrey = sixteenBitGrey && depth == 16 &&
                        (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA);
  if (wideGrey) {
    png_set_strip_alpha(png);
  } else if (image.paletted) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
    for (int i = 0; i < count; ++i)
      image.palette.insert(image.palette.end(), {colours[i].red, colours[i].green, colours[i].blue,
                                                 uint8_t(i < alphaCount ? alphas[i] : 255)});
    png_set_packing(png);
  } else {
    png_set_strip_16(png);
    png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t pixelBytes = wideGrey ? 2 : image.paletted ? 1 : 4;
  if (png_get_rowbytes(png, info) != size_t(width) * pixelBytes) png_error(png, "unexpected row size");
  std::vector<uint8_t>& samples = wideGrey ? wide : image.pixels;
  samples.resize(size_t(width) * height * pixelBytes);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = &samples[size_t(y) * width * pixelBytes];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

Status DecodePng(const std::string& path, const uint8_t* data, size_t size, DecodedImage& image,
               bool sixteenBitGrey) {
  image = DecodedImage();
  PngReading reading{data, size, 0, "damaged"};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Refuse(path, "libpng could not start");
  }
  png_set_read_fn(png, &reading, PngRead);
  std::vector<png_bytep> rows;
  std::vector<uint8_t> wide;
  Status refusal;
  const bool read = ReadPng(png, info, path, size, sixteenBitGrey, image, rows, wide, refusal);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!read) {
    image = DecodedImage();
    return !refusal ? refusal : Refuse(path, std::string("damaged PNG: ") + reading.problem);
  }
  if (!wide.empty()) {
    image.grey16.resize(wide.size() / 2);
    for (size_t i = 0; i < image.grey16.size(); ++i)
      image.grey16[i] = uint16_t(wide[2 * i] << 8 | wide[2 * i + 1]);
  }
  image.CoverIndices();
  return Status();
}

// ---------------------------------------------------------------------------
// PNG writing

namespace {

// Rows gathered per band (the BMP writer's band size).
constexpr uint64_t kPngBandBytes = 1u << 20;

struct PngWriting {
  SafeOutputFile* file;
  bool writeFailed;
  char problem[200];
  Status failure;  // the file's refusal of a write
};

void PngWriteData(png_structp png, png_bytep data, size_t n) {
  PngWriting* writing = static_cast<PngWriting*>(png_get_io_ptr(png));
  // The file has refused with the system's reason ("No space left on device").
  if (Status s = writing->file->write(data, n); !s) {
    writing->writeFailed = true;
    writing->failure = s;
    png_error(png, "write failed");
  }
}

void PngFlush(png_structp) {}

[[noreturn]] void PngWriteError(png_structp png, png_const_charp message) {
  PngWriting* writing = static_cast<PngWriting*>(png_get_error_ptr(png));
  std::snprintf(writing->problem, sizeof writing->problem, "%s", message);
  png_longjmp(png, 1);
}

// What a PNG holds: its sizes, its kind, the palette of a paletted one, and
// the rows, `band(top, count, rows)` filling `count` rows from picture row
// `top` (top row first), each rowBytes long.
struct PngLayout {
  uint32_t width = 0, height = 0;
  int depth = 8;
  int colourType = PNG_COLOR_TYPE_PALETTE;
  std::vector<png_color> palette;
  size_t rowBytes = 0;
  std::function<void(uint32_t top, uint32_t count, uint8_t* rows)> band;
};

// The part of the PNG writing that libpng may leave by a long jump: no object
// with a destructor is made here.
bool WritePngStream(png_structp png, png_infop info, const PngLayout& layout, uint8_t* buffer, uint32_t bandRows) {
  if (setjmp(png_jmpbuf(png))) return false;
  // The PID picture may be over a million rows tall, libpng's default limit.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_IHDR(png, info, layout.width, layout.height, layout.depth, layout.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!layout.palette.empty()) png_set_PLTE(png, info, layout.palette.data(), int(layout.palette.size()));
  png_write_info(png, info);
  for (uint32_t top = 0; top < layout.height; top += bandRows) {
    const uint32_t count = std::min(bandRows, layout.height - top);
    layout.band(top, count, buffer);
    for (uint32_t r = 0; r < count; ++r) png_write_row(png, buffer + size_t(r) * layout.rowBytes);
  }
  png_write_end(png, info);
  return true;
}

// Writes the PNG through a SafeOutputFile (`uncommitted`, left for the
// caller to commit, or one of its own, committed when complete).
Status WritePngFile(const std::string& path, const PngLayout& layout, SafeOutputFile* uncommitted) {
  if (layout.width == 0 || layout.height == 0)
    return Refuse(path, "a PNG cannot hold a picture of " + std::to_string(layout.width) + " x " +
                            std::to_string(layout.height) + " pixels");
  // A folder (or another non-file) in the way cannot be opened as the picture.
  if (FileExists(path) && FileSize(path) < 0) return Refuse(path, "cannot create: not a regular file");
  SafeOutputFile own;
  SafeOutputFile& file = uncommitted ? *uncommitted : own;
  if (Status s = file.open(path); !s) return s;
  PngWriting writing{&file, false, "failed"};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writing, PngWriteError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    file.abandon();
    return Refuse(path, "libpng could not start");
  }
  png_set_write_fn(png, &writing, PngWriteData, PngFlush);
  const uint32_t bandRows =
      uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(kPngBandBytes / layout.rowBytes, layout.height)));
  std::vector<uint8_t> buffer(size_t(bandRows) * layout.rowBytes);
  const bool written = WritePngStream(png, info, layout, buffer.data(), bandRows);
  png_destroy_write_struct(&png, &info);
  if (!written) {
    if (writing.writeFailed) return writing.failure;
    file.abandon();
    return Refuse(path, std::string("cannot write the PNG: ") + writing.problem);
  }
  return uncommitted ? Status() : file.commit();
}

// The checks of the BMP writer: sizes not negative, a palette count of 0 to
// 256 that the palette holds.
Status CheckPaletted(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& palette) {
  if (info.width < 0 || info.height < 0)
    return Refuse(path, "cannot write a picture of " + std::to_string(info.width) + " x " +
                            std::to_string(info.height) + " pixels");
  if (info.paletteCount < 0 || info.paletteCount > kBmpMaxPaletteCount)
    return Refuse(path, "palette count " + std::to_string(info.paletteCount) + " is outside 0 to 256");
  if (palette.size() < size_t(info.paletteCount) * kBmpPaletteEntrySize)
    return Refuse(path, "palette holds " + std::to_string(palette.size() / kBmpPaletteEntrySize) + " entries, " +
                            std::to_string(info.paletteCount) + " needed");
  return Status();
}

// A paletted layout of `entries` colours: the BMP palette's (blue, green,
// red, 0) first, black after them.
PngLayout PalettedLayout(const BmpInfo& info, const std::vector<uint8_t>& palette, uint32_t entries) {
  PngLayout layout;
  layout.width = uint32_t(info.width);
  layout.height = uint32_t(info.height);
  layout.rowBytes = layout.width;
  layout.palette.assign(entries, png_color{0, 0, 0});
  for (uint32_t i = 0; i < entries && i < uint32_t(info.paletteCount); ++i)
    layout.palette[i] = png_color{palette[i * 4 + 2], palette[i * 4 + 1], palette[i * 4]};
  return layout;
}

}  // namespace

Status WritePng8(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& pixels,
               const std::vector<uint8_t>& palette) {
  if (Status s = CheckPaletted(path, info, palette); !s) return s;
  const size_t width = size_t(info.width), height = size_t(info.height);
  if (pixels.size() < width * height)
    return Refuse(path, "pixel buffer holds " + std::to_string(pixels.size()) + " bytes, " +
                            std::to_string(width * height) + " needed");
  uint32_t highest = 0;
  for (size_t i = 0; i < width * height; ++i) highest = std::max<uint32_t>(highest, pixels[i]);
  PngLayout layout = PalettedLayout(info, palette, std::max<uint32_t>(uint32_t(info.paletteCount), highest + 1));
  // Row 0 of the pixels is the bottom row of the picture.
  layout.band = [&](uint32_t top, uint32_t count, uint8_t* rows) {
    for (uint32_t r = 0; r < count; ++r)
      std::copy_n(pixels.data() + (height - 1 - (top + r)) * width, width, rows + size_t(r) * width);
  };
  return WritePngFile(path, layout, nullptr);
}

Status WritePng8Bands(const std::string& path, const BmpInfo& info, const std::vector<uint8_t>& palette,
                    const BmpBandFill& fill, SafeOutputFile* uncommitted) {
  if (Status s = CheckPaletted(path, info, palette); !s) return s;
  PngLayout layout = PalettedLayout(info, palette, uint32_t(kBmpMaxPaletteCount));
  const size_t width = size_t(info.width);
  const uint32_t height = uint32_t(info.height);
  std::vector<uint8_t> band;
  // The fill takes rows bottom first: picture rows [top, top + count) are its
  // rows [height - top - count, height - top), in the opposite order.
  layout.band = [&](uint32_t top, uint32_t count, uint8_t* rows) {
    band.assign(size_t(count) * width, 0);
    fill(height - top - count, count, band.data());
    for (uint32_t r = 0; r < count; ++r)
      std::copy_n(band.data() + size_t(count - 1 - r) * width, width, rows + size_t(r) * width);
  };
  return WritePngFile(path, layout, uncommitted);
}

Status WriteGreyPng16Bands(const std::string& path, uint32_t width, uint32_t height, const Grey16BandFill& fill,
                         SafeOutputFile* uncommitted) {
  PngLayout layout;
  layout.width = width;
  layout.height = height;
  layout.depth = 16;
  layout.colourType = PNG_COLOR_TYPE_GRAY;
  layout.rowBytes = size_t(width) * 2;
  std::vector<uint16_t> band;
  layout.band = [&](uint32_t top, uint32_t count, uint8_t* rows) {
    band.assign(size_t(count) * width, 0);
    fill(height - top - count, count, band.data());
    for (uint32_t r = 0; r < count; ++r) {
      const uint16_t* from = band.data() + size_t(count - 1 - r) * width;
      uint8_t* to = rows + size_t(r) * width * 2;
      for (uint32_t x = 0; x < width; ++x) {  // samples are big-endian in a PNG
        to[2 * x] = uint8_t(from[x] >> 8);
        to[2 * x + 1] = uint8_t(from[x]);
      }
    }
  };
  return WritePngFile(path, layout, uncommitted);
}

// ---------------------------------------------------------------------------
// JPEG

namespace {

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char problem[JMSG_LENGTH_MAX];
  bool warned;
};

[[noreturn]] void JpegError(j_common_ptr jpeg) {
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
  jpeg->err->format_message(jpeg, errors->problem);
  std::longjmp(errors->jump, 1);
}

// Warnings (data that ends early, corrupt entropy data) are damage: the
// first is kept as the reason.
void JpegMessage(j_common_ptr jpeg, int level) {
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(jpeg->err);
  if (level >= 0 || errors->warned) return;
  jpeg->err->format_message(jpeg, errors->problem);
  errors->warned = true;
}

// Every 8 x 8 block of a JPEG takes at least a bit of the file (its first
// coefficient's code), so a file holds at most 512 pixels per byte.
constexpr uint64_t kMaxJpegPixelsPerFileByte = 512;

// The part of the JPEG reading that libjpeg may leave by a long jump: no
// object with a destructor is made here.
bool ReadJpeg(jpeg_decompress_struct& jpeg, JpegErrors& errors, const std::string& path, const uint8_t* data,
              size_t size, DecodedImage& image, Status& refusal) {
  if (setjmp(errors.jump)) return false;
  jpeg_mem_src(&jpeg, data, static_cast<unsigned long>(size));
  jpeg_read_header(&jpeg, TRUE);
  if (jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK) {
    refusal = Refuse(path, "CMYK JPEG pictures are not supported");
    return false;
  }
  refusal = CheckImageSize(path, jpeg.image_width, jpeg.image_height, size * kMaxJpegPixelsPerFileByte);
  if (!refusal) return false;
  jpeg.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&jpeg);
  const size_t width = jpeg.output_width, height = jpeg.output_height;
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.pixels.resize(width * height * 4);
  while (jpeg.output_scanline < jpeg.output_height) {
    JSAMPROW row = &image.pixels[size_t(jpeg.output_scanline) * width * 4];
    jpeg_read_scanlines(&jpeg, &row, 1);
  }
  jpeg_finish_decompress(&jpeg);
  return true;
}

}  // namespace

Status DecodeJpeg(const std::string& path, const uint8_t* data, size_t size, DecodedImage& image) {
  image = DecodedImage();
  jpeg_decompress_struct jpeg;
  JpegErrors errors;
  std::memset(&errors, 0, sizeof errors);
  jpeg.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegError;
  errors.manager.emit_message = JpegMessage;
  jpeg_create_decompress(&jpeg);
  Status refusal;
  const bool read = ReadJpeg(jpeg, errors, path, data, size, image, refusal);
  jpeg_destroy_decompress(&jpeg);
  if (read && !errors.warned) return Status();
  image = DecodedImage();
  if (!refusal) return refusal;
  return Refuse(path, std::string("damaged JPEG: ") + errors.problem);
}

// ---------------------------------------------------------------------------
// TGA

namespace {

// stb_image reads past the end of a short file as zeros: the header and the
// pixel data (every run-length packet) are checked against the file first.
Status CheckTga(const std::string& path, const uint8_t* data, size_t size, uint32_t& width, uint32_t& height,
              bool& rightToLeft) {
  ByteCursor in(data, size);
  uint8_t idLength = 0, mapType = 0, type = 0, mapBits = 0, bits = 0, descriptor = 0;
  uint16_t mapFirst = 0, mapLength = 0, x0 = 0, y0 = 0, w = 0, h = 0;
  if (!(in.u8(idLength) && in.u8(mapType) && in.u8(type) && in.u16(mapFirst) && in.u16(mapLength) &&
        in.u8(mapBits) && in.u16(x0) && in.u16(y0) && in.u16(w) && in.u16(h) && in.u8(bits) && in.u8(descriptor)))
    return Refuse(path, "TGA header is incomplete");
  const uint8_t kind = type & 7;
  const bool mapped = kind == 1;
  if (mapped != (mapType == 1)) return Refuse(path, "TGA colour map does not match its image type");
  if (mapped ? bits != 8 : kind == 3 ? bits != 8 : (bits != 15 && bits != 16 && bits != 24 && bits != 32))
    return Refuse(path, "unsupported TGA: " + std::to_string(bits) + " bits per pixel for image type " +
                            std::to_string(type));
  if (mapped && (mapFirst != 0 || mapLength == 0 || (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32)))
    return Refuse(path, "unsupported TGA colour map");
  const bool rle = type & 8;
  if (Status s = CheckImageSize(path, w, h, rle ? size * kMaxPixelsPerFileByte : UINT64_MAX); !s) return s;
  const uint64_t mapBytes = mapped ? uint64_t(mapLength) * ((mapBits + 7) / 8) : 0;
  if (!in.skip(idLength) || !in.skip(mapBytes)) return Refuse(path, "TGA colour map runs past the end of the file");
  const uint64_t pixelBytes = (bits + 7) / 8, pixels = uint64_t(w) * h;
  if (!rle) {
    if (!in.has(pixels * pixelBytes))
      return Refuse(path, "TGA pixel data of " + std::to_string(w) + " x " + std::to_string(h) +
                              " runs past the end of the file");
  } else {
    for (uint64_t done = 0; done < pixels;) {
      uint8_t packet = 0;
      if (!in.u8(packet) || !in.skip(packet & 0x80 ? pixelBytes : pixelBytes * ((packet & 0x7F) + 1)))
        return Refuse(path, "TGA run-length data ends after " + std::to_string(done) + " of " +
                                std::to_string(pixels) + " pixels");
      done += (packet & 0x7F) + 1;
    }
  }
  width = w;
  height = h;
  rightToLeft = descriptor & 0x10;
  return Status();
}

}  // namespace

Status DecodeTga(const std::string& path, const uint8_t* data, size_t size, DecodedImage& image) {
  image = DecodedImage();
  uint32_t width = 0, height = 0;
  bool rightToLeft = false;
  if (Status s = CheckTga(path, data, size, width, height, rightToLeft); !s) return s;
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
  if (!pixels) return Refuse(path, std::string("damaged TGA: ") + stbi_failure_reason());
  if (uint32_t(w) != width || uint32_t(h) != height) {
    stbi_image_free(pixels);
    return Refuse(path, "damaged TGA: decoded sizes differ from the header");
  }
  image.width = width;
  image.height = height;
  image.pixels.assign(pixels, pixels + size_t(width) * height * 4);
  stbi_image_free(pixels);
  // stb_image follows the header's row order but not its column order.
  if (rightToLeft) {
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width / 2; ++x)
        std::swap_ranges(&image.pixels[(size_t(y) * width + x) * 4], &image.pixels[(size_t(y) * width + x) * 4 + 4],
                         &image.pixels[(size_t(y) * width + width - 1 - x) * 4]);
  }
  return Status();
}

// ---------------------------------------------------------------------------
// Colour reduction

Status QuantiseRgba(const std::string& path, const DecodedImage& rgba, uint32_t colours, bool dither,
                  DecodedImage& out) {
  out = DecodedImage();
  liq_attr* attributes = liq_attr_create();
  if (!attributes) return Refuse(path, "libimagequant could not start");
  liq_image* source = nullptr;
  liq_result* result = nullptr;
  bool done = liq_set_max_colors(attributes, int(colours)) == LIQ_OK;
  if (done) source = liq_image_create_rgba(attributes, rgba.pixels.data(), int(rgba.width), int(rgba.height), 0);
  done = done && source && liq_image_quantize(source, attributes, &result) == LIQ_OK;
  if (done) {
    liq_set_dithering_level(result, dither ? 1.0f : 0.0f);
    out.width = rgba.width;
    out.height = rgba.height;
    out.paletted = true;
    out.pixels.resize(size_t(rgba.width) * rgba.height);
    done = liq_write_remapped_image(result, source, out.pixels.data(), out.pixels.size()) == LIQ_OK;
  }
  if (done) {
    const liq_palette* palette = liq_get_palette(result);
    for (unsigned i = 0; i < palette->count; ++i) {
      const liq_color& c = palette->entries[i];
      out.palette.insert(out.palette.end(), {c.r, c.g, c.b, c.a});
    }
    out.CoverIndices();
  }
  if (result) liq_result_destroy(result);
  if (source) liq_image_destroy(source);
  liq_attr_destroy(attributes);
  if (!done) {
    out = DecodedImage();
    return Refuse(path, "libimagequant could not reduce the picture's colours");
  }
  return Status();
}
