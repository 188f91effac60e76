// The mesh phase: every mesh of the level: use, names, the visibility rule of
// indexed geometry, terrain textures and the sanity of the geometry.
#include <cstdint>

#include "verify/internal/NameMatching.h"
#include "verify/internal/VerifierState.h"

namespace {

constexpr int kMaxCount = 5000;  // vertices or triangles beyond this are suspicious

// Type-1 (indexed) geometry is drawn unless the object is hidden, draws
// another mesh, or is a single occluder.
bool Type1GeometryMayBeVisible(const Mesh& mesh, const std::string& className) {
  // An empty class name passes this test: ClassOf gives one for a mesh without values or without a
  // string "Class", so plain geometry of that sort is still examined.
  if (className != "CInstance" && className != "CGun" && !className.empty()) return false;
  if (mesh.format != MeshFormatIndexed) return false;
  // An empty name has no '$' to begin with.
  if (!mesh.name.empty() && mesh.name[0] == '$') return false;
  const Value* group = mesh.values.get();
  if (HasBoolValue(group, "Visible", 0)) return false;
  if (HasValue(group, "Mesh", 0)) return false;
  // The texture must be longer than the tail, so "x\SOccludet2.bmp" is exempt while a bare
  // "SOccludet2.bmp" is not. A second material of whatever sort ends the exemption.
  if (mesh.materials.size() == 1 && EndsWithLongerIgnoringCase(mesh.materials[0].texture, "SOccludet2.bmp"))
    return false;
  return true;
}

// No materials at all counts as missing, which the loop alone would not notice.
bool MissesSomeTexture(const Mesh& mesh) {
  if (mesh.materials.empty()) return true;
  for (const auto& material : mesh.materials)
    if (material.texture.empty()) return true;
  return false;
}

}  // namespace

// Reports only totals for each mesh, so that a badly broken mesh gives a few lines and not one per
// triangle.
void CheckMeshGeometry(VerifierState& state, const Mesh& mesh) {
  const std::string label = "mesh " + mesh.name;
  const int64_t vertexCount = int64_t(mesh.vertices.size());
  const int64_t faceCount = int64_t(mesh.faces.size());
  const int64_t materialCount = int64_t(mesh.materials.size());
  if (vertexCount == 0 || vertexCount > kMaxCount)
    VERIFIER_SAY(state, "WARNING: %d vertices in %s\n", int(vertexCount), label.c_str());
  if (faceCount == 0 || faceCount > kMaxCount)
    VERIFIER_SAY(state, "WARNING: %d triangles in %s\n", int(faceCount), label.c_str());

  int badVertices = 0, degenerate = 0, badMaterials = 0;
  for (const auto& face : mesh.faces) {
    // Indices are read as signed 32-bit numbers, so one with all bits set becomes -1 and is caught
    // by the tests below zero. The 64-bit type keeps the comparison with the counts signed and
    // exact.
    const int64_t a = int32_t(face.v[0]), b = int32_t(face.v[1]), c = int32_t(face.v[2]);
    const int64_t m = int32_t(face.material);
    // A face adds at most one here, however many corners are wrong. In a mesh of 3 vertices the
    // face 5, 5, 7 adds one here and one to the degenerate count.
    if (a < 0 || b < 0 || c < 0 || a >= vertexCount || b >= vertexCount || c >= vertexCount) ++badVertices;
    if (a == b || a == c || b == c) ++degenerate;
    // Index 0 is accepted in a mesh without materials; with 2 materials, 0 and 1 are valid and 2
    // is not.
    bool badMaterial = m < 0 || (materialCount == 0 ? m != 0 : m >= materialCount);
    if (badMaterial) ++badMaterials;
  }
  if (badVertices > 0) VERIFIER_SAY(state, "ERROR: %d invalid vertex indices in %s\n", badVertices, label.c_str());
  if (degenerate > 0) VERIFIER_SAY(state, "ERROR: %d degenerate triangles in %s\n", degenerate, label.c_str());
  if (badMaterials > 0) VERIFIER_SAY(state, "ERROR: %d invalid material indices in %s\n", badMaterials, label.c_str());
}

// CheckInstances must have filled `used` first, otherwise meshes that have instances are reported
// as unused. Unused meshes still go through the remaining checks.
void CheckMeshes(VerifierState& state, const Level& level, const UsedMeshSet& used) {
  for (const auto& slot : level.meshes) {
    if (!slot) continue;
    const Mesh& mesh = *slot;
    if (!used.contains(&mesh)) VERIFIER_SAY(state, "Mesh %s is not used\n", mesh.name.c_str());
    if (mesh.name.empty()) VERIFIER_SAY(state, "ERROR: Mesh has no name\n");
    const Value* group = mesh.values.get();
    if (group && mesh.name != group->name)
      VERIFIER_SAY(state, "NOTE: By convention, mesh name \"%s\" should match it's value name \"%s\"\n",
                   mesh.name.c_str(), group->name.c_str());
    const std::string className = ClassOf(group);
    if (Type1GeometryMayBeVisible(mesh, className))
      VERIFIER_SAY(state, "ERROR: Type1 geometry \"%s\" can't be visible (make it a '$' object or set \"bool Visible = "
                   "false\")\n",
                   mesh.name.c_str());
    if (className == "CTerrainObj" && MissesSomeTexture(mesh))
      VERIFIER_SAY(state, "WARNING: CTerrainObj \"%s\" is missing some textures\n", mesh.name.c_str());
    CheckMeshGeometry(state, mesh);
  }
}
