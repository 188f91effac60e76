// The sections of one mesh: the mesh section, ".geometry" in the indexed or
// the wedged encoding, ".mapping" and ".material".
#include <cmath>

#include "core/ByteCursor.h"
#include "level/internal/LevelContainer.h"

namespace {

// ---------------------------------------------------------------- reading

bool ReadPoint(ByteCursor& in, Vector3& p) { return in.f32(p.x) && in.f32(p.y) && in.f32(p.z); }

std::string MeshLabel(const Mesh& mesh) { return "mesh '" + mesh.name + "'"; }

// "<role> mesh '<name>'": refusal texts are made only when a refusal happens.
std::string What(const char* role, const Mesh& mesh) { return std::string(role) + " " + MeshLabel(mesh); }

// Indexed geometry: header, vertices, faces, face normals (skipped), corner
// normals; the bounding corners are not read.
bool ParseIndexedGeometry(LevelReader& reader, Mesh& mesh, ByteCursor in) {
  // The three header bytes are stored one per word in the order c2, c1, c0, as
  // WriteIndexedGeometry puts out headerBytes[2], [1], [0]. The two ignored words are the normal
  // count and the bounding corner count.
  uint32_t vertexCount = 0, faceCount = 0, ignored = 0, c2 = 0, c1 = 0, c0 = 0;
  if (!(ReadPoint(in, mesh.headerVector) && in.u32(vertexCount) && in.u32(faceCount) && in.u32(ignored) &&
        in.u32(ignored) && in.u32(c2) && in.u32(c1) && in.u32(c0)))
    return reader.fail(What("indexed geometry of", mesh) + ": header is truncated");
  mesh.SetHeaderBytes(uint8_t(c0), uint8_t(c1), uint8_t(c2));
  // A face takes 60 bytes: 12 of indices, 12 of face normal, 36 of corner normals. 8 vertices and
  // 12 faces need 96 + 720 = 816 bytes. The sum is 64-bit so large counts cannot wrap, and it
  // comes before the resizes so a false count allocates nothing. The unchecked reads below rely on
  // it.
  if (!in.has(uint64_t(vertexCount) * 12 + uint64_t(faceCount) * (12 + 12 + 36)))
    return reader.fail(What("indexed geometry of", mesh) + ": " + std::to_string(vertexCount) + " vertices and " +
                       std::to_string(faceCount) + " faces do not fit in its " + std::to_string(in.size()) +
                       "-byte section");
  mesh.vertices.resize(vertexCount);
  for (Vector3& p : mesh.vertices) ReadPoint(in, p);
  mesh.faces.assign(faceCount, Face());
  for (uint32_t i = 0; i < faceCount; ++i) {
    Face& face = mesh.faces[i];
    in.u32(face.v[0]);
    in.u32(face.v[1]);
    in.u32(face.v[2]);
    // Indexed geometry carries no material; the faces keep 0 unless ReadMappingAndMaterials fills
    // them in later.
    face.material = 0;
    face.attribute = 0;
  }
  in.skip(uint64_t(faceCount) * 12);  // face normals
  mesh.normals.resize(size_t(faceCount) * 3);
  for (uint32_t i = 0; i < faceCount; ++i) {
    for (uint32_t k = 0; k < 3; ++k) {
      // Normals are stored unshared, three per face in face order, so the index is computed, not
      // read: corner 1 of face 2 has normal 7.
      mesh.faces[i].n[k] = 3 * i + k;
      ReadPoint(in, mesh.normals[3 * size_t(i) + k]);
    }
  }
  return true;
}

// Wedged geometry: positions, one wedge per corner (position, normal, UV),
// the index list and the polygons, each a run of indices read as a fan.
bool ParseWedgedGeometry(LevelReader& reader, Mesh& mesh, ByteCursor in) {
  // The first two words are the material link and the no-material flag. Neither is needed here:
  // ReadMesh looks at the flag itself, and the materials are found through the mapping section.
  uint32_t ignored = 0, packed = 0, positionCount = 0, wedgeCount = 0, indexCount = 0, polygonCount = 0;
  if (!(in.u32(ignored) && in.u32(ignored) && in.u32(packed) && ReadPoint(in, mesh.headerVector) &&
        in.u32(positionCount) && in.u32(wedgeCount) && in.u32(indexCount) && in.u32(ignored) && in.u32(polygonCount)))
    return reader.fail(What("wedged geometry of", mesh) + ": header is truncated");
  mesh.SetHeaderBytes(uint8_t(packed >> 16), uint8_t(packed >> 8), uint8_t(packed));
  // A wedge is 32 bytes (position index 4, normal 12, UV 8, skipped 8) and a polygon 40 (two
  // words, normal 12, plane distance 4, two words, skipped 8). As in the indexed case, this check
  // must precede every allocation and covers the unchecked reads that follow.
  if (!in.has(uint64_t(positionCount) * 12 + uint64_t(wedgeCount) * 32 + uint64_t(indexCount) * 4 +
              uint64_t(polygonCount) * 40))
    return reader.fail(What("wedged geometry of", mesh) + ": " + std::to_string(positionCount) + " positions, " +
                       std::to_string(wedgeCount) + " wedges, " + std::to_string(indexCount) + " indices and " +
                       std::to_string(polygonCount) + " polygons do not fit in its " + std::to_string(in.size()) +
                       "-byte section");
  std::vector<Vector3> positions(positionCount);
  for (Vector3& p : positions) ReadPoint(in, p);
  // The mesh gets one vertex, UV and normal per wedge, not per position, so the three lists run in
  // parallel. 8 positions used by 24 wedges become 24 vertices.
  mesh.vertices.resize(wedgeCount);
  mesh.uvs.resize(wedgeCount);
  mesh.normals.resize(wedgeCount);
  for (uint32_t j = 0; j < wedgeCount; ++j) {
    uint32_t position = 0;
    in.u32(position);
    if (position >= positionCount)
      return reader.fail(What("wedged geometry of", mesh) + ": wedge " + std::to_string(j) + " uses position " +
                         std::to_string(position) + " of " + std::to_string(positionCount));
    mesh.vertices[j] = positions[position];
    ReadPoint(in, mesh.normals[j]);
    in.f32(mesh.uvs[j].u);
    in.f32(mesh.uvs[j].v);
    in.skip(8);
  }
  std::vector<uint32_t> indices(indexCount);
  for (uint32_t& index : indices) in.u32(index);
  // Polygons are runs of the index list; together they cannot hold more
  // corners than the list has, which also bounds the faces they make.
  uint64_t faceCount = 0, cornerCount = 0;
  // A copy of the cursor counts the faces ahead, leaving `in` at the first polygon for the pass
  // that builds them.
  ByteCursor polygons = in;
  for (uint32_t i = 0; i < polygonCount; ++i) {
    uint32_t corners = 0;
    polygons.u32(corners);
    polygons.skip(36);
    // A run of two corners or fewer makes no face. Leaving it out here also keeps the unsigned
    // corners - 2 from wrapping; the second pass skips the same polygons.
    if (corners <= 2) continue;
    cornerCount += corners;
    faceCount += corners - 2;
  }
  // When the corners exceed the index list, the loop below is bound to refuse the mesh, so nothing
  // is reserved for a face count that came from bad data.
  if (cornerCount <= indexCount) mesh.faces.reserve(size_t(faceCount));
  uint64_t cornersUsed = 0;
  for (uint32_t i = 0; i < polygonCount; ++i) {
    uint32_t corners = 0, first = 0, material = 0, attribute = 0;
    float d = 0.0f;
    in.u32(corners);
    in.u32(first);
    in.skip(12);  // face normal
    in.f32(d);
    in.u32(material);
    in.u32(attribute);
    in.skip(8);
    if (corners <= 2) continue;
    // Added in 64 bits, since first = 0xFFFFFFFF with 3 corners would wrap to 2 in 32 bits and
    // pass. The fan below reads no index beyond first + corners - 1.
    if (uint64_t(first) + corners > indexCount)
      return reader.fail(What("wedged geometry of", mesh) + ": polygon " + std::to_string(i) + " (" +
                         std::to_string(corners) + " corners from index " + std::to_string(first) + ") runs past the " +
                         std::to_string(indexCount) + " indices");
    cornersUsed += corners;
    // Runs that each fit may still overlap: with 6 indices, three polygons of 3 corners all
    // starting at 0 use 9 and are refused. Without this total, a small section could expand into a
    // huge number of faces.
    if (cornersUsed > indexCount)
      return reader.fail(What("wedged geometry of", mesh) + ": its polygons use more corners than its " +
                         std::to_string(indexCount) + " indices");
    // Each triangle joins the run's first corner to two neighbouring ones. Five corners give three
    // faces: (0,1,2), (0,2,3) and (0,3,4), counted from `first`.
    for (uint32_t t = 0; t + 2 < corners; ++t) {
      Face face;
      uint32_t corner[3] = {indices[first], indices[first + 1 + t], indices[first + 2 + t]};
      // One wedge number serves as vertex, UV and normal index because the three lists were filled
      // side by side.
      for (int k = 0; k < 3; ++k) face.v[k] = face.uv[k] = face.n[k] = corner[k];
      face.material = material;
      face.attribute = attribute;
      mesh.faces.push_back(face);
    }
  }
  return true;
}

// Needs the faces already built by the geometry parser, since an indexed mapping writes UV indices
// and materials into them. A wedged mesh has both in its geometry, so only the link word of its
// mapping is used.
bool ReadMappingAndMaterials(LevelReader& reader, Mesh& mesh, uint32_t mappingId) {
  const SectionEntry* mapping = reader.section(mappingId, "mapping of", &mesh.name);
  if (!mapping) return false;
  // Guarantees that rawMapping[0] exists when it is followed to the material section below.
  if (mapping->size < 4) return reader.fail(What("mapping of", mesh) + " is shorter than its link word");
  if (!reader.sectionWords(*mapping, mesh.rawMapping, "mapping of", &mesh.name)) return false;
  if (mesh.format == MeshFormatIndexed) {
    ByteCursor in(nullptr, 0);
    if (!reader.cursor(*mapping, in)) return false;
    uint32_t link = 0, uvCount = 0, faceCount = 0;
    if (!(in.u32(link) && in.u32(uvCount) && in.u32(faceCount)))
      return reader.fail(What("indexed mapping of", mesh) + ": header is truncated");
    if (uvCount > 0) {
      // Each face has 16 bytes here: three UV indices, then one material word. They are stored as
      // two separate runs, all the indices before all the materials, hence the two loops below.
      if (!in.has(uint64_t(uvCount) * 8 + uint64_t(faceCount) * 16))
        return reader.fail(What("indexed mapping of", mesh) + ": " + std::to_string(uvCount) + " UVs and " +
                           std::to_string(faceCount) + " faces do not fit in its " + std::to_string(mapping->size) +
                           "-byte section");
      mesh.uvs.resize(uvCount);
      for (Uv& uv : mesh.uvs) {
        in.f32(uv.u);
        in.f32(uv.v);
      }
      // Only faces the geometry has can take their corners; the words of any
      // others stay in the raw copy.
      for (uint32_t i = 0; i < faceCount; ++i) {
        uint32_t uv[3] = {0, 0, 0};
        in.u32(uv[0]);
        in.u32(uv[1]);
        in.u32(uv[2]);
        if (i < mesh.faces.size())
          for (int k = 0; k < 3; ++k) mesh.faces[i].uv[k] = uv[k];
      }
      for (uint32_t i = 0; i < faceCount; ++i) {
        uint32_t material = 0;
        in.u32(material);
        if (i < mesh.faces.size()) mesh.faces[i].material = material;
      }
    } else {
      // With no UVs nothing after the header is read, so faceCount needs no check against the
      // section; the loop is also bounded by the faces the geometry made.
      mesh.uvs.clear();
      for (uint32_t i = 0; i < faceCount && i < mesh.faces.size(); ++i)
        mesh.faces[i].uv[0] = mesh.faces[i].uv[1] = mesh.faces[i].uv[2] = 0;
    }
  }
  const SectionEntry* material = reader.section(mesh.rawMapping[0], "materials of", &mesh.name);
  if (!material) return false;
  ByteCursor in(nullptr, 0);
  if (!reader.cursor(*material, in)) return false;
  uint32_t count = 0;
  if (!in.u32(count)) return reader.fail(What("materials of", mesh) + ": material count is missing");
  // A material takes six words: three name ids and three words that are skipped. Two materials
  // therefore need 48 bytes plus the trailer after the count.
  if (!in.has(uint64_t(count) * 24 + sizeof mesh.materialTrailer))
    return reader.fail(What("materials of", mesh) + ": " + std::to_string(count) + " materials do not fit in its " +
                       std::to_string(material->size) + "-byte section");
  mesh.materials.resize(count);
  uint32_t id = 0;
  // Name ids are stored by column: the textures of all materials, then every map2, then every
  // bumpmap. Merging these loops would mix up the columns.
  for (Material& m : mesh.materials) {
    in.u32(id);
    m.texture = reader.name(id);
  }
  for (Material& m : mesh.materials) {
    in.u32(id);
    m.map2 = reader.name(id);
  }
  for (Material& m : mesh.materials) {
    in.u32(id);
    m.bumpmap = reader.name(id);
  }
  in.skip(uint64_t(count) * 12);
  in.bytes(mesh.materialTrailer, sizeof mesh.materialTrailer);
  return true;
}

// ---------------------------------------------------------------- writing

// A corner's point, normal or UV; a face index with no entry behind it (a
// mesh without UVs, say) gives zeros rather than memory it does not own.
Vector3 PointAt(const std::vector<Vector3>& list, uint32_t index) {
  return index < list.size() ? list[index] : Vector3();
}
Uv UvAt(const std::vector<Uv>& list, uint32_t index) { return index < list.size() ? list[index] : Uv(); }

// The unit normal of a face; (0, 0, 0) for a face of no area.
Vector3 FaceNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
  Vector3 e1 = p1 - p0;
  Vector3 e2 = p2 - p0;
  // The cross product of the two edges, in double to limit rounding. The points (0,0,0), (1,0,0),
  // (0,1,0) give (0,0,1); swapping the last two turns the normal around, so corner order matters.
  Vector3 c(float(double(e1.y) * e2.z - double(e1.z) * e2.y), float(double(e1.z) * e2.x - double(e1.x) * e2.z),
            float(double(e1.x) * e2.y - double(e1.y) * e2.x));
  float length = float(std::sqrt(double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z));
  // Written as a negated comparison so that a NaN length is caught as well as zero; an infinite
  // one is caught by the second test. Either would otherwise put unusable numbers into the file.
  if (!(length > 0.0f) || !std::isfinite(length)) return Vector3();
  double inverse = 1.0 / double(length);
  return Vector3(float(c.x * inverse), float(c.y * inverse), float(c.z * inverse));
}

