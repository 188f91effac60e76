// Typed reads and writes shared by every byte stream, and copyFrom/writeString.
#include <cstring>
#include <vector>

#include "core/ByteCursor.h"
#include "core/ByteStream.h"
#include "core/Endian.h"
#include "core/Geometry.h"

// The bytes come through the stream's read; the value is the cursor's read of
// them. Bytes a short read could not fill stay zero.
uint16_t ByteReader::readU16() {
  uint8_t b[2] = {0, 0};
  uint16_t v = 0;
  // A reader may report success after a short read: with only 0x34 available, v becomes 0x0034.
  if (!read(b, 2)) return 0;
  ByteCursor(b, sizeof b).u16(v);
  return v;
}

uint32_t ByteReader::readU32() {
  uint8_t b[4] = {0, 0, 0, 0};
  uint32_t v = 0;
  if (!read(b, 4)) return 0;
  ByteCursor(b, sizeof b).u32(v);
  return v;
}

float ByteReader::readF32() {
  uint8_t b[4] = {0, 0, 0, 0};
  float v = 0.0f;
  if (!read(b, 4)) return 0.0f;
  ByteCursor(b, sizeof b).f32(v);
  return v;
}

bool ByteStream::writeU16(uint16_t value) {
  uint8_t b[2];
  StoreU16(b, value);
  return write(b, 2);
}

bool ByteStream::writeU32(uint32_t value) {
  uint8_t b[4];
  StoreU32(b, value);
  return write(b, 4);
}

bool ByteStream::writeF32(float value) { return writeU32(FloatBits(value)); }

bool ByteStream::writeBytes8(const void* bytes) { return write(bytes, 8); }

bool ByteStream::writeVector3(const Vector3& v) {
  uint8_t b[12];
  StoreU32(b, FloatBits(v.x));
  StoreU32(b + 4, FloatBits(v.y));
  StoreU32(b + 8, FloatBits(v.z));
  // One 12-byte write instead of three, so a MemoryStream without room for all of it takes none.
  return write(b, 12);
}

bool ByteStream::writeVector3(const Vector3* v) {
  if (!v) return false;
  return writeVector3(*v);
}

bool ByteStream::copyFrom(ByteReader& source) {
  int32_t remembered = source.tell();
  int32_t size = source.length();
  // An LzFileReader gives -1 for both and is refused here, before it is moved.
  if (remembered < 0 || size < 0) return false;
  if (!source.seek(0)) return false;
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  // An empty source skips both calls, because FileStream answers false to a count of 0; copying
  // nothing thus succeeds.
  bool ok = size == 0 || source.read(buffer.data(), uint32_t(size));
  if (ok && size > 0) ok = write(buffer.data(), uint32_t(size));
  // Runs after a failed read or write as well; its own result does not affect `ok`.
  source.seek(remembered);
  return ok;
}

int32_t ByteStream::writeString(const char* text) {
  if (!text) text = "";
  // The count includes the terminator: "abc" gives 4.
  size_t n = std::strlen(text) + 1;
  write(text, uint32_t(n));
  return int32_t(n);
}

int32_t ByteStream::writeString(const std::string& text) {
  // size() counts zero bytes inside the text too, which the pointer overload would stop at.
  write(text.c_str(), uint32_t(text.size() + 1));
  return int32_t(text.size() + 1);
}
