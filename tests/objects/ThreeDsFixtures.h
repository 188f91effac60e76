// 3DS files for the import tests, written through lib3ds's own writer.
#pragma once
#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/tracks.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace threeds {

// Faces index into points, and texels run in point order because a 3DS face uses the same index
// for both. Every list is written at its own length, and an empty texels list leaves the mesh
// without texture coordinates.
struct MeshSpec {
  std::string name;
  std::vector<std::array<float, 3>> points;  // in the mesh's own frame
  std::vector<std::array<uint16_t, 3>> faces;
  std::vector<std::string> faceMaterials;  // one per face; "" for none
  std::array<float, 3> origin{0, 0, 0};    // the mesh matrix's translation
  std::vector<std::array<float, 2>> texels;
};

struct MaterialSpec {
  std::string name, texture, opacity, bump;
};

// An object node finds its mesh by name, so name has to equal a MeshSpec's name. The defaults
// describe an unmoved, unturned, unscaled placement.
struct NodeSpec {
  std::string name;
  std::string instance;
  std::array<float, 3> pivot{0, 0, 0};
  std::array<float, 3> position{0, 0, 0};
  std::array<float, 3> axis{0, 0, 1};
  float angle = 0.0f;
  std::array<float, 3> scale{1, 1, 1};
  // Any value other than LIB3DS_OBJECT_NODE makes Write3ds create a camera node, which gets a name
  // and ids but none of the placement fields above.
  int type = LIB3DS_OBJECT_NODE;
};

struct SceneSpec {
  std::vector<MaterialSpec> materials;
  std::vector<MeshSpec> meshes;
  std::vector<NodeSpec> nodes;
};

// Cuts names that do not fit the fixed-size lib3ds fields: with size 4, "Wooden" becomes "Woo"
// plus the terminator. The explicit zero is needed because strncpy adds none when the text fills
// the space. size must be at least 1, or size - 1 wraps around.
inline void CopyName(char* to, size_t size, const std::string& from) {
  std::strncpy(to, from.c_str(), size - 1);
  to[size - 1] = 0;
}

