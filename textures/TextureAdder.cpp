// Placing images into texture pages.
#include "textures/TextureAdder.h"

bool IsMarkerEntry(const PidEntry& entry) {
  return entry.textureKey == kMarkerKey && entry.width == kMarkerWidth && entry.stride == kMarkerStride;
}
bool TexturePage::Allocate(uint32_t, uint32_t, uint32_t&) { return false; }
void TexturePage::MarkCovered(const PidEntry&) {}
TexturePacker::TexturePacker(uint32_t start, bool bounded, uint32_t end)
    : start_(start), next_(start), bounded_(bounded), pairLimit_(0) { (void)end; }
long TexturePacker::AddPair() { return -1; }
bool TexturePacker::Allocate(uint32_t, uint32_t, bool, long&, uint32_t&, uint32_t&) { return false; }
bool TextureAdder::Open(const std::string&, const std::string&) { return false; }
bool TextureAdder::AddTexture(uint32_t, uint32_t, uint32_t, const uint8_t*, const uint8_t*, uint32_t, bool, bool,
                              bool) { return false; }
bool TextureAdder::AddImage(const TextureImage&, uint32_t, bool, bool) { return false; }
bool TextureAdder::Finish(const std::string&) { return false; }
void TextureAdder::Reset() {}
bool TextureAdder::Place(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool, bool, bool) {
  return false;
}
TextureAdder& TheTextureAdder() {
  static TextureAdder adder;
  return adder;
}