// The eight corners of the box around the mesh's vertices: corner number =
// 4 * (x is max) + 2 * (z is max) + (y is max). A mesh without vertices gives
// eight zero points.
void WriteBoundingCorners(LevelWriter& w, const Mesh& mesh) {
  Vector3 low, high;
  // Starting from a real vertex keeps the origin out of the box: a mesh spanning x 5 to 9 must not
  // get a low x of 0.
  if (!mesh.vertices.empty()) low = high = mesh.vertices[0];
  for (const Vector3& p : mesh.vertices) {
    low.minimize(p);
    high.maximize(p);
  }
  // Corner 5, for example, is 4 + 1: greatest x, least z, greatest y.
  for (int corner = 0; corner < 8; ++corner) {
    w.f32((corner & 4) ? high.x : low.x);
    w.f32((corner & 1) ? high.y : low.y);
    w.f32((corner & 2) ? high.z : low.z);
  }
}

// No material: no materials at all, or a single one without a texture.
bool HasNoMaterial(const Mesh& mesh) {
  return mesh.materials.empty() || (mesh.materials.size() == 1 && mesh.materials[0].texture.empty());
}

// Writes the layout ParseIndexedGeometry reads, plus the parts it passes over. Normals are
// expanded to three per face, so 12 faces announce and store 36 however many the mesh shares; the
// 8 announces the bounding corners at the end.
void WriteIndexedGeometry(LevelWriter& w, const Mesh& mesh) {
  uint32_t faceCount = uint32_t(mesh.faces.size());
  w.vector3(mesh.headerVector);
  w.u32(uint32_t(mesh.vertices.size()));
  w.u32(faceCount);
  w.u32(3 * faceCount);
  w.u32(8);
  w.u32(mesh.headerBytes[2]);
  w.u32(mesh.headerBytes[1]);
  w.u32(mesh.headerBytes[0]);
  for (const Vector3& p : mesh.vertices) w.vector3(p);
  for (const Face& face : mesh.faces)
    for (int k = 0; k < 3; ++k) w.u32(face.v[k]);
  for (const Face& face : mesh.faces)
    w.vector3(FaceNormal(PointAt(mesh.vertices, face.v[0]), PointAt(mesh.vertices, face.v[1]),
                         PointAt(mesh.vertices, face.v[2])));
  for (const Face& face : mesh.faces)
    for (int k = 0; k < 3; ++k) w.vector3(PointAt(mesh.normals, face.n[k]));
  WriteBoundingCorners(w, mesh);
}

