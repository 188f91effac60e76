// 3DS files into meshes and instances, read through lib3ds.
//
// lib3ds's own operations (inverse matrix, point transform, normals, node
// evaluation, rotation matrix) compute in float as lib3ds does; our steps
// compute in double from the float inputs and round once when a float is
// stored.
#include <lib3ds/file.h>
#include <lib3ds/io.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/vector.h>

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "core/FileIO.h"
#include "core/Geometry.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "objects/Objects.h"

namespace {

// lib3ds reads the very bytes that were checked, from memory. A chunk the
// check does not descend into could still hold a sub-chunk of length 0, on
// which the reader would walk in place for ever; its chunk loops end at a
// chunk id of 0, so once it has read far more than the file holds it gets
// zeros only and the load counts as failed.
struct MemorySource {
  const uint8_t* data;
  size_t size;
  long position = 0;
  uint64_t budget = 0;  // bytes it may still read
  bool exhausted = false;
};

Lib3dsBool MemoryError(void*) { return LIB3DS_FALSE; }
long MemorySeek(void* self, long offset, Lib3dsIoSeek origin) {
  auto* source = static_cast<MemorySource*>(self);
  const long size = long(source->size);
  long base = origin == LIB3DS_SEEK_SET ? 0 : origin == LIB3DS_SEEK_CUR ? source->position : size;
  long target = base + offset;
  if (target < 0 || target > size) return -1;
  source->position = target;
  return 0;
}
long MemoryTell(void* self) { return static_cast<MemorySource*>(self)->position; }
size_t MemoryRead(void* self, void* buffer, size_t size) {
  auto* source = static_cast<MemorySource*>(self);
  const size_t left = source->size - size_t(source->position);
  size_t count = size < left ? size : left;
  if (count > source->budget) {
    source->exhausted = true;
    count = 0;
  }
  source->budget -= count;
  if (count) std::memcpy(buffer, source->data + source->position, count);
  // The reader takes a short read's value as it stands: past the end it gets
  // zeros, never whatever its variable held before.
  if (count < size) std::memset(static_cast<uint8_t*>(buffer) + count, 0, size - count);
  source->position += long(count);
  return count;
}
size_t MemoryWrite(void*, const void*, size_t) { return 0; }

struct FileDeleter {
  void operator()(Lib3dsFile* file) const { lib3ds_file_free(file); }
};
using FilePtr = std::unique_ptr<Lib3dsFile, FileDeleter>;

FilePtr LoadChecked(const uint8_t* data, size_t size) {
  MemorySource source{data, size};
  source.budget = 16 * uint64_t(size) + 4096;
  Lib3dsIo* io = lib3ds_io_new(&source, MemoryError, MemorySeek, MemoryTell, MemoryRead, MemoryWrite);
  if (!io) return nullptr;
  FilePtr file(lib3ds_file_new());
  const bool loaded = file && lib3ds_file_read(file.get(), io);
  lib3ds_io_free(io);
  return loaded && !source.exhausted ? std::move(file) : nullptr;
}

// Every face corner names a point of its mesh (lib3ds does not check this,
// and the normals would be read from outside the point list).
Status CheckFaces(const Lib3dsFile& file, const std::string& path) {
  for (const Lib3dsMesh* mesh = file.meshes; mesh; mesh = mesh->next)
    for (Lib3dsDword i = 0; i < mesh->faces; ++i)
      for (int k = 0; k < 3; ++k)
        if (mesh->faceL[i].points[k] >= mesh->points)
          return Refuse(path, std::string("mesh '") + mesh->name + "': face " + std::to_string(i) +
                                  " names point " + std::to_string(mesh->faceL[i].points[k]) + " of " +
                                  std::to_string(mesh->points));
  return Status();
}

void ImportVertices(Lib3dsMesh& source, Mesh& mesh) {
  Lib3dsMatrix inverse;
  lib3ds_matrix_copy(inverse, source.matrix);
  lib3ds_matrix_inv(inverse);
  mesh.vertices.resize(source.points);
  for (Lib3dsDword i = 0; i < source.points; ++i) {
    Lib3dsVector point;
    lib3ds_vector_transform(point, inverse, source.pointL[i].pos);
    mesh.vertices[i] = Vector3(point[0], point[1], point[2]);
  }
  (void)NormaliseMeshVertices(mesh);
}

void ImportFaces(Lib3dsFile& file, Lib3dsMesh& source, Mesh& mesh) {
  mesh.faces.assign(source.faces, Face());
  std::unordered_map<std::string, uint32_t> materialOfName;  // this mesh's names only
  for (Lib3dsDword i = 0; i < source.faces; ++i) {
    const Lib3dsFace& from = source.faceL[i];
    Face& face = mesh.faces[i];
    for (int k = 0; k < 3; ++k) face.v[k] = face.uv[k] = face.n[k] = from.points[k];
    const std::string name(from.material, strnlen(from.material, sizeof from.material));
    if (name == "Default") continue;  // index 0
    auto known = materialOfName.find(name);
    if (known != materialOfName.end()) {
      face.material = known->second;
      continue;
    }
    Lib3dsMaterial* defined = lib3ds_file_material_by_name(&file, name.c_str());
    if (!defined) continue;  // an unknown material: index 0
    face.material = uint32_t(mesh.materials.size());
    materialOfName.emplace(name, face.material);
    Material material;
    material.texture = defined->texture1_map.name;
    material.map2 = defined->opacity_map.name;
    material.bumpmap = defined->bump_map.name;
    mesh.materials.push_back(std::move(material));
  }
}

// One normal per point: each face writes its corners' normals, the last face
// sharing a point wins.
void ImportNormals(Lib3dsMesh& source, Mesh& mesh) {
  mesh.normals.assign(source.points, Vector3());
  if (source.faces == 0) return;
  std::vector<Lib3dsVector> corners(size_t(source.faces) * 3);
  lib3ds_mesh_calculate_normals(&source, corners.data());
  for (Lib3dsDword i = 0; i < source.faces; ++i)
    for (int k = 0; k < 3; ++k) {
      const float* n = corners[3 * size_t(i) + k];
      mesh.normals[source.faceL[i].points[k]] = Vector3(n[0], n[1], n[2]);
    }
}

std::unique_ptr<Mesh> ImportMesh(Lib3dsFile& file, Lib3dsMesh& source) {
  auto mesh = std::make_unique<Mesh>(std::string(source.name, strnlen(source.name, sizeof source.name)));
  ImportVertices(source, *mesh);
  mesh->uvs.reserve(source.texels);
  for (Lib3dsDword i = 0; i < source.texels; ++i) mesh->uvs.emplace_back(source.texelL[i][0], source.texelL[i][1]);
  ImportFaces(file, source, *mesh);
  ImportNormals(source, *mesh);
  mesh->SetHeaderBytes(100, 100, 100);
  return mesh;
}

void PlaceNode(Lib3dsNode& node, Instance& instance, const Mesh& mesh) {
  lib3ds_node_eval(&node, 0.0f);
  const Lib3dsObjectData& data = node.data.object;
  Quaternion q(data.rot[0], data.rot[1], data.rot[2], data.rot[3]);
  const Vector3 euler = QuaternionToEuler(q);
  instance.RX = euler.x;
  instance.RY = euler.y;
  instance.RZ = euler.z;
  const double m = mesh.importScale;
  const double S = double(data.scl[0]) * m;
  instance.S = float(S);
  Lib3dsMatrix rotation;
  lib3ds_matrix_identity(rotation);
  Lib3dsQuat turn = {data.rot[0], data.rot[1], data.rot[2], data.rot[3]};
  lib3ds_matrix_rotate(rotation, turn);
  const float c[3] = {mesh.headerVector.x, mesh.headerVector.y, mesh.headerVector.z};
  Lib3dsVector d, e;
  for (int a = 0; a < 3; ++a) d[a] = float(double(c[a]) - double(data.pivot[a]) / m);
  lib3ds_vector_transform(e, rotation, d);
  instance.X = float(double(data.pos[0]) + S * double(e[0]));
  instance.Y = float(double(data.pos[1]) + S * double(e[1]));
  instance.Z = float(double(data.pos[2]) + S * double(e[2]));
}

std::string NodeName(const Lib3dsNode& node) { return std::string(node.name, strnlen(node.name, sizeof node.name)); }

// Meshes no instance uses whose name an object node below the top level
// carries (the shape other tools write: every object under one root node).
void NoteNestedMeshes(const Lib3dsFile& file, const std::unordered_set<std::string>& placedMeshes, MessageSink& say) {
  std::unordered_set<std::string> nestedNames;
  std::vector<const Lib3dsNode*> work;  // without recursion: a chain of nodes may be long
  for (const Lib3dsNode* node = file.nodes; node; node = node->next) work.push_back(node->childs);
  while (!work.empty()) {
    const Lib3dsNode* node = work.back();
    work.pop_back();
    for (; node; node = node->next) {
      if (node->type == LIB3DS_OBJECT_NODE) nestedNames.insert(NodeName(*node));
      if (node->childs) work.push_back(node->childs);
    }
  }
  int meshes = 0, nested = 0;
  for (const Lib3dsMesh* mesh = file.meshes; mesh; mesh = mesh->next, ++meshes) {
    const std::string name(mesh->name, strnlen(mesh->name, sizeof mesh->name));
    if (!placedMeshes.count(name) && nestedNames.count(name)) ++nested;
  }
  if (nested)
    say.Trace("NOTE: %d of %d meshes have no instance: the object nodes naming them are under a parent node, "
              "and only top-level object nodes are placed\n",
              nested, meshes);
}

}  // namespace

