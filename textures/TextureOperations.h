// The top-level texture operations: repacking a level's textures into a fresh
// page file, adding bitmaps, checking a PID, and the diagnostic pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Image.h"
#include "textures/TextureAdder.h"
#include "textures/TexturePages.h"
#include "core/Status.h"

class MessageSink;

// The texture files of a level (an empty path means not given). The copy
// operations also take any record with pid, swp and spz texts, such as the
// verifier's LevelPaths.
struct TextureFiles {
  std::string pid;
  std::string swp;
  std::string spz;
};

// A texture a rebuild did not copy, and why.
struct LeftOutTexture {
  uint32_t key;
  uint32_t width;
  uint32_t height;
  std::string reason;
};

// Copies every full-size texture of the source PID/SWP into a new destination
// PID and 6 MB SWP, making mip levels afresh. Says, on the output channel,
// "Creating SWP \"<swp>\"...\n" and "Adding textures...\n" before it
// adds, "Saved PID \"<pid>\"\n" once the files are in place, and nothing
// else.
// Images whose sides are not powers of two are left out (listed in
// `leftOut` when given). Anything but kDone leaves the destination files as
// they were: a source that cannot be read, a destination that cannot be
// written, texture space running out. Source and destination may name the
// same files.
TextureResult RebuildTextures(const TextureFiles& destination, const TextureFiles& source, MessageSink& say,
                              std::vector<LeftOutTexture>* leftOut = nullptr);
// The same rebuild from a directory already in memory, whose images lie in
// the page file `sourceSwp`. The new PID and SWP (at destination's paths; no
// SPZ) are left in `staged`, for the caller to put in place together with
// files of its own (CommitAll); nothing is in place before that. Says the
// first two of RebuildTextures' lines (the files are not saved here).
TextureResult RebuildTexturesStaged(const TextureDirectory& source, const std::string& sourceSwp,
                                    const TextureFiles& destination, StagedTextureFiles& staged, MessageSink& say,
                                    std::vector<LeftOutTexture>* leftOut = nullptr);
// The quiet variant: keeps the source's primary space figures, copies every
// image whatever its size, and drops the occlusion flags. Says nothing.
TextureResult RefreshTextures(const TextureFiles& destination, const TextureFiles& source);

template <class Paths>
TextureResult RebuildTextures(const Paths& destination, const Paths& source, MessageSink& say) {
  return RebuildTextures(TextureFiles{destination.pid, destination.swp, destination.spz},
                         TextureFiles{source.pid, source.swp, source.spz}, say);
}
template <class Paths>
TextureResult RefreshTextures(const Paths& destination, const Paths& source) {
  return RefreshTextures(TextureFiles{destination.pid, destination.swp, destination.spz},
                         TextureFiles{source.pid, source.swp, source.spz});
}

// Add a picture (see ReadBitmapTexture) to the open `adder`; the
// picture's bottom row becomes row 0 of the texture. The texture is
// transparent when asked or when the picture's alpha made colour 0
// transparent. Says what ReadBitmapTexture says.
TextureResult AddBitmapFile(TextureAdder& adder, const std::string& bitmapPath, uint32_t key, bool transparent, bool makeMips,
                            bool occludes, MessageSink& say, bool dither = true);
// As AddBitmapFile; where the mask is dark the texture becomes transparent
// (colour 0). An empty mask path adds the bitmap unchanged and opaque.
// A mask that cannot be read leaves the pixels as they are (the texture
// still becomes transparent); see ReadBitmapTexture to check one first.
// A picture whose alpha already made colour 0 transparent keeps its colours;
// the mask adds more transparent pixels.
TextureResult AddBitmapWithMask(TextureAdder& adder, const std::string& bitmapPath, const std::string& maskPath, uint32_t key,
                                bool makeMips, bool occludes, MessageSink& say, bool dither = true);
// Reads a picture as the bitmap operations use it (bottom row first, width
// texels per row); false with the file and the reason. An uncompressed,
// bottom-up 8-bit BMP is read as stored (ReadBmp8); any other picture (PNG,
// JPEG, TGA, every common BMP) is decoded and brought to 256 colours at most
// (ReduceToPalette: dithered when colours are quantised, unless `dither` is
// false), colour 0 transparent where its alpha is below half. Says only what
// ReadBmp8 says of an 8-bit BMP it refuses (on the output channel); `image`
// is left as it was on failure.
Status ReadBitmapTexture(const std::string& path, TextureImage& image, MessageSink& say, bool dither = true);
// As ReadBitmapTexture, for a picture held in memory (`name` names it in
// refusals): every kind is decoded (DecodeImage) and brought to 256 colours.
Status DecodeBitmapTexture(const std::string& name, const std::vector<uint8_t>& bytes, TextureImage& image,
                         bool dither = true);
// As ReadBitmapTexture, for a picture already decoded.
Status TextureFromImage(const std::string& name, const DecodedImage& decoded, TextureImage& image, bool dither = true);

// An empty texture directory (used 0, available 0x600000) and a 6 MB page
// file of zeros, replacing any files there; both or neither are written.
Status CreateEmptyTextures(const std::string& pidPath, const std::string& swpPath);

// True when the PID loads.
Status CheckPid(const std::string& pidPath);

// The texture-space picture of a PID: 128 pixels wide, one pixel per 8 bytes
// by 8 SWP rows, each image a block of a random colour. A BMP, or a PNG of the
// same pixels when the path ends in ".png" (WritePicture8Bands; a picture of
// no rows cannot be a PNG and is refused as one). Once the PID is read, says
// "Writing PID picture \"<picture>\"\n" on the output channel, then what
// the picture writer says; a PID that cannot be read is refused in silence.
Status WritePidPicture(const std::string& picturePath, const std::string& pidPath, MessageSink& say);
// The 32 x 32 cell grid of a page (0 free, 1 used) as "spage.bmp" in the
// start directory (what WriteGreyBmp8 says).
Status WritePagePicture(const TexturePage& page, MessageSink& say);
// The same grid to a chosen path.
Status WritePagePictureTo(const std::string& path, const TexturePage& page, MessageSink& say);
