// Box, diamond and sphere meshes (see BuiltinShapes.h).
#include "textscene/internal/BuiltinShapes.h"

#include <cmath>

namespace textscene {
namespace {

// Clearing makes vertex numbers start at 0 again, which the fixed indices in the builders rely on.
// The one texture coordinate is all a shape has, and the materials are left alone.
void StartShape(Mesh& mesh) {
  mesh.vertices.clear();
  mesh.uvs.clear();
  mesh.normals.clear();
  mesh.faces.clear();
  mesh.uvs.emplace_back(0.0f, 0.0f);
}

// Appends a vertex and, parallel to it, its direction from the centre.
void AddVertex(Mesh& mesh, float x, float y, float z) {
  mesh.vertices.emplace_back(x, y, z);
  // The point must not be the centre itself, where the length is 0 and the normal would be NaN.
  double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
  mesh.normals.emplace_back(float(x / length), float(y / length), float(z / length));
}

// One index serves for both position and normal, since AddVertex appends them in pairs. Corners
// are given counter-clockwise as seen from outside.
void AddFace(Mesh& mesh, uint32_t a, uint32_t b, uint32_t c) {
  Face face;
  face.v[0] = face.n[0] = a;
  face.v[1] = face.n[1] = b;
  face.v[2] = face.n[2] = c;
  face.material = 0;
  face.attribute = 4;
  mesh.faces.push_back(face);
}

}  // namespace

float SphereRingRadius() { return float(std::sin(double(kSphereRingStep))); }

// The instance only points at the mesh, so the mesh must outlive it.
std::unique_ptr<Instance> PlaceInstance(const std::string& name, Mesh* mesh, const Vector3& position,
                                        const Vector3& rotation, float scale) {
  std::unique_ptr<Instance> instance(new Instance);
  instance->name = name;
  instance->mesh = mesh;
  instance->X = position.x;
  instance->Y = position.y;
  instance->Z = position.z;
  instance->RX = rotation.x;
  instance->RY = rotation.y;
  instance->RZ = rotation.z;
  instance->S = scale;
  return instance;
}

// The caller receives the instance as the result and owns the still empty mesh through `mesh`. A
// mesh held there before is destroyed, so no instance may still point at it.
std::unique_ptr<Instance> NewPlacedMesh(const std::string& name, const Vector3& position,
                                        const Vector3& rotation, float scale,
                                        std::unique_ptr<Mesh>& mesh) {
  mesh.reset(new Mesh(name));
  return PlaceInstance(name, mesh.get(), position, rotation, scale);
}

// The sizes are half extents. Corners 0 to 3 lie at +hz, and corner i + 4 is corner i moved to
// -hz.
void BuildBox(Mesh& mesh, float hx, float hy, float hz) {
  StartShape(mesh);
  AddVertex(mesh, hx, hy, hz);
  AddVertex(mesh, -hx, hy, hz);
  AddVertex(mesh, -hx, -hy, hz);
  AddVertex(mesh, hx, -hy, hz);
  AddVertex(mesh, hx, hy, -hz);
  AddVertex(mesh, -hx, hy, -hz);
  AddVertex(mesh, -hx, -hy, -hz);
  AddVertex(mesh, hx, -hy, -hz);
  AddFace(mesh, 0, 1, 2);
  AddFace(mesh, 0, 2, 3);
  for (uint32_t i = 0; i < 4; ++i) {
    // Wraps the last side round to the first: i = 3 gives j = 0 and the faces 3, 7, 4 and 3, 4, 0.
    uint32_t j = (i + 1) % 4;
    AddFace(mesh, i, i + 4, j + 4);
    AddFace(mesh, i, j + 4, j);
  }
  AddFace(mesh, 4, 7, 6);
  AddFace(mesh, 4, 6, 5);
}

void BuildDiamond(Mesh& mesh) {
  StartShape(mesh);
  AddVertex(mesh, 0, 0, 1);
  AddVertex(mesh, 1, 0, 0);
  AddVertex(mesh, 0, 1, 0);
  AddVertex(mesh, -1, 0, 0);
  AddVertex(mesh, 0, -1, 0);
  AddVertex(mesh, 0, 0, -1);
  AddFace(mesh, 0, 1, 2);
  AddFace(mesh, 0, 2, 3);
  AddFace(mesh, 0, 3, 4);
  AddFace(mesh, 0, 4, 1);
  // The lower faces run round the other way, so that they too face outwards.
  AddFace(mesh, 5, 2, 1);
  AddFace(mesh, 5, 3, 2);
  AddFace(mesh, 5, 4, 3);
  AddFace(mesh, 5, 1, 4);
}

void BuildSphere(Mesh& mesh) {
  StartShape(mesh);
  const float radius = SphereRingRadius();
  AddVertex(mesh, 0, 0, 1);
  // Vertices 1 to 6 form the first ring and 7 to 12 the second, with the poles at 0 and 13.
  for (float height : {kSphereRingHeight, -kSphereRingHeight}) {
    for (int i = 0; i < 6; ++i) {
      float angle = float(i) * kSphereRingStep;  // one float product
      AddVertex(mesh, float(double(radius) * std::cos(double(angle))),
                float(double(radius) * std::sin(double(angle))), height);
    }
  }
  AddVertex(mesh, 0, 0, -1);
  for (uint32_t i = 1; i <= 6; ++i) AddFace(mesh, 0, i, (i % 6) + 1);
  for (uint32_t i = 1; i <= 6; ++i) {
    AddFace(mesh, i, i + 6, (i % 6) + 7);
    AddFace(mesh, i, (i % 6) + 7, (i % 6) + 1);
  }
  // The next corner wraps from 12 to 7: i = 12 gives the face 13, 7, 12.
  for (uint32_t i = 7; i <= 12; ++i) AddFace(mesh, 13, ((i - 6) % 6) + 7, i);
}

}  // namespace textscene