namespace {

// The parse of bytes whose chunks have been checked.
Status ParseCheckedChunks(const uint8_t* data, size_t size, const std::string& path, const AddMeshFn& addMesh,
                          const PlaceInstanceFn& placeInstance, MessageSink& say) {
  FilePtr file = LoadChecked(data, size);
  if (!file) return Refuse(path, "not a 3DS file the reader accepts");
  if (Status s = CheckFaces(*file, path); !s) return s;
  for (Lib3dsMesh* source = file->meshes; source; source = source->next)
    addMesh(ImportMesh(*file, *source), path);
  std::unordered_set<std::string> placedMeshes;
  for (Lib3dsNode* node = file->nodes; node; node = node->next) {
    if (node->type != LIB3DS_OBJECT_NODE) continue;
    const std::string nodeName = NodeName(*node);
    if (nodeName == "$$$DUMMY") continue;
    auto instance = std::make_unique<Instance>();
    const char* instanceName = node->data.object.instance;
    const size_t instanceLength = strnlen(instanceName, sizeof node->data.object.instance);
    instance->name = instanceLength ? std::string(instanceName, instanceLength) : nodeName;
    Instance* placed = instance.get();
    const Mesh* mesh = placeInstance(std::move(instance), nodeName, path);
    if (!mesh) continue;
    placedMeshes.insert(mesh->name);
    PlaceNode(*node, *placed, *mesh);
  }
  NoteNestedMeshes(*file, placedMeshes, say);
  return Status();
}

}  // namespace