// Gives every face corner its own position, wedge and index, so all three counts are 3 *
// faceCount: two faces store 6, 6 and 6 with 2 polygons. Vertices shared in the model are no
// longer shared in the file.
void WriteWedgedGeometry(LevelWriter& w, const Mesh& mesh, uint32_t materialLink, bool noMaterial) {
  uint32_t faceCount = uint32_t(mesh.faces.size());
  uint32_t corners = 3 * faceCount;
  w.u32(materialLink);
  w.u32(noMaterial ? 1 : 0);
  // Packs the bytes with the first one highest, as ParseWedgedGeometry unpacks them: 1, 2, 3 gives
  // 0x010203.
  w.u32(uint32_t(mesh.headerBytes[0]) * 65536 + uint32_t(mesh.headerBytes[1]) * 256 + mesh.headerBytes[2]);
  w.vector3(mesh.headerVector);
  w.u32(corners);
  w.u32(corners);
  w.u32(corners);
  w.u32(8);
  w.u32(faceCount);
  for (const Face& face : mesh.faces)
    for (int k = 0; k < 3; ++k) w.vector3(PointAt(mesh.vertices, face.v[k]));
  for (uint32_t i = 0; i < faceCount; ++i) {
    const Face& face = mesh.faces[i];
    for (uint32_t k = 0; k < 3; ++k) {
      w.u32(3 * i + k);
      w.vector3(PointAt(mesh.normals, face.n[k]));
      Uv uv = UvAt(mesh.uvs, face.uv[k]);
      w.f32(uv.u);
      w.f32(uv.v);
      w.u32(1);
      w.u32(0);
    }
  }
  // As the wedges are already in corner order, the index list simply counts up, and polygon i is
  // the run of 3 starting at 3 * i.
  for (uint32_t i = 0; i < corners; ++i) w.u32(i);
  for (uint32_t i = 0; i < faceCount; ++i) {
    const Face& face = mesh.faces[i];
    Vector3 p0 = PointAt(mesh.vertices, face.v[0]);
    Vector3 normal = FaceNormal(p0, PointAt(mesh.vertices, face.v[1]), PointAt(mesh.vertices, face.v[2]));
    w.u32(3);
    w.u32(3 * i);
    w.vector3(normal);
    // The plane distance, chosen so that normal · p + d is 0 for points of the face: normal
    // (0,0,1) through z = 5 gives -5.
    w.f32(-normal.dot(p0));
    w.u32(noMaterial ? 0 : face.material);
    w.u32(face.attribute);
    w.u32(0);
    w.u32(0);
  }
  WriteBoundingCorners(w, mesh);
}

}  // namespace

