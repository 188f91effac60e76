// The byte streams through which binary level and texture files are read and
// written, so that one parser reads a plain file, an LZ-compressed file or a
// block of memory alike.
//
//   ByteReader (abstract)      read, readByte, seek, skip, length, tell
//     LzFileReader             files, expanded when LZ-compressed ("SZDD")
//     ByteStream (abstract)    ... plus write
//       FileStream             C-runtime files
//       MemoryStream           a buffer in memory
//
// Positions and lengths are signed 32-bit. No operation prints or throws; every
// failure is the result. The implementations differ on short reads (see each
// class), so a parser that must detect truncated input checks length() and
// tell() where they are supported, or reads from a MemoryStream.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "core/Status.h"

struct Vector3;

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;
  virtual ~ByteReader() = default;

  // Reads `count` bytes into `buffer`; true on success (see each class).
  [[nodiscard]] virtual bool read(void* buffer, uint32_t count) = 0;
  // The next byte as 0-255; what comes at the end of the data depends on the class.
  virtual int readByte() = 0;
  // Moves to an absolute position.
  [[nodiscard]] virtual bool seek(int32_t position) = 0;
  // Moves by a signed distance from the current position.
  [[nodiscard]] virtual bool skip(int32_t distance) = 0;
  // Total length in bytes, or -1 where not supported.
  virtual int32_t length() = 0;
  // Current position, or -1 where not supported.
  virtual int32_t tell() = 0;

  // Little-endian typed reads. The result of the underlying read is not
  // reported: a failed read gives 0, and bytes a short read could not fill
  // count as zero.
  uint16_t readU16();
  uint32_t readU32();
  float readF32();
};

class ByteStream : public ByteReader {
 public:
  // Writes `count` bytes from `buffer`; true on success (see each class).
  [[nodiscard]] virtual bool write(const void* buffer, uint32_t count) = 0;

  // Little-endian typed writes; each returns what write() returned.
  [[nodiscard]] bool writeU16(uint16_t value);
  [[nodiscard]] bool writeU32(uint32_t value);
  [[nodiscard]] bool writeF32(float value);
  // 8 bytes as they lie in memory (a pair of floats).
  [[nodiscard]] bool writeBytes8(const void* bytes);
  // x, y, z as three little-endian floats (12 bytes).
  [[nodiscard]] bool writeVector3(const Vector3& v);
  [[nodiscard]] bool writeVector3(const Vector3* v);

  // Appends the whole content of `source` (which must support length() and
  // tell()) and puts the source back where it was. False when the source
  // cannot report its length or be read, or the write fails.
  [[nodiscard]] bool copyFrom(ByteReader& source);

  // Writes the text with its terminating zero byte; returns length + 1
  // whatever write() reported.
  int32_t writeString(const char* text);
  int32_t writeString(const std::string& text);
};

// Reads a file; a file compressed with the platform's LZ compression (the
// "SZDD" format) reads as its expanded content, any other file unchanged.
//
//   read      true unless the reader is closed, even when fewer bytes were
//             available (the rest of the buffer is left as it was)
//   readByte  the next byte, or -1 at the end of the data
//   seek      to 0 .. expanded length for a compressed file; any position
//             from 0 for a plain one
//   skip      the same, from the current position
//   length, tell  -1
class LzFileReader : public ByteReader {
 public:
  LzFileReader() = default;
  ~LzFileReader() override;

  // Opens read-only; false (with a refusal naming the file) when it cannot be
  // opened or its compressed header is damaged.
  Status open(const std::string& path);
  // Closes when open; always true.
  bool close();
  [[nodiscard]] bool isOpen() const { return open_; }
  [[nodiscard]] bool isCompressed() const { return compressed_; }

  // Like read(), but returns how many bytes were read (-1 when closed).
  int32_t readAvailable(void* buffer, uint32_t count);

