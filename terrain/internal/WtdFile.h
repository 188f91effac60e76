// The WTD file: a 720-bit header and the coefficient quadtree coded in a bit
// stream. Used by terrain/ alone (and its tests and in-memory fuzz target);
// the tools go through the operations in terrain/Terrain.h.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/Status.h"
#include "terrain/internal/BitStream.h"
#include "terrain/internal/WaveletTree.h"

// ----------------------------------------------------------------- WTD file

constexpr uint32_t kWtdTag = 1001;
constexpr uint64_t kWtdHeaderBits = 720;
// The deepest tree read from a file whose header does not give its size.
constexpr int kWtdMaxLevels = 16;
// The largest side of a reconstructed picture.
constexpr uint32_t kWtdMaxSide = 16384;

struct WtdHeader {
  float originX = 0;
  float originY = 0;
  float extent = 0;  // side length of the terrain in world units
  int32_t base = 0;  // the quantised coarsest value
  float heightQuant = 0;  // divisor applied on reconstruction
  uint32_t size = 0;  // samples per side
};

// Sets every node's `bits` to the exact coded size of its subtree (maxAbs of
// the whole tree is computed first). Returns the root's.
uint64_t ComputeBits(WaveletTree& tree);
// Codes the tree from the stream's position (ComputeBits first).
[[nodiscard]] bool EncodeTree(WaveletTree& tree, BitStream& stream);

// Limits of decoding: a present node at depth `maxDepth` or deeper is refused.
// Every decoded node is described on `dump` when given.
struct DecodeOptions {
  int maxDepth = kWtdMaxLevels;
  std::FILE* dump = nullptr;
  // Nodes deeper than this are read, checked and dumped, but not kept.
  int keepDepth = kWtdMaxLevels;
  // When given: for each kept node at depth keepDepth (by its index), the
  // stream position where its children begin.
  std::vector<uint64_t>* childrenAt = nullptr;
};
// Decodes the tree from bit 720. False (with a refusal naming `path`) for a
// node deeper than allowed, and for a tree that runs past the end of the
// stream (a cut file: the stream reads fields past its end as 0, and the
// tree they would make is not the file's).
Status DecodeTree(BitStream& stream, WaveletTree& tree, const DecodeOptions& options,
                              const std::string& path);

void WriteWtdHeader(BitStream& stream, const WtdHeader& header);
// False (header untouched) unless the tag is 1001; leaves the position at 720.
[[nodiscard]] bool ReadWtdHeader(BitStream& stream, WtdHeader& header);

// The whole file: header and coded tree, replacing `path` only when complete.
Status WriteWtdFile(const std::string& path, const WtdHeader& header, WaveletTree& tree);

// Parses a WTD file held in memory (untrusted: nothing outside the `size`
// bytes at `data` is read, and the tree never holds more nodes than the bits
// can code). `name` is what refusals call the file. `header` (when given) is
// filled from a file with the right tag; `tagFound` says whether it had it.
// The depth allowed is the header's levels, or kWtdMaxLevels without a header
// or with a wrong tag. Refused: a length that is not whole 32-bit words, a
// node deeper than allowed, a tree that runs past the end of the bits (a cut
// file); `tree` is then left empty (a root alone). Says nothing.
Status ParseWtd(const uint8_t* data, size_t size, const std::string& name, WtdHeader* header, WaveletTree& tree,
                bool* tagFound);
// Reads the file at `path` whole and parses it (ParseWtd, naming it `path`).
Status ReadWtdFile(const std::string& path, WtdHeader* header, WaveletTree& tree,
                               bool* tagFound = nullptr);

// A WTD's tree held in part: its nodes down to `keepDepth`, and for each node
// at that depth where its children begin in the file's bits, so that they can
// be decoded when needed (DecodeSubtrees). The deepest levels, where nearly
// all of a large tree lies, are thus held a few strips at a time.
struct WtdTreeIndex {
  BitStream stream;  // the whole file
  WaveletTree top;
  int keepDepth = 0;
  int maxDepth = kWtdMaxLevels;  // as for ReadWtdFile
  std::vector<uint64_t> childrenAt;  // by node of `top` (those at keepDepth)
  std::string path;
};

// Refuses (naming `path`) a stream that is no WTD file: an empty one, one
// without the format tag, or one that ends inside the header. A cut tree is
// found by DecodeTree.
Status CheckWtdStart(BitStream& stream, const std::string& path);

// Reads a WTD file as ReadWtdFile does (the same checks and refusals), but
// refuses a file that is no WTD file at all (CheckWtdStart), keeping nodes
// down to keepDepthFor(header) (clamped to 0 ... kWtdMaxLevels).
Status ReadWtdFileIndexed(const std::string& path, WtdHeader& header,
                                      const std::function<int(const WtdHeader&)>& keepDepthFor,
                                      WtdTreeIndex& index);
// The same for a file held in memory, named `name` (the bytes are copied
// into index.stream). On failure `index` is left empty.
Status ParseWtdIndexed(const uint8_t* data, size_t size, const std::string& name, WtdHeader& header,
                       const std::function<int(const WtdHeader&)>& keepDepthFor, WtdTreeIndex& index);

// Decodes, below node `root` of `pool` (whose fields the caller has set), the
// children of node `node` of index.top, which lies at index.keepDepth,
// keeping the nodes down to depth `deepest`.
void DecodeSubtrees(WtdTreeIndex& index, int32_t node, int deepest, WaveletTree& pool, int32_t root);

