// Small level files and levels made by the tests themselves.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/Endian.h"
#include "level/Level.h"
#include "level/LevelFile.h"

namespace leveltest {

// Each word takes 4 bytes, so the twelve words of a file header give its 48 bytes.
inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) AppendU32(out, w);
  return out;
}

inline void Put(std::vector<uint8_t>& out, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) AppendU32(out, w);
}

inline void PutF(std::vector<uint8_t>& out, std::initializer_list<float> floats) {
  for (float f : floats) AppendF32(out, f);
}

// A level container put together by hand: sections in the order added
// (section i has id i | 0x80000000), and a name table of the names given.
class ContainerBuilder {
 public:
  // Registers a string under the next id from 0x00A00000 (or an id given).
  uint32_t name(const std::string& text) {
    // A text seen before keeps its first id, so a section name used twice makes one table entry. A
    // new id counts all of names_, rawName entries included: after one rawName call the first new
    // text gets 0x00A00001.
    auto it = ids_.find(text);
    if (it != ids_.end()) return it->second;
    uint32_t id = 0x00A00000u + uint32_t(names_.size());
    names_.push_back({id, text});
    ids_[text] = id;
    return id;
  }
  // Bypasses ids_: neither the id nor the text is compared with earlier entries, so a table can be
  // given repeated ids or texts. A later name() of the same text adds an entry of its own.
  void rawName(uint32_t id, const std::string& text) { names_.push_back({id, text}); }

  // Adds a section; returns its id.
  uint32_t section(const std::string& sectionName, uint32_t kind, std::vector<uint8_t> bytes) {
    // Taken before the push_back, so it is the index of the new section with the top bit set: the
    // third section gets 0x80000002.
    uint32_t id = uint32_t(sections_.size()) | 0x80000000u;
    sections_.push_back({name(sectionName), kind, std::move(bytes)});
    return id;
  }
  // The id the next section will get.
  uint32_t nextId() const { return uint32_t(sections_.size()) | 0x80000000u; }
  // The mask drops the top bit and leaves the index. The id must belong to a section already
  // added, and the reference holds only until the next section() call, which may move the
  // sections.
  std::vector<uint8_t>& bytesOf(uint32_t id) { return sections_[id & 0x0FFFFFFF].bytes; }

  std::vector<uint8_t> build() const {
    // Room for the header and the directory comes first, because offsets are known only once the
    // data is appended. Bytes that no store below reaches stay zero. With two sections the data
    // starts at 48 + 64 = 112.
    std::vector<uint8_t> out(48 + 32 * sections_.size(), 0);
    std::vector<uint32_t> offsets;
    for (const auto& s : sections_) {
      offsets.push_back(uint32_t(out.size()));
      out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    }
    uint32_t nameOffset = uint32_t(out.size());
    for (const auto& n : names_) {
      // The length counts the closing zero byte: ".header" gives 8, and its entry takes 12 + 8 =
      // 20 bytes. The third word is 1 however often name() was asked for the text.
      Put(out, {n.first, uint32_t(n.second.size() + 1), 1});
      AppendBytes(out, n.second.data(), n.second.size());
      out.push_back(0);
    }
    for (size_t i = 0; i < sections_.size(); ++i) {
      // A pointer into out is usable here because nothing is appended any more; growth would move
      // the bytes.
      uint8_t* p = out.data() + 48 + 32 * i;
      StoreU32(p, sections_[i].nameId);
      StoreU32(p + 8, offsets[i]);
      StoreU32(p + 12, uint32_t(sections_[i].bytes.size()));
      StoreU32(p + 24, sections_[i].kind);
      StoreU32(p + 28, uint32_t(i) | 0x80000000u);
    }
    StoreU32(out.data(), 0x0ACEBABEu);
    StoreU32(out.data() + 4, uint32_t(out.size()));
    StoreU32(out.data() + 8, uint32_t(sections_.size()));
    StoreU32(out.data() + 12, uint32_t(names_.size()));
    StoreU32(out.data() + 16, uint32_t(out.size() - nameOffset));
    StoreU32(out.data() + 20, nameOffset);
    // Bytes 28 and 32 carry the same 12 and 10 that the write tests expect in their file headers.
    StoreU32(out.data() + 28, 12);
    StoreU32(out.data() + 32, 10);
    return out;
  }