  [[nodiscard]] bool read(void* buffer, uint32_t count) override;
  int readByte() override;
  [[nodiscard]] bool seek(int32_t position) override;
  [[nodiscard]] bool skip(int32_t distance) override;
  int32_t length() override { return -1; }
  int32_t tell() override { return -1; }

 private:
  // The platform's part of open(): the file exists, is regular and its
  // compressed header (when it has one) is sound.
  Status attach(const std::string& path);
  // The platform's part of close(), for an open reader.
  void detach();

  bool open_ = false;
  bool compressed_ = false;
  int32_t handle_ = 0;          // the platform's LZ handle, where it has one
  std::vector<uint8_t> bytes_;  // the content (expanded), where the platform has no LZ service
  int64_t position_ = 0;        // in bytes_
};

// A file, opened with a C-runtime mode. Its content is read once when it is
// opened (nothing for "w" modes) and read from memory through a ByteCursor;
// writes go to the file and into that content alike.
//
//   read      true only when all `count` bytes were read (a count of 0 gives false)
//   readByte  the next byte, or -1 at the end of the file
//   seek/skip from the start / the current position; false when negative,
//             no upper bound (a write there fills the gap with zeros)
//   length    the file's length, the position kept; tell: the position
//   write     true only when all bytes were written (a count of 0 gives false)
class FileStream : public ByteStream {
 public:
  FileStream() = default;
  ~FileStream() override;

  // fopen with the given mode ("rb", "wb", "r+b", ...).
  [[nodiscard]] bool open(const std::string& path, const char* mode);
  // A new temporary file, removed when closed.
  [[nodiscard]] bool openTemporary();
  // True at once when nothing is open; otherwise true when fclose succeeded.
  bool close();
  [[nodiscard]] bool isOpen() const { return file_ != nullptr; }

  [[nodiscard]] bool read(void* buffer, uint32_t count) override;
  int readByte() override;
  [[nodiscard]] bool seek(int32_t position) override;
  [[nodiscard]] bool skip(int32_t distance) override;
  int32_t length() override;
  int32_t tell() override;
  bool write(const void* buffer, uint32_t count) override;

 private:
  std::FILE* file_ = nullptr;
  std::vector<uint8_t> bytes_;  // the file's content
  int64_t position_ = 0;
  int64_t filePosition_ = -1;   // where the C runtime stands; -1 unknown
  bool readable_ = false;
  bool writable_ = false;
  bool appending_ = false;
};

// A buffer in memory, owned or borrowed. 0 <= position; the position may pass
// the size after a seek.
//
//   read      false, copying nothing, when position + count exceeds the size
//   readByte  0 at the end of the data (position kept)
//   seek      false for a negative position; no upper bound
//   skip      false when the new position would be negative
//   length    the size; tell: the position
//   write     false, writing nothing, when position + count exceeds the size
class MemoryStream : public ByteStream {
 public:
  // An empty stream.
  MemoryStream() = default;
  // Over `size` bytes at `data`, which the caller keeps alive and owns.
  MemoryStream(uint8_t* data, int32_t size);
  // Over a buffer of `size` zero bytes that the stream owns.
  explicit MemoryStream(int32_t size);
  // Takes the bytes over.
  explicit MemoryStream(std::vector<uint8_t> bytes);
  ~MemoryStream() override;

  // Frees an owned buffer; afterwards no data, size 0, position 0. True.
  bool release();

  uint8_t* data() const { return data_; }
  int32_t size() const { return size_; }

  [[nodiscard]] bool read(void* buffer, uint32_t count) override;
  int readByte() override;
  [[nodiscard]] bool seek(int32_t position) override;
  [[nodiscard]] bool skip(int32_t distance) override;
  int32_t length() override { return size_; }
  int32_t tell() override { return position_; }
  bool write(const void* buffer, uint32_t count) override;

 private:
  std::vector<uint8_t> owned_;
  uint8_t* data_ = nullptr;
  int32_t size_ = 0;
  int32_t position_ = 0;
};
