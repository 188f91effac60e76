// The box level mesh of the glTF tests and benchmarks, and the placed
// geometry the tests compare.
#pragma once
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "level/Level.h"

namespace gltftest {

// A box of 12 triangles on its own points, two materials (sides and top),
// texture coordinates and normals per corner.
inline std::unique_ptr<Mesh> BoxMesh(const std::string& name, float sx, float sy, float sz, const std::string& texture) {
  auto mesh = std::make_unique<Mesh>(name);
  // The bits of i pick the signs: bit 0 for x, bit 1 for y, bit 2 for z. Point 5 (binary 101) is
  // (sx, -sy, sz), so the sizes are half extents.
  for (int i = 0; i < 8; ++i)
    mesh->vertices.emplace_back((i & 1) ? sx : -sx, (i & 2) ? sy : -sy, (i & 4) ? sz : -sz);
  // Each row goes round one side counter-clockwise seen from outside, for positive sizes, and
  // matches the normal in the same row below; reordering one table alone breaks that.
  const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  mesh->uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int q = 0; q < 6; ++q) {
    mesh->normals.emplace_back(normals[q][0], normals[q][1], normals[q][2]);
    for (int t = 0; t < 2; ++t) {
      Face face;
      // Splits the quad along its 0-2 diagonal into corners 0, 1, 2 and 0, 2, 3. A corner number
      // is also its index into uvs: for q = 1, t = 1 the points are 4, 7, 6 with coordinates 0, 2,
      // 3.
      const int corners[3] = {0, t ? 2 : 1, t ? 3 : 2};
      for (int k = 0; k < 3; ++k) {
        face.v[k] = quads[q][corners[k]];
        face.uv[k] = uint32_t(corners[k]);
        face.n[k] = uint32_t(q);
      }
      // Quad 1 faces +Z, the top; the index must fit the order of the materials set below.
      face.material = q == 1 ? 1 : 0;
      mesh->faces.push_back(face);
    }
  }
  mesh->materials = {Material{texture, "", ""}, Material{"", "", ""}};
  mesh->values = std::make_unique<Value>(ValueKind::Group, name);
  auto className = std::make_unique<Value>(ValueKind::String, "Class");
  className->text = "CTerrainObj";
  mesh->values->append(std::move(className));
  mesh->values->setInt("Height", 1);
  mesh->values->setFloat("Diffuse", 1.0f);
  return mesh;
}

// The placed face corners of the instance named `name`, sorted.
inline std::vector<std::array<double, 3>> PlacedCorners(const Level& level, const std::string& name) {
  std::vector<std::array<double, 3>> out;
  for (const auto& instance : level.instances) {
    if (!instance || instance->name != name || !instance->mesh) continue;
    const Quaternion q = EulerToQuaternion(Vector3(instance->RX, instance->RY, instance->RZ));
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    // The rotation matrix of q, which holds for a unit quaternion.
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    for (const Face& face : instance->mesh->faces)
      for (int k = 0; k < 3; ++k) {
        const Vector3& v = instance->mesh->vertices[face.v[k]];
        std::array<double, 3> p;
        for (int a = 0; a < 3; ++a)
          p[size_t(a)] = (&instance->X)[a] + instance->S * (r[a][0] * v.x + r[a][1] * v.y + r[a][2] * v.z);
        out.push_back(p);
      }
  }
  // Sorting makes the result independent of face order. Shared points stay repeated, so one box
  // gives 36 entries.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace gltftest
