/*
 * Refuses picture sizes that are empty or too large, and extends short palettes to cover the
 * pixels' indices.
 */
#include "core/Image.h"

#include "core/Status.h"

Status CheckImageSize(const std::string& path, uint64_t width, uint64_t height, uint64_t pixelLimit) {
  const std::string sizes = std::to_string(width) + " x " + std::to_string(height);
  if (width == 0 || height == 0) return Refuse(path, "image size " + sizes + " is empty");
  if (width > kMaxImageSide || height > kMaxImageSide)
    return Refuse(path, "image size " + sizes + " is larger than " + std::to_string(kMaxImageSide) + " per side");
  // Neither side exceeds kMaxImageSide here, so the product cannot overflow.
  if (width * height > pixelLimit) return Refuse(path, "image size " + sizes + " is more than the file can hold");
  return Status();
}

void DecodedImage::CoverIndices() {
  if (!paletted) return;
  uint8_t highest = 0;
  // With 2 entries and a highest index of 5, four are added.
  for (uint8_t index : pixels) highest = index > highest ? index : highest;
  while (colourCount() <= highest) palette.insert(palette.end(), {0, 0, 0, 255});
}
