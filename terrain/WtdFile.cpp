// WTD files: a 720-bit header, then the coefficient quadtree coded with field
// widths that follow from the already coded parent.
//
// Coded node: a present flag (0 for an absent or empty node, which ends
// there), `bits` in hb(parent bits) + 1 bits, `maxAbs` in hb(parent maxAbs) + 1
// bits (30 and 30 for the root), c1 to c3 as signed fields of
// hb(maxAbs) + 2 bits, then children 0 to 3.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/FileIO.h"
#include "core/Status.h"
#include "terrain/internal/WtdFile.h"

namespace {

constexpr int kRootFieldBits = 30;
constexpr uint64_t kRootHeaderBits = 1 + kRootFieldBits + kRootFieldBits;
constexpr int kRootKey = 99;  // the root is sized once, never for a parent

uint32_t ByteReversed(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

uint32_t SignedField(int32_t v) {
  const uint32_t magnitude = v < 0 ? uint32_t(-int64_t(v)) : uint32_t(v);
  return 2 * magnitude + (v < 0 ? 1 : 0);
}

int32_t FromSignedField(uint32_t u) {
  const int32_t half = int32_t(u / 2);
  return (u % 2 == 0) ? half : -half;
}

void WriteReversedFloat(BitStream& stream, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  stream.write(ByteReversed(bits), 32);
}

float ReadReversedFloat(BitStream& stream) {
  const uint32_t bits = ByteReversed(stream.read(32));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Sizes a node's subtree for a parent whose bits have highest bit `key`:
// repeats until the highest bit of the node's own size is stable, since its
// children's field widths follow from it. A node already sized for the same
// key is left as it is: sizing it again would change nothing.
void SizeNode(WaveletTree& tree, int32_t index, uint64_t header, int key) {
  WaveletNode& node = tree.nodes[size_t(index)];
  if (node.sizedFor == key) return;
  node.sizedFor = int8_t(key);
  if (node.maxAbs == 0) {
    node.bits = 1;
    return;
  }
  const uint64_t coefficients = 3 * uint64_t(HighestBit(node.maxAbs) + 2);
  for (;;) {
    const int bitsKey = HighestBit(tree.nodes[size_t(index)].bits);
    const uint64_t childHeader = 1 + uint64_t(bitsKey + 1) + uint64_t(HighestBit(node.maxAbs) + 1);
    uint64_t sum = header + coefficients;
    for (int i = 0; i < 4; ++i) {
      const int32_t child = WaveletTree::childIndex(tree.nodes[size_t(index)], i);
      if (child == kNoNode) {
        sum += 1;
        continue;
      }
      SizeNode(tree, child, childHeader, bitsKey);
      const WaveletNode& c = tree.nodes[size_t(child)];
      sum += c.maxAbs != 0 ? c.bits : 1;
    }
    WaveletNode& self = tree.nodes[size_t(index)];
    const uint32_t old = self.bits;
    self.bits = sum > UINT32_MAX ? UINT32_MAX : uint32_t(sum);
    if (HighestBit(old) == HighestBit(self.bits)) return;
  }
}

bool EncodeNode(const WaveletTree& tree, const WaveletNode& node, BitStream& s, int bitsWidth, int maxWidth) {
  if (node.maxAbs == 0) return s.write(0, 1);
  const int coefficientWidth = HighestBit(node.maxAbs) + 2;
  bool ok = s.write(1, 1) && s.write(node.bits, bitsWidth) && s.write(node.maxAbs, maxWidth) &&
            s.write(SignedField(node.c1), coefficientWidth) && s.write(SignedField(node.c2), coefficientWidth) &&
            s.write(SignedField(node.c3), coefficientWidth);
  for (int i = 0; ok && i < 4; ++i) {
    const WaveletNode* child = tree.child(node, i);
    ok = child ? EncodeNode(tree, *child, s, HighestBit(node.bits) + 1, HighestBit(node.maxAbs) + 1)
               : s.write(0, 1);
  }
  return ok;
}

void DumpLine(std::FILE* dump, int depth, uint64_t position, const WaveletNode* node) {
  if (!dump) return;
  for (int i = 0; i < depth; ++i) std::fputc(' ', dump);
  std::fputc('*', dump);
  if (!node) {
    std::fputc('\n', dump);
    return;
  }
  for (int i = depth; i < 10; ++i) std::fputc(' ', dump);
  std::fprintf(dump, "pos:%6lld  ns:%6d  mc:%6d  c1:%6d  c2:%6d  c3:%6d\n", (long long)position, int(node->bits),
               int(node->maxAbs), node->c1, node->c2, node->c3);
}

struct Decoder {
  BitStream& stream;
  WaveletTree& tree;
  const DecodeOptions& options;
  const std::string& path;

  // Decodes the present node `index` (its flag already read at `position`);
  // a node deeper than options.keepDepth is read, checked and dumped but not
  // kept (index kNoNode).
  Status node(int32_t index, int depth, uint64_t position, int bitsWidth, int maxWidth) {
    if (depth >= options.maxDepth) {
      return Refuse(path, "coefficient tree is deeper than " + std::to_string(options.maxDepth) +
                              " levels (a node at bit " + std::to_string(position) + ")");
    }
    WaveletNode n;
    n.bits = stream.read(bitsWidth);
    n.maxAbs = stream.read(maxWidth);
    const int width = HighestBit(n.maxAbs) + 2;
    n.c1 = FromSignedField(stream.read(width));
    n.c2 = FromSignedField(stream.read(width));
    n.c3 = FromSignedField(stream.read(width));
    DumpLine(options.dump, depth, position, &n);
    if (index != kNoNode) {
      WaveletNode& kept = tree.nodes[size_t(index)];
      kept.bits = n.bits;
      kept.maxAbs = n.maxAbs;
      kept.c1 = n.c1;
      kept.c2 = n.c2;
      kept.c3 = n.c3;
      if (depth == options.keepDepth && options.childrenAt) {
        if (options.childrenAt->size() <= size_t(index)) options.childrenAt->resize(size_t(index) + 1);
        (*options.childrenAt)[size_t(index)] = stream.position();
      }
    }
    return children(index, depth, n.bits, n.maxAbs);
  }

  // Decodes the four child slots of a node at `depth` (kept below `index`
  // while within options.keepDepth) from the stream's position.
  Status children(int32_t index, int depth, uint32_t bits, uint32_t maxAbs) {
    const bool keep = index != kNoNode && depth + 1 <= options.keepDepth;
    for (int i = 0; i < 4; ++i) {
      const uint64_t childPosition = stream.position();
      if (stream.read(1) == 0) {
        DumpLine(options.dump, depth + 1, childPosition, nullptr);
        continue;
      }
      const int32_t child = keep ? tree.addChild(index, i) : kNoNode;
      if (Status s = node(child, depth + 1, childPosition, HighestBit(bits) + 1, HighestBit(maxAbs) + 1); !s) return s;
    }
    return Status();
  }
};

}  // namespace

uint64_t ComputeBits(WaveletTree& tree) {
  ComputeMaxAbs(tree, 0);
  for (WaveletNode& node : tree.nodes) {
    node.bits = 0;
    node.sizedFor = -1;
  }
  SizeNode(tree, 0, kRootHeaderBits, kRootKey);
  return tree.root().bits;
}

bool EncodeTree(WaveletTree& tree, BitStream& stream) {
  ComputeBits(tree);
  return EncodeNode(tree, tree.root(), stream, kRootFieldBits, kRootFieldBits);
}

Status DecodeTree(BitStream& stream, WaveletTree& tree, const DecodeOptions& options, const std::string& path) {
  tree = WaveletTree();
  // A present node takes at least 9 bits: room for as many as the stream can
  // hold, and no more than the depths kept can have, up to a limit (reserving
  // only claims address space).
  uint64_t most = stream.capacity() > kWtdHeaderBits ? (stream.capacity() - kWtdHeaderBits) / 9 + 1 : 1;
  if (options.keepDepth < 16) most = std::min(most, ((uint64_t(4) << (2 * options.keepDepth)) - 1) / 3);
  tree.nodes.reserve(size_t(std::min<uint64_t>(most, uint64_t(1) << 22)));
  if (options.childrenAt) options.childrenAt->clear();
  Decoder decoder{stream, tree, options, path};
  stream.setPosition(kWtdHeaderBits);
  const uint64_t position = stream.position();
  if (stream.read(1) == 0) DumpLine(options.dump, 0, position, nullptr);
  else if (Status s = decoder.node(0, 0, position, kRootFieldBits, kRootFieldBits); !s) return s;
  // Every read moves on, past the end too: a tree that needed bits the
  // stream does not hold comes from a cut file.
  if (stream.position() > stream.capacity()) {
    return Refuse(path, "the file is cut short: its coefficient tree needs " + std::to_string(stream.position()) +
                            " bits, and the file holds " + std::to_string(stream.capacity()));
  }
  return Status();
}

namespace {

// A WTD file is whole 32-bit words, and a word's first bits are in its last
// byte (the words are little-endian, the fields most significant bit first):
// a file cut inside a word has lost the start of that word, not its end.
Status WholeWords(const BitStream& stream, const std::string& path) {
  if (stream.capacity() % 32 == 0) return Status();
  return Refuse(path, "the file is cut short: " + std::to_string(stream.capacity() / 8) +
                          " bytes, not a whole number of 32-bit words");
}

}  // namespace

Status CheckWtdStart(BitStream& stream, const std::string& path) {
  if (stream.capacity() == 0) return Refuse(path, "the file is empty: it is no WTD file");
  const uint64_t position = stream.position();
  stream.setPosition(0);
  const uint32_t tag = stream.peek(16);
  stream.setPosition(position);
  if (tag != kWtdTag)
    return Refuse(path, "not a WTD file: it does not begin with the format tag " + std::to_string(kWtdTag));
  if (stream.capacity() < kWtdHeaderBits) {
    return Refuse(path, "the file is cut short: " + std::to_string(stream.capacity() / 8) + " bytes, less than the " +
                            std::to_string(kWtdHeaderBits / 8) + "-byte header");
  }
  return WholeWords(stream, path);
}

void WriteWtdHeader(BitStream& s, const WtdHeader& h) {
  // Each derived field is rounded to a float as it is computed, and later
  // ones are computed from the rounded values.
  const float spacing = float(double(h.extent) / double(h.size));
  const float inverseSpacing = float(1.0 / double(spacing));
  const float shiftX = float(-double(h.originX) / double(spacing));
  const float shiftY = float(-double(h.originY) / double(spacing));
  const float inverseQuant = float(1.0 / double(h.heightQuant));
  const float spacingQuant = float(double(inverseSpacing) / double(h.heightQuant));

  s.setPosition(0);
  s.write(kWtdTag, 16);
  s.write(0, 32);
  s.write(0, 32);
  s.write(uint32_t(h.base), 32);
  s.write(0, 32);
  s.write(0, 32);
  s.write(ByteReversed(h.size), 32);
  s.write(ByteReversed(h.size), 32);
  for (float f : {h.originX, h.originY, h.extent, h.extent, spacing, h.originX, spacing, h.originY,
                  inverseSpacing, shiftX, inverseSpacing, shiftY, h.heightQuant, inverseQuant, spacingQuant})
    WriteReversedFloat(s, f);
}

bool ReadWtdHeader(BitStream& s, WtdHeader& h) {
  s.setPosition(0);
  if (s.read(16) != kWtdTag) return false;
  s.setPosition(80);
  h.base = int32_t(s.read(32));
  s.setPosition(176);
  h.size = ByteReversed(s.read(32));
  s.setPosition(240);
  h.originX = ReadReversedFloat(s);
  h.originY = ReadReversedFloat(s);
  h.extent = ReadReversedFloat(s);
  s.setPosition(624);
  h.heightQuant = ReadReversedFloat(s);
  s.setPosition(kWtdHeaderBits);
  return true;
}

Status WriteWtdFile(const std::string& path, const WtdHeader& header, WaveletTree& tree) {
  const uint64_t bits = ComputeBits(tree);
  // The root's size and maxAbs are 30-bit fields.
  if (bits >= (uint64_t(1) << kRootFieldBits) || tree.root().maxAbs >= (uint32_t(1) << kRootFieldBits))
    return Refuse(path, "the coefficient tree is too large for a WTD file (" + std::to_string(bits) + " bits)");
  BitStream stream(bits + kWtdHeaderBits);
  WriteWtdHeader(stream, header);
  if (!EncodeNode(tree, tree.root(), stream, kRootFieldBits, kRootFieldBits))
    return Refuse(path, "the coefficient tree does not fit its computed size");
  return stream.save(path);
}

Status ReadWtdFile(const std::string& path, WtdHeader* header, WaveletTree& tree, bool* tagFound) {
  if (tagFound) *tagFound = false;
  std::vector<uint8_t> bytes;
  if (Status s = ReadFileBytes(path, bytes); !s) return s;
  return ParseWtd(bytes.data(), bytes.size(), path, header, tree, tagFound);
}

Status ParseWtd(const uint8_t* data, size_t size, const std::string& path, WtdHeader* header, WaveletTree& tree,
                bool* tagFound) {
  tree = WaveletTree();
  BitStream stream;
  stream.assign(data, size);
  DecodeOptions options;
  bool tagged = false;
  if (header) {
    tagged = ReadWtdHeader(stream, *header);
    if (tagged) options.maxDepth = HighestBit(header->size);
  }
  if (tagFound) *tagFound = tagged;
  if (Status s = WholeWords(stream, path); !s) return s;
  if (Status s = DecodeTree(stream, tree, options, path); !s) {
    tree = WaveletTree();
    return s;
  }
  return Status();
}

Status ReadWtdFileIndexed(const std::string& path, WtdHeader& header,
                        const std::function<int(const WtdHeader&)>& keepDepthFor, WtdTreeIndex& index) {
  index = WtdTreeIndex();
  std::vector<uint8_t> bytes;
  if (Status s = ReadFileBytes(path, bytes); !s) return s;
  return ParseWtdIndexed(bytes.data(), bytes.size(), path, header, keepDepthFor, index);
}

Status ParseWtdIndexed(const uint8_t* data, size_t size, const std::string& path, WtdHeader& header,
                       const std::function<int(const WtdHeader&)>& keepDepthFor, WtdTreeIndex& index) {
  index = WtdTreeIndex();
  index.path = path;
  index.stream.assign(data, size);
  if (Status s = CheckWtdStart(index.stream, path); !s) return s;
  DecodeOptions options;
  if (ReadWtdHeader(index.stream, header)) options.maxDepth = HighestBit(header.size);
  index.maxDepth = options.maxDepth;
  index.keepDepth = std::max(0, std::min(keepDepthFor(header), kWtdMaxLevels));
  options.keepDepth = index.keepDepth;
  options.childrenAt = &index.childrenAt;
  if (Status s = DecodeTree(index.stream, index.top, options, path); !s) {
    index = WtdTreeIndex();
    return s;
  }
  index.childrenAt.resize(index.top.nodes.size());
  return Status();
}

void DecodeSubtrees(WtdTreeIndex& index, int32_t node, int deepest, WaveletTree& pool, int32_t root) {
  DecodeOptions options;
  options.maxDepth = index.maxDepth;
  options.keepDepth = deepest;
  Decoder decoder{index.stream, pool, options, index.path};
  const WaveletNode& n = index.top.nodes[size_t(node)];
  index.stream.setPosition(index.childrenAt[size_t(node)]);
  // The first reading went through these same bits without a refusal.
  (void)decoder.children(root, index.keepDepth, n.bits, n.maxAbs);
}