Status Parse3DSOnThisThread(const uint8_t* data, size_t size, const std::string& path, const AddMeshFn& addMesh,
                            const PlaceInstanceFn& placeInstance, MessageSink& say) {
  if (Status s = Check3dsChunks(data, size, path); !s) return s;
  // Where the platform can, the 3DS reader first reads the bytes in a process
  // of its own, saying nothing there (what it hands on stays there): a fault
  // of lib3ds on bytes the chunk check lets through ends that process alone,
  // and the bytes are refused. And lib3ds keeps the indentation of its chunk
  // trace in a buffer of the process that a read it gives up part-way leaves
  // deeper, for good: a few dozen such reads in one process overflow it. So
  // only bytes it reads whole, which leave the buffer as they found it, are
  // read here; lib3ds reads the same bytes the same way each time.
  if (ProcessesIsolate()) {
    std::vector<uint8_t> nothing;
    auto trial = [&](std::vector<uint8_t>&) {
      return ParseCheckedChunks(data, size, path, addMesh, placeInstance, SilentMessages());
    };
    if (Status s = RunIsolated(path, "the 3DS library", trial, nothing, true); !s) return s;
  }
  return ParseCheckedChunks(data, size, path, addMesh, placeInstance, say);
}

Status Parse3DS(const uint8_t* data, size_t size, const std::string& name, const AddMeshFn& addMesh,
                const PlaceInstanceFn& placeInstance, MessageSink& say) {
  // lib3ds links, evaluates and frees the keyframe nodes recursively: a chain
  // of 65 535 nodes needs far more than a main thread's stack.
  Status parsed;
  if (Status s = RunWithStack(name, kModelReaderStack,
                              [&] { parsed = Parse3DSOnThisThread(data, size, name, addMesh, placeInstance, say); });
      !s)
    return s;
  return parsed;
}

Status Read3DS(const std::string& path, const AddMeshFn& addMesh, const PlaceInstanceFn& placeInstance,
               MessageSink& say) {
  std::vector<uint8_t> bytes;
  if (Status s = ReadFileBytes(path, bytes, uint64_t(1) << 31); !s) return s;
  return Parse3DS(bytes.data(), bytes.size(), path, addMesh, placeInstance, say);
}

Status Import3DSIntoLevel(Level& level, const std::string& path, MessageSink& say) {
  std::unordered_map<std::string, Mesh*> imported;  // first mesh of each name
  auto addMesh = [&](std::unique_ptr<Mesh> mesh, const std::string&) {
    imported.emplace(mesh->name, mesh.get());
    level.meshes.push_back(std::move(mesh));
  };
  auto placeInstance = [&](std::unique_ptr<Instance> instance, const std::string& nodeName,
                           const std::string&) -> Mesh* {
    auto found = imported.find(nodeName);
    if (found == imported.end()) return nullptr;  // the instance is dropped
    instance->mesh = found->second;
    level.instances.push_back(std::move(instance));
    return found->second;
  };
  return Read3DS(path, addMesh, placeInstance, say);
}