 private:
  struct Section {
    uint32_t nameId;
    uint32_t kind;
    std::vector<uint8_t> bytes;
  };
  std::vector<std::pair<uint32_t, std::string>> names_;
  // Serves only the lookup in name(); the table itself is written from names_, in the order of
  // adding.
  std::map<std::string, uint32_t> ids_;
  std::vector<Section> sections_;
};

// An instance record of the ".region" section.
inline void PutInstance(std::vector<uint8_t>& out, uint32_t meshId, uint32_t nameId, float x, uint32_t valueId,
                        uint32_t hasValues) {
  // A record is 8 + 28 + 8 = 44 bytes: x lies at byte 8, valueId at 36 and hasValues at 40. The
  // fixed floats are exact in binary, so a reader's result can be compared with ==.
  Put(out, {meshId, nameId});
  PutF(out, {x, 2.0f, 3.0f, 0.5f, 0.25f, 0.125f, 1.5f});
  Put(out, {valueId, hasValues});
}

// A value table with no names and no records.
inline std::vector<uint8_t> EmptyValueTable() {
  std::vector<uint8_t> out;
  WriteValueTable({}, out);
  return out;
}

// The five words of a 32-byte directory entry that the tests look at. ReadDirectory fills them by
// position, so the order here must match its list.
struct DirectoryEntry {
  uint32_t nameId, offset, size, kind, sectionId;
};

// Trusts the count at byte 8 and checks no bounds: the file must hold at least 48 + 32 * count
// bytes.
inline std::vector<DirectoryEntry> ReadDirectory(const std::vector<uint8_t>& file) {
  std::vector<DirectoryEntry> entries;
  uint32_t count = LoadU32(file.data() + 8);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = file.data() + 48 + 32 * i;
    entries.push_back({LoadU32(p), LoadU32(p + 8), LoadU32(p + 12), LoadU32(p + 24), LoadU32(p + 28)});
  }
  return entries;
}

// The bytes of directory entry i.
inline std::vector<uint8_t> SectionBytes(const std::vector<uint8_t>& file, size_t i) {
  // Here i is a position in the directory, not a section id; for id 0x80000005 pass 5. An i past
  // the count is not caught.
  DirectoryEntry e = ReadDirectory(file)[i];
  return std::vector<uint8_t>(file.begin() + e.offset, file.begin() + e.offset + e.size);
}

inline std::unique_ptr<Value> Group(const std::string& name) { return std::make_unique<Value>(ValueKind::Group, name); }
inline std::unique_ptr<Value> Text(const std::string& name, const std::string& text) {
  auto v = std::make_unique<Value>(ValueKind::String, name);
  v->text = text;
  return v;
}

// A triangle (0,0,0), (1,0,0), (0,1,0) with one UV and normal per corner.
inline std::unique_ptr<Mesh> TriangleMesh(const std::string& name, MeshFormat format) {
  // The corners run so that (1,0,0) x (0,1,0) gives the face normal (0,0,1), the same as the
  // corner normals. No material is added and the face's material and attribute keep their
  // defaults, which some tests read back.
  auto mesh = std::make_unique<Mesh>(name);
  mesh->format = format;
  mesh->vertices = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};
  mesh->uvs = {Uv(0, 0), Uv(1, 0), Uv(0, 1)};
  mesh->normals = {Vector3(0, 0, 1), Vector3(0, 0, 1), Vector3(0, 0, 1)};
  Face face;
  for (uint32_t k = 0; k < 3; ++k) face.v[k] = face.uv[k] = face.n[k] = k;
  mesh->faces.push_back(face);
  return mesh;
}

