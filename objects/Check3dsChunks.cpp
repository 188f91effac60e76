// The chunk structure of a 3DS file, checked before the 3DS reader sees it.
//
// The reader trusts its input: a chunk that claims more bytes than its parent
// holds, a count larger than its chunk, a face index past the face list or a
// key count of billions would make it read or write outside its lists or
// allocate without bound. Every chunk must lie within its parent and the file;
// the containers the reader descends into are walked, and the counts of the
// geometry and track chunks must fit their chunks. The reader keeps names in
// buffers of 64 bytes and gives up on a longer one part-way through the file
// (leaving its process-wide chunk-trace indentation a few characters deeper
// each time, until it overflows): every name it reads must end within 63
// characters. The reader's chunk loops end at a chunk of id 0, so what follows
// one in its parent is never read, and is not taken into account here either.
#include <cstdio>
#include <unordered_set>

#include "core/ByteCursor.h"
#include "core/Status.h"
#include "objects/Objects.h"

namespace {

constexpr size_t kHeader = 6;    // u16 id, u32 length (header included)
constexpr int kMaxDepth = 64;
constexpr size_t kMaxName = 63;  // the reader's name buffers, less the terminator

enum class Body { Leaf, Container, NamedObject, FaceArray, Light, Spotlight, Camera };

Body BodyOf(uint16_t id) {
  switch (id) {
    case 0x4D4D: case 0x3DAA: case 0xC23D:  // file magics
    case 0x3D3D: case 0xAFFF: case 0x4100:  // scene data, material, triangle object
    case 0xB000: case 0xB001: case 0xB002: case 0xB003: case 0xB004:
    case 0xB005: case 0xB006: case 0xB007:  // keyframer data and node tags
    case 0xA010: case 0xA020: case 0xA030:  // material colours
    case 0xA040: case 0xA041: case 0xA050: case 0xA052: case 0xA053: case 0xA084:  // percentages
    case 0xA200: case 0xA204: case 0xA210: case 0xA220: case 0xA230: case 0xA33A: case 0xA33C:
    case 0xA33D: case 0xA33E: case 0xA340: case 0xA342: case 0xA344: case 0xA346: case 0xA348:
    case 0xA34A: case 0xA34C:  // texture maps and masks
      return Body::Container;
    case 0x4000: return Body::NamedObject;
    case 0x4120: return Body::FaceArray;
    case 0x4600: return Body::Light;
    case 0x4610: return Body::Spotlight;
    case 0x4700: return Body::Camera;
    default: return Body::Leaf;
  }
}

std::string Hex(uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", id);
  return text;
}

// What the chunks of one triangle object (or one keyframe node) have declared
// so far.
struct Geometry {
  uint32_t points = 0;
  uint32_t faces = 0;
  long nodeId = -1;      // -1: no id chunk
  uint32_t parent = 0;   // the reader's parent id for a node without a header
};

constexpr uint32_t kNoParent = 0xFFFF;

class Checker {
 public:
  Checker(const uint8_t* data, size_t size, const std::string& path) : data_(data), size_(size), path_(path) {}

  Status file() {
    if (size_ < kHeader) return Refuse(path_, "too short for a 3DS file");
    const uint16_t root = uint16_t(data_[0] | (data_[1] << 8));
    if (root != 0x4D4D && root != 0x3DAA && root != 0xC23D) return Refuse(path_, "not a 3DS file");
    Geometry none;
    if (chunks(0, size_, 0, none)) return Status();
    return failure_.ok() ? Status::Failed() : failure_;
  }

 private:
  // Records the problem as the check's failure and returns false.
  bool fail(size_t at, const std::string& problem) {
    failure_ = Refuse(path_, "damaged 3DS chunk at offset " + std::to_string(at) + ": " + problem);
    return false;
  }

  // The chunks that fill [begin, end), inside the triangle object `geometry`
  // (the reader checks none of its indices, and computes face normals from the
  // points while it reads the faces).
  bool chunks(size_t begin, size_t end, int depth, Geometry& geometry) {
    if (depth > kMaxDepth) return fail(begin, "chunks nested too deeply");
    size_t at = begin;
    while (at < end) {
      if (end - at < kHeader) return fail(at, "a chunk header does not fit its parent");
      ByteCursor in(data_ + at, end - at);
      uint16_t id = 0;
      uint32_t length = 0;
      (void)in.u16(id);
      (void)in.u32(length);
      if (length < kHeader) return fail(at, "chunk " + Hex(id) + " is shorter than its header");
      if (length > end - at) return fail(at, "chunk " + Hex(id) + " runs past its parent");
      if (id == 0) return true;  // the reader reads no further in this parent
      if (!chunk(id, at + kHeader, at + length, depth, geometry)) return false;
      at += length;
    }
    return true;
  }

  // A name the reader keeps: zero-terminated within kMaxName characters.
  // `noEnd` is the problem of a name whose chunk holds no terminator.
  bool readName(ByteCursor& in, size_t at, const std::string& what, const std::string& noEnd) {
    std::string text;
    if (in.cString(text, kMaxName)) return true;
    ByteCursor rest = in;
    if (rest.cString(text, rest.remaining()))
      return fail(at, what + " longer than " + std::to_string(kMaxName) + " characters");
    return fail(at, noEnd);
  }

