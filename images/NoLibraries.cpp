// A build without the image libraries (libpng, libjpeg-turbo, stb_image,
// libimagequant) reads BMP alone and keeps pictures to their own colours.
#include "core/Refusal.h"
#include "images/ImageFile.h"

bool DecodePng(const std::string& path, const uint8_t*, size_t, DecodedImage&) {
  return Refuse(path, "PNG pictures need libpng, which this build lacks");
}
bool DecodeJpeg(const std::string& path, const uint8_t*, size_t, DecodedImage&) {
  return Refuse(path, "JPEG pictures need libjpeg-turbo, which this build lacks");
}
bool DecodeTga(const std::string& path, const uint8_t*, size_t, DecodedImage&) {
  return Refuse(path, "TGA pictures need stb_image, which this build lacks");
}
bool QuantiseRgba(const std::string& path, const DecodedImage&, uint32_t, bool, DecodedImage&) {
  return Refuse(path, "pictures of more than 256 colours need libimagequant, which this build lacks");
}