// A level with both encodings, materials, values and several instances per
// mesh, every mesh with values used by an instance.
inline void MakeSampleLevel(Level& level) {
  // Wedged, two materials, a value group with nested values.
  auto rock = std::make_unique<Mesh>("Rock");
  rock->vertices = {Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(2, 3, 0), Vector3(0, 3, 1)};
  rock->uvs = {Uv(0, 0), Uv(1, 0), Uv(1, 1), Uv(0, 1)};
  rock->normals = {Vector3(0, 0, 1), Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0.6f, 0.8f, 0)};
  Face a, b;
  // The two faces share the edge 0-2 and split the four vertices into two triangles. UV and normal
  // indices copy the position indices, unlike in the box below.
  a.v[0] = 0, a.v[1] = 1, a.v[2] = 2;
  b.v[0] = 0, b.v[1] = 2, b.v[2] = 3;
  for (int k = 0; k < 3; ++k) a.uv[k] = a.n[k] = a.v[k], b.uv[k] = b.n[k] = b.v[k];
  b.material = 1;
  b.attribute = 7;
  rock->faces = {a, b};
  rock->materials = {{"rock.bmp", "", "rockbump.bmp"}, {"moss.bmp", "m2", ""}};
  rock->headerVector = Vector3(1, 1.5f, 0.5f);
  // Three different values show a swapped order: a wedged header packs them as 100 * 65536 + 50 *
  // 256 + 25 = 0x643219.
  rock->SetHeaderBytes(100, 50, 25);
  // The first and last of the 20 trailer bytes are set, so a trailer that is shifted or cut short
  // shows.
  rock->materialTrailer[0] = 9;
  rock->materialTrailer[19] = 0xEE;
  rock->values = Group("Rock");
  rock->values->append(Text("Class", "CInstance"));
  rock->values->setInt("Height", 12);
  rock->values->setFloat("Diffuse", 0.75f);
  auto flag = std::make_unique<Value>(ValueKind::Bool, "Visible");
  flag->makeBool(true);
  rock->values->append(std::move(flag));
  auto inner = Group("Anim");
  inner->setInt("A00", 3);
  inner->append(std::make_unique<Value>(ValueKind::Empty, "Nothing"));
  rock->values->append(std::move(inner));

  // Indexed, one material, values.
  auto box = TriangleMesh("Box", MeshFormatIndexed);
  // Four positions now stand against three UVs and three normals. The second face uses position 3
  // with UV 2 and normal 0, so a reader or writer that takes one index for all three gives a
  // different mesh.
  box->vertices.push_back(Vector3(5, 5, 5));
  Face second;
  second.v[0] = 0, second.v[1] = 1, second.v[2] = 3;
  second.uv[0] = 0, second.uv[1] = 1, second.uv[2] = 2;
  second.n[0] = 2, second.n[1] = 1, second.n[2] = 0;
  box->faces.push_back(second);
  box->materials = {{"box.bmp", "", ""}};
  box->SetHeaderBytes(1, 2, 3);
  box->values = Group("Box");
  box->values->append(Text("Class", "CGun"));

  // Wedged without materials or values; indexed without materials.
  auto plain = TriangleMesh("Plain", MeshFormatWedged);
  auto flat = TriangleMesh("Flat", MeshFormatIndexed);

  // The moves below leave the unique_ptrs null, so the plain pointers are taken first. They stay
  // good while the level owns the meshes, even when its vector grows.
  Mesh* rockMesh = rock.get();
  Mesh* boxMesh = box.get();
  Mesh* plainMesh = plain.get();
  Mesh* flatMesh = flat.get();
  level.meshes.push_back(std::move(rock));
  level.meshes.push_back(std::move(box));
  level.meshes.push_back(std::move(plain));
  level.meshes.push_back(std::move(flat));
  auto place = [&](const std::string& name, Mesh* mesh, float x) {
    auto instance = std::make_unique<Instance>();
    instance->name = name;
    instance->mesh = mesh;
    instance->X = x;
    instance->Y = -x;
    instance->Z = 0.5f;
    instance->RX = 0.1f;
    instance->RY = 0.2f;
    instance->RZ = 0.3f;
    instance->S = 1.25f;
    level.instances.push_back(std::move(instance));
  };
  // Instances of one mesh are not next to each other, and each x differs, so a changed order or a
  // mesh mixed up with another can be seen.
  place("Rock-00", rockMesh, 1);
  place("Box-00", boxMesh, 2);
  place("Rock-01", rockMesh, 3);
  place("Plain-00", plainMesh, 4);
  place("Box-01", boxMesh, 5);
  place("Flat-00", flatMesh, 6);
  place("Rock-02", rockMesh, 7);
}

}  // namespace leveltest
