// The normalised frame every imported mesh is stored in.
#include "objects/Objects.h"

std::array<double, 3> NormaliseMeshVertices(Mesh& mesh) {
  if (mesh.vertices.empty()) {
    mesh.importScale = 1.0f;
    mesh.headerVector = Vector3(0, 0, 0);
    return {0.0, 0.0, 0.0};
  }
  // The bounds start inverted so that the first point replaces them; this works for coordinates
  // within 1e10 of zero.
  float low[3] = {1.0e10f, 1.0e10f, 1.0e10f};
  float high[3] = {-1.0e10f, -1.0e10f, -1.0e10f};
  for (const Vector3& v : mesh.vertices) {
    const float point[3] = {v.x, v.y, v.z};
    for (int a = 0; a < 3; ++a) {
      if (point[a] < low[a]) low[a] = point[a];
      if (point[a] > high[a]) high[a] = point[a];
    }
  }
  double extent = 0.0;
  double centre[3];
  for (int a = 0; a < 3; ++a) {
    const double edge = double(high[a]) - double(low[a]);
    if (edge > extent) extent = edge;
    centre[a] = (double(low[a]) + double(high[a])) * 0.5;
  }
  // Points that all coincide keep scale 1, centred on their box (all at 0).
  const double half = extent > 0.0 ? extent * 0.5 : 1.0;
  // A box of x 2..6, y 0..2, z 0..0 has extent 4, so half is 2 and k is 0.5. Its centre is (4, 1,
  // 0), so x = 6 becomes 1 and y = 2 becomes 0.5. headerVector is (2, 0.5, 0), and importScale *
  // (point + headerVector) gives the old point back: 2 * (1 + 2) = 6.
  const double k = 1.0 / half;
  for (Vector3& v : mesh.vertices)
    v = Vector3(float(k * v.x - k * centre[0]), float(k * v.y - k * centre[1]), float(k * v.z - k * centre[2]));
  mesh.importScale = float(half);
  mesh.headerVector = Vector3(float(k * centre[0]), float(k * centre[1]), float(k * centre[2]));
  return {centre[0], centre[1], centre[2]};
}
