// Sound identifiers: the standard CRC-32 (zlib's) of a normalised name.
// Pure functions of their arguments (any bytes); each running CRC is a
// register its caller owns (Crc32). Nothing here says anything.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Lower-cases A to Z and turns backslashes into slashes, in place; nothing else
// changes (bytes of 128 and above stay as they are).
void NormaliseSoundName(std::string& text);

// A running CRC-32 (zlib's): a register its owner feeds bytes to.
class Crc32 {
 public:
  // Feeds bytes to the register and returns the running CRC (register XOR
  // 0xFFFFFFFF); the register itself is left for further feeds.
  uint32_t update(const void* bytes, size_t length);
  // Sets the register to its initial value 0xFFFFFFFF.
  void reset() { register_ = 0xFFFFFFFFu; }

 private:
  uint32_t register_ = 0xFFFFFFFFu;
};

// The sound identifier of a name.
uint32_t SoundNameId(const std::string& name);

// The identifier of name + suffix continued over the four little-endian bytes
// of `value` (callers pass the bit pattern of a float this way).
uint32_t NameValueId(uint32_t value, const std::string& name, const std::string& suffix);
uint32_t NameValueId(uint32_t value, const std::string& name);