// Writes the scene with lib3ds; true when lib3ds saved it.
inline bool Write3ds(const SceneSpec& scene, const std::string& path) {
  // The file takes ownership of each material, mesh and node inserted below, so the single
  // lib3ds_file_free at the end releases them all.
  Lib3dsFile* file = lib3ds_file_new();
  for (const MaterialSpec& spec : scene.materials) {
    Lib3dsMaterial* material = lib3ds_material_new();
    CopyName(material->name, sizeof material->name, spec.name);
    CopyName(material->texture1_map.name, sizeof material->texture1_map.name, spec.texture);
    CopyName(material->opacity_map.name, sizeof material->opacity_map.name, spec.opacity);
    CopyName(material->bump_map.name, sizeof material->bump_map.name, spec.bump);
    lib3ds_file_insert_material(file, material);
  }
  for (const MeshSpec& spec : scene.meshes) {
    Lib3dsMesh* mesh = lib3ds_mesh_new(spec.name.c_str());
    lib3ds_matrix_identity(mesh->matrix);
    for (int a = 0; a < 3; ++a) mesh->matrix[3][a] = spec.origin[a];
    lib3ds_mesh_new_point_list(mesh, Lib3dsDword(spec.points.size()));
    // 3DS stores points already moved by the mesh matrix, so the origin goes into both. Point x =
    // 1 with origin x = 10 is stored as 11 beside a translation of 10, and undoing the matrix
    // gives 1 again.
    for (size_t i = 0; i < spec.points.size(); ++i)
      for (int a = 0; a < 3; ++a) mesh->pointL[i].pos[a] = spec.points[i][a] + spec.origin[a];
    if (!spec.texels.empty()) {
      lib3ds_mesh_new_texel_list(mesh, Lib3dsDword(spec.texels.size()));
      for (size_t i = 0; i < spec.texels.size(); ++i) {
        mesh->texelL[i][0] = spec.texels[i][0];
        mesh->texelL[i][1] = spec.texels[i][1];
      }
    }
    lib3ds_mesh_new_face_list(mesh, Lib3dsDword(spec.faces.size()));
    for (size_t i = 0; i < spec.faces.size(); ++i) {
      for (int k = 0; k < 3; ++k) mesh->faceL[i].points[k] = spec.faces[i][k];
      if (i < spec.faceMaterials.size())
        CopyName(mesh->faceL[i].material, sizeof mesh->faceL[i].material, spec.faceMaterials[i]);
    }
    lib3ds_file_insert_mesh(file, mesh);
  }
  // Ids follow the order of scene.nodes, cameras included, so the first node is 0 and the second
  // 1. Every node is written as top level.
  Lib3dsWord id = 0;
  for (const NodeSpec& spec : scene.nodes) {
    Lib3dsNode* node = spec.type == LIB3DS_OBJECT_NODE ? lib3ds_node_new_object() : lib3ds_node_new_camera();
    CopyName(node->name, sizeof node->name, spec.name);
    node->node_id = id++;
    node->parent_id = LIB3DS_NO_PARENT;
    if (spec.type == LIB3DS_OBJECT_NODE) {
      Lib3dsObjectData& data = node->data.object;
      CopyName(data.instance, sizeof data.instance, spec.instance);
      for (int a = 0; a < 3; ++a) data.pivot[a] = spec.pivot[a];
      // Each track gets a single key, which makes the pose constant over the whole animation. The
      // track owns its key once inserted.
      Lib3dsLin3Key* position = lib3ds_lin3_key_new();
      for (int a = 0; a < 3; ++a) position->value[a] = spec.position[a];
      lib3ds_lin3_track_insert(&data.pos_track, position);
      Lib3dsQuatKey* rotation = lib3ds_quat_key_new();
      for (int a = 0; a < 3; ++a) rotation->axis[a] = spec.axis[a];
      rotation->angle = spec.angle;
      lib3ds_quat_track_insert(&data.rot_track, rotation);
      Lib3dsLin3Key* scale = lib3ds_lin3_key_new();
      for (int a = 0; a < 3; ++a) scale->value[a] = spec.scale[a];
      lib3ds_lin3_track_insert(&data.scl_track, scale);
    }
    lib3ds_file_insert_node(file, node);
  }
  const bool saved = lib3ds_file_save(file, path.c_str());
  lib3ds_file_free(file);
  return saved;
}

// A box of the given half sizes around `centre`, as 8 points and 12 faces.
inline MeshSpec Box(const std::string& name, std::array<float, 3> centre, std::array<float, 3> half,
                    const std::string& material = "") {
  MeshSpec mesh;
  mesh.name = name;
  // The bits of i pick the corner's side: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 (binary
  // 101) is at +x, -y, +z.
  for (int i = 0; i < 8; ++i)
    mesh.points.push_back({centre[0] + ((i & 1) ? half[0] : -half[0]), centre[1] + ((i & 2) ? half[1] : -half[1]),
                           centre[2] + ((i & 4) ? half[2] : -half[2])});
  // Two triangles per side, in the order -z, +z, -y, +y, -x, +x. All wind clockwise seen from
  // outside, so a changed triangle must keep that direction to stay consistent with its
  // neighbours.
  mesh.faces = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
  mesh.faceMaterials.assign(12, material);
  return mesh;
}

// A box mesh "Box" of material "Wood" (wood.bmp), placed by one top-level
// node turned about a slanted axis and scaled 2: a 3DS file every importer
// can be compared on.
inline SceneSpec TurnedBoxScene() {
  SceneSpec scene;
  scene.materials = {{"Wood", "wood.bmp", "", ""}};
  // The box spans x 0 to 10, y -1 to 3 and z -3 to -1, so it is off centre and a mistake in
  // rotation or scaling also shifts it.
  scene.meshes = {Box("Box", {5, 1, -2}, {5, 2, 1}, "Wood")};
  NodeSpec node;
  node.name = "Box";
  node.position = {30, -12, 4};
  // Not a unit vector: 0.04 + 0.25 + 0.64 = 0.93, a length of about 0.96, so a reader has to
  // normalise it to get a true rotation.
  node.axis = {0.2f, 0.5f, 0.8f};
  node.angle = 0.9f;
  node.scale = {2, 2, 2};
  scene.nodes = {node};
  return scene;
}

}  // namespace threeds