  bool chunk(uint16_t id, size_t begin, size_t end, int depth, Geometry& geometry) {
    ByteCursor in(data_ + begin, end - begin);
    uint16_t count = 0;
    switch (BodyOf(id)) {
      case Body::Container:
        if (id == 0x4100) {
          Geometry object;
          return chunks(begin, end, depth + 1, object);
        }
        if (id >= 0xB001 && id <= 0xB007) return node(begin, end, depth);
        return chunks(begin, end, depth + 1, geometry);
      case Body::NamedObject:
        if (!readName(in, begin, "object name", "object name without an end")) return false;
        return chunks(begin + in.position(), end, depth + 1, geometry);
      case Body::FaceArray: {
        if (!in.u16(count) || !in.has(uint64_t(count) * 8)) return fail(begin, "more faces than the chunk holds");
        for (uint16_t i = 0; i < count; ++i) {
          uint16_t corner[4] = {0, 0, 0, 0};  // three points and the flags
          for (uint16_t& word : corner) (void)in.u16(word);
          for (int k = 0; k < 3; ++k)
            if (corner[k] >= geometry.points)
              return fail(begin, "face " + std::to_string(i) + " names point " + std::to_string(corner[k]) + " of " +
                                     std::to_string(geometry.points));
        }
        geometry.faces = count;
        return chunks(begin + 2 + size_t(count) * 8, end, depth + 1, geometry);
      }
      case Body::Light:
        if (!in.has(12)) return fail(begin, "light without a position");
        return chunks(begin + 12, end, depth + 1, geometry);
      case Body::Spotlight:  // target, hot spot and fall-off
        if (!in.has(20)) return fail(begin, "spotlight without its target");
        return chunks(begin + 20, end, depth + 1, geometry);
      case Body::Camera:
        if (!in.has(32)) return fail(begin, "camera without its settings");
        return chunks(begin + 32, end, depth + 1, geometry);
      case Body::Leaf: break;
    }
    const uint32_t faces = geometry.faces;
    switch (id) {
      case 0x4110:  // points
        if (!in.u16(count) || !in.has(uint64_t(count) * 12)) return fail(begin, "more points than the chunk holds");
        geometry.points = count;
        break;
      case 0x4111:  // point flags
        if (!in.u16(count) || !in.has(uint64_t(count) * 2)) return fail(begin, "more point flags than the chunk holds");
        break;
      case 0x4140:  // texture coordinates
        if (!in.u16(count) || !in.has(uint64_t(count) * 8))
          return fail(begin, "more texture coordinates than the chunk holds");
        break;
      case 0x4130: {  // faces of one material
        if (!readName(in, begin, "material group name", "material group larger than its chunk")) return false;
        if (!in.u16(count) || !in.has(uint64_t(count) * 2))
          return fail(begin, "material group larger than its chunk");
        for (uint16_t i = 0; i < count; ++i) {
          uint16_t face = 0;
          (void)in.u16(face);
          if (face >= faces) return fail(begin, "material group names face " + std::to_string(face) + " of " +
                                                    std::to_string(faces));
        }
        break;
      }
      case 0xA000: case 0xA300: case 0xB011:  // material, map and instance names
      case 0x1100: case 0x4653: case 0x4654:   // background bitmap, projector and excluded object names
        if (!readName(in, begin, "name", "name without an end within its chunk")) return false;
        break;
      case 0xB00A:  // keyframer header: revision, file name, length
        if (!in.skip(2)) return fail(begin, "keyframer header too short");
        if (!readName(in, begin, "keyframer file name", "keyframer header too short")) return false;
        break;
      case 0xB030:  // node id
        if (!in.u16(count)) return fail(begin, "node id missing");
        geometry.nodeId = count;
        break;
      case 0xB010:  // node header: name, two flag words, parent id
        if (!readName(in, begin, "node name", "node header too short")) return false;
        if (!in.skip(4) || !in.u16(count)) return fail(begin, "node header too short");
        geometry.parent = count;
        break;
      case 0xB020: case 0xB021: case 0xB022: case 0xB023: case 0xB024: case 0xB025:
      case 0xB026: case 0xB027: case 0xB028: case 0xB029: {  // key tracks
        uint32_t keys = 0;
        // Flags, two unused words, the key count; every key holds at least
        // its frame number and flags.
        if (!in.skip(10) || !in.u32(keys) || !in.has(uint64_t(keys) * 6))
          return fail(begin, "track with more keys than its chunk holds");
        break;
      }
      default: break;
    }
    return true;
  }

  // A keyframe node. The reader links each node under the node its parent id
  // names, and moves nodes already read under a new node of their parent's
  // id: a parent named before its node is read, unique ids and no id of
  // "no parent" keep the hierarchy a tree (a cycle sends the reader into
  // endless recursion). A node without an id chunk gets its place among the
  // nodes as id, one without a header parent 0, as the reader gives them.
  bool node(size_t begin, size_t end, int depth) {
    Geometry tag;
    if (!chunks(begin, end, depth + 1, tag)) return false;
    if (tag.nodeId < 0) tag.nodeId = long(nodeCount_);
    ++nodeCount_;
    if (tag.nodeId == long(kNoParent)) return fail(begin, "keyframe node with the id that means no parent");
    if (!nodeIds_.insert(uint32_t(tag.nodeId)).second)
      return fail(begin, "keyframe node id " + std::to_string(tag.nodeId) + " given twice");
    if (tag.parent != kNoParent && (tag.parent == uint32_t(tag.nodeId) || !nodeIds_.count(tag.parent)))
      return fail(begin, "keyframe node " + std::to_string(tag.nodeId) + " names parent " +
                             std::to_string(tag.parent) + ", not a node before it");
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  const std::string& path_;
  Status failure_;
  std::unordered_set<uint32_t> nodeIds_;
  uint32_t nodeCount_ = 0;
};

}  // namespace

Status Check3dsChunks(const uint8_t* data, size_t size, const std::string& path) {
  return Checker(data, size, path).file();
}