// Follows the mesh section's links to the geometry and mapping. The format has to be settled
// before parsing, because neither encoding names itself, and the geometry is parsed before the
// mapping that refers to its faces. Any refusal drops the partly filled mesh.
std::unique_ptr<Mesh> ReadMesh(LevelReader& reader, size_t index) {
  const SectionEntry* entry = reader.section(uint32_t(index), "mesh section");
  if (!entry) return nullptr;
  ByteCursor head(nullptr, 0);
  if (!reader.cursor(*entry, head)) return nullptr;
  uint32_t nameId = 0, geometryId = 0, mappingId = 0;
  if (!(head.u32(nameId) && head.u32(geometryId) && head.u32(mappingId))) {
    reader.fail("mesh section " + std::to_string(index) + " is truncated");
    return nullptr;
  }
  auto mesh = std::make_unique<Mesh>();
  mesh->name = reader.name(nameId);
  const SectionEntry* geometry = reader.section(geometryId, "geometry of", &mesh->name);
  if (!geometry) return nullptr;
  if (mappingId == 0) {
    ByteCursor words(nullptr, 0);
    if (!reader.cursor(*geometry, words)) return nullptr;
    uint32_t kind = 0;
    if (!words.skip(4) || !words.u32(kind)) {
      reader.fail("geometry of " + MeshLabel(*mesh) + " is truncated");
      return nullptr;
    }
    // Without a mapping, the second geometry word decides. In wedged geometry it is the
    // no-material flag, 1; in indexed geometry the same place holds the y of headerVector, whose
    // float bits equal 1 only for a vanishingly small number.
    mesh->format = kind == 1 ? MeshFormatWedged : MeshFormatIndexed;
  } else {
    const SectionEntry* mapping = reader.section(mappingId, "mapping of", &mesh->name);
    if (!mapping) return nullptr;
    // A wedged mapping is the link word alone, 4 bytes; an indexed one has at least a 12-byte
    // header.
    mesh->format = mapping->size == 4 ? MeshFormatWedged : MeshFormatIndexed;
  }
  // The untouched words are kept beside the parsed model so that WriteMeshSections can copy them
  // back, including parts the parsers skip.
  if (!reader.sectionWords(*geometry, mesh->rawGeometry, "geometry of", &mesh->name)) return nullptr;
  ByteCursor words(nullptr, 0);
  if (!reader.cursor(*geometry, words)) return nullptr;
  bool parsed = mesh->format == MeshFormatWedged ? ParseWedgedGeometry(reader, *mesh, words)
                                                 : ParseIndexedGeometry(reader, *mesh, words);
  if (!parsed) return nullptr;
  if (mappingId != 0 && !ReadMappingAndMaterials(reader, *mesh, mappingId)) return nullptr;
  return mesh;
}

