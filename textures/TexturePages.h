// The SWP texture page file and its LZSS-compressed SPZ form.
//
// The SWP is a run of 128 KB blocks; each block is 256 rows of 512 bytes and
// holds two 256 x 256 texture pages side by side (left page at the block
// start, right page 256 bytes further).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/FileIO.h"
#include "textures/TextureDirectory.h"
#include "core/Status.h"

constexpr uint32_t kSwpBlockSize = 0x20000;   // one page pair
constexpr uint32_t kSwpStride = 512;          // bytes per SWP row
constexpr uint32_t kPageSide = 256;           // texels per page row and column
constexpr uint32_t kNewSwpSize = 0x600000;    // a new SWP: 48 blocks of zeros

// An image in memory, used to move textures between files.
struct TextureImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t colourCount = 0;
  std::vector<uint8_t> pixels;   // width * height colour indices, row 0 first
  std::vector<uint8_t> colours;  // colourCount * 4 bytes
  bool transparency = false;
};

class MessageSink;

// An open SWP file, read and written in place at absolute offsets (the page
// file keeps its positioned reads: a texture is read where the directory
// says, never the whole file). Its content is untrusted: every read is
// checked against the file's length.
class SwpFile {
 public:
  SwpFile() = default;
  ~SwpFile();
  SwpFile(const SwpFile&) = delete;
  SwpFile& operator=(const SwpFile&) = delete;

  // Opens for reading. Refused, with the system's reason and nothing held
  // open, when the file cannot be opened.
  Status OpenRead(const std::string& path);
  // Opens for reading and writing in place, without truncation. Refused when
  // it cannot be opened or is not a regular file; nothing is held open then.
  Status OpenUpdate(const std::string& path);
  void Close();
  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Current length in bytes (0 when closed).
  uint64_t Size() const;
  // Reads exactly n bytes at offset; anything past the end is refused and
  // `out` is then not to be used.
  Status ReadAt(uint64_t offset, void* out, size_t n) const;
  // Writes n bytes at offset, in place (not all or nothing: the caller of an
  // update keeps a copy or rebuilds through SafeOutputFile), lengthening the
  // file when needed. Refused with the system's reason (a full disk, say).
  Status WriteAt(uint64_t offset, const void* data, size_t n);
  // Lengthens the file with zero bytes to `size` (never shortens).
  Status ExtendTo(uint64_t size);

 private:
  int fd_ = -1;
  std::string path_;
};

// The full-size image of a key (first entry with that key and mipTag 0), read
// from the SWP (untrusted: the entry's texels must lie inside the file). An
// unknown key fails without a reason; an entry whose texels lie past the end
// of the SWP, or whose sides exceed the file's length, is refused naming the
// page file and the entry (an entry of another depth than 8 or 16 bits gives
// its size with texels of 0). `image` is left empty on any failure. Writes
// nothing, says nothing.
Status ExtractTexture(const TextureDirectory& directory, uint32_t key, const SwpFile& swp,
                    TextureImage& image);
// The same for a given entry of the directory (an index past the entries
// fails without a reason).
Status ExtractEntry(const TextureDirectory& directory, size_t entryIndex, const SwpFile& swp,
                  TextureImage& image);

// Writes a new SWP of 6 MB of zero bytes, replacing any file at the path
// only when complete (SafeOutputFile): on failure the old file is as it was.
// Says nothing.
Status CreateEmptySwp(const std::string& path);

// Decodes an SPZ's LZSS stream (core/Lzss.h: a 4096-byte window of zeros,
// writing from index 4078) into `out`, replacing its content; the capacity
// `out` has is taken as the expected size. `complete` is false when the
// stream stops inside an item (a reference missing its second byte).
void ExpandLzss(const uint8_t* data, size_t size, std::vector<uint8_t>& out, bool& complete);

// Expands an SPZ held in memory (untrusted: nothing outside the `size` bytes
// at `data` is read, and `swp` never grows past what the data can expand to,
// whatever its size word claims) into the bytes of the page file it stands
// for. `name` is what refusals call the file. Says "At position: %d\n" on
// the trace channel about every 100 000 bytes expanded. Data shorter than
// the 4-byte size word and an SZDD file are refused, and so (unless
// `anySize`) are data that stop inside an item (a cut file) and an expansion
// whose length differs from the size word; `swp` is then left empty. With
// `anySize`, `swp` is the whole expansion the data decode to, whatever the
// size word says: for a cut file, every byte before the item it stops in.
Status ParseSpz(const uint8_t* data, size_t size, const std::string& name, std::vector<uint8_t>& swp, bool anySize,
                MessageSink& say);
// Reads the SPZ at `spzPath` whole and expands it (ParseSpz, naming it
// `spzPath`); a file that cannot be read is refused, `swp` left empty.
Status ReadSpz(const std::string& spzPath, std::vector<uint8_t>& swp, bool anySize, MessageSink& say);

// Writes the SWP that the SPZ at `spzPath` holds (ReadSpz: its refusals, its
// trace lines) and gives the SWP the SPZ's last-write time. The SWP is
// replaced only when complete; on any failure it is left as it was.
Status ExpandSpz(const std::string& swpPath, const std::string& spzPath, MessageSink& say, bool anySize = false);

// Encodes bytes in the LZSS form ExpandLzss reads: an optimal parse over a
// hash-chain match finder (never larger than the greedy longest-match parse).
void CompressLzss(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
// Writes the SPZ of the page file at `swpPath` (read whole; refused past
// 4 GB): its size word, then its compressed bytes. The SPZ is replaced only
// when complete; on failure it is left as it was. Says nothing.
Status CompressSpz(const std::string& swpPath, const std::string& spzPath);

// Overwrites the SPZ's first four bytes (the size of the SWP it stands for);
// the SPZ is replaced whole, only when complete; false (the SPZ as it was)
// when it cannot be read or written. Says nothing.
[[nodiscard]] bool PatchSpzSize(const std::string& spzPath, uint32_t swpSize);
// The same into an output that the caller commits (with others, CommitAll).
Status WriteSpzWithSize(const std::string& spzPath, uint32_t swpSize, SafeOutputFile& out);

// Sets the last-write time of `to` to that of `from`; false when either is
// missing (nothing changed).
bool CopyFileTime(const std::string& from, const std::string& to);
