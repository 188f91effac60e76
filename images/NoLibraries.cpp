// A build without the image libraries (libpng, libjpeg-turbo, stb_image,
// libimagequant) reads and writes BMP alone and keeps pictures to their own
// colours.
#include "core/Status.h"
#include "images/ImageFile.h"

namespace {
// All four PNG functions below give this one reason, so a caller sees the same wording whether it
// decodes or writes.
const char kNoPng[] = "PNG pictures need libpng, which this build lacks";
}  // namespace

// Refuses before looking at the data: the parameters without names go unread and the output
// picture keeps what it held.
Status DecodePng(const std::string& path, const uint8_t*, size_t, DecodedImage&, bool) { return Refuse(path, kNoPng); }
Status WritePng8(const std::string& path, const BmpInfo&, const std::vector<uint8_t>&, const std::vector<uint8_t>&) {
  return Refuse(path, kNoPng);
}
// No band is asked for and the SafeOutputFile is left alone, so the refusal leaves no partial
// output.
Status WritePng8Bands(const std::string& path, const BmpInfo&, const std::vector<uint8_t>&, const BmpBandFill&,
                    SafeOutputFile*) {
  return Refuse(path, kNoPng);
}
Status WriteGreyPng16Bands(const std::string& path, uint32_t, uint32_t, const Grey16BandFill&, SafeOutputFile*) {
  return Refuse(path, kNoPng);
}
Status DecodeJpeg(const std::string& path, const uint8_t*, size_t, DecodedImage&) {
  return Refuse(path, "JPEG pictures need libjpeg-turbo, which this build lacks");
}
Status DecodeTga(const std::string& path, const uint8_t*, size_t, DecodedImage&) {
  return Refuse(path, "TGA pictures need stb_image, which this build lacks");
}
// The colours are not counted, so a picture with few of them is refused too.
Status QuantiseRgba(const std::string& path, const DecodedImage&, uint32_t, bool, DecodedImage&) {
  return Refuse(path, "pictures of more than 256 colours need libimagequant, which this build lacks");
}