// The first pass over a mesh: adds its sections to the count and registers its strings. It must
// branch on hasMaterials() exactly as WriteMeshSections does, or the counted sections will not
// match those written.
MeshNames RegisterMeshNames(LevelWriter& w, const Mesh& mesh, uint32_t& sectionCount) {
  static const std::string kGeometry = ".geometry", kMapping = ".mapping", kMaterial = ".material";
  MeshNames names;
  sectionCount += 2;
  names.geometry = w.registerName(kGeometry);
  names.name = w.registerName(mesh.name);
  if (mesh.hasMaterials()) {
    sectionCount += 2;
    names.mapping = w.registerName(kMapping);
    names.material = w.registerName(kMaterial);
    for (size_t i = 0; i < mesh.materials.size(); ++i) {
      const Material& m = mesh.materials[i];
      // The writer finds these names by arithmetic from firstMaterial, so each material must
      // register exactly three, in this order, with nothing in between. The bumpmap of material 2
      // is firstMaterial + 8.
      LevelWriter::NameRef first = w.registerName(m.texture);
      if (i == 0) names.firstMaterial = first;
      w.registerName(m.map2);
      w.registerName(m.bumpmap);
    }
  }
  return names;
}

// Links are written before the sections they point to exist, on the rule that ids are consecutive:
// a mesh section 0x80000005 has geometry at ...6, mapping at ...7 and material at ...8. Nothing
// may begin another section in between or change the order.
void WriteMeshSections(LevelWriter& w, Mesh& mesh, const MeshNames& names) {
  bool materials = mesh.hasMaterials();
  mesh.sectionId = w.beginSection(names.name, SectionMesh);
  w.u32(w.nameId(names.name));
  w.u32(mesh.sectionId + 1);
  // Zero tells ReadMesh that there is neither mapping nor materials.
  w.u32(materials ? mesh.sectionId + 2 : 0);
  w.zeros(16);
  w.endSection();

  uint32_t materialLink = mesh.sectionId + 3;
  bool noMaterial = HasNoMaterial(mesh);
  // While rawGeometry holds words, they are what gets written, and the model's vertices, faces,
  // normals and UVs are not consulted. A change to those lists reaches the file only if
  // rawGeometry is empty.
  bool raw = !mesh.rawGeometry.empty();
  w.beginSection(names.geometry, SectionGeometry);
  if (raw) {
    // The links inside the copy follow the ids of this file.
    if (mesh.format != MeshFormatIndexed && mesh.rawGeometry.size() >= 2) {
      // Only wedged geometry starts with a link and a flag. In the indexed encoding these two
      // words are floats of headerVector, and patching them would damage it.
      mesh.rawGeometry[0] = noMaterial ? 0 : materialLink;
      mesh.rawGeometry[1] = noMaterial ? 1 : 0;
    }
    w.words(mesh.rawGeometry);
  } else if (mesh.format == MeshFormatIndexed) {
    WriteIndexedGeometry(w, mesh);
  } else {
    WriteWedgedGeometry(w, mesh, noMaterial ? 0 : materialLink, noMaterial);
  }
  w.endSection();
  if (!materials) return;

  w.beginSection(names.mapping, SectionMapping);
  if (raw && !mesh.rawMapping.empty()) {
    // The mapping's first word is the material link in both encodings, so it is patched whatever
    // the format.
    mesh.rawMapping[0] = materialLink;
    w.words(mesh.rawMapping);
  } else {
    // A loaded mesh that gained materials has no mapping to copy: the
    // mapping is written from the model, as for a new mesh.
    w.u32(materialLink);
    // A wedged mapping ends after the link; its size of 4 bytes is how ReadMesh recognises the
    // encoding.
    if (mesh.format == MeshFormatIndexed) {
      w.u32(uint32_t(mesh.uvs.size()));
      w.u32(uint32_t(mesh.faces.size()));
      for (const Uv& uv : mesh.uvs) {
        w.f32(uv.u);
        w.f32(uv.v);
      }
      for (const Face& face : mesh.faces)
        for (int k = 0; k < 3; ++k) w.u32(face.uv[k]);
      for (const Face& face : mesh.faces) w.u32(face.material);
    }
  }
  w.endSection();

  w.beginSection(names.material, SectionMaterial);
  w.u32(uint32_t(mesh.materials.size()));
  // Registered per material as texture, map2, bump map; stored column by column.
  const size_t count = mesh.materials.size();
  // With two materials the offsets from firstMaterial come out as 0, 3, 1, 4, 2, 5: both textures,
  // both map2, both bumpmaps.
  for (size_t column = 0; column < 3; ++column)
    for (size_t i = 0; i < count; ++i) w.u32(w.nameId(names.firstMaterial + LevelWriter::NameRef(3 * i + column)));
  // Fills the second half of each material's 24 bytes, which ReadMappingAndMaterials counts in its
  // size check and skips.
  for (size_t i = 0; i < mesh.materials.size() * 3; ++i) w.u32(128);
  w.bytes(mesh.materialTrailer, sizeof mesh.materialTrailer);
  w.endSection();
}
