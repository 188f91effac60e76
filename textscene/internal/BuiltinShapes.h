// The shapes a text scene places without geometry of its own (boxes,
// diamonds, spheres; joints are small boxes), and the constants of the import.
#pragma once
#include <memory>
#include <string>

#include "level/Level.h"

namespace textscene {

// The scale of a joint's instance.
constexpr float kJointInstanceScale = 0.013407f;  // bits 0x3C5BA909
// Degrees to radians, as a 32-bit float.
constexpr float kDegreesToRadians = 0.017453292f;  // bits 0x3C8EFA35
// A box of scale s reaches s times this from its centre.
constexpr float kBoxHalfSize = 0.5f;
// The angle between neighbouring points of a sphere's rings (pi / 3).
constexpr float kSphereRingStep = 1.0471976f;
// The height of the sphere's two rings.
constexpr float kSphereRingHeight = 0.5f;

// The sphere's ring radius: the sine of the 32-bit pi / 3, as a 32-bit float.
float SphereRingRadius();

// A new instance named `name` of `mesh` (not owned), placed at `position`
// with `rotation` (radians) and `scale`.
std::unique_ptr<Instance> PlaceInstance(const std::string& name, Mesh* mesh, const Vector3& position,
                                        const Vector3& rotation, float scale);

// A new instance named `name` whose mesh is a new, cleared mesh of the same
// name, placed at `position` with `rotation` (radians) and `scale`. The mesh
// is owned by the instance's caller: it comes back in `mesh`.
std::unique_ptr<Instance> NewPlacedMesh(const std::string& name, const Vector3& position,
                                        const Vector3& rotation, float scale,
                                        std::unique_ptr<Mesh>& mesh);

// Replace a mesh's vertices, texture coordinates, normals and faces (not its
// materials) with a built-in shape: one texture coordinate (0, 0), a unit
// normal per vertex, faces of material 0 and attribute 4.
void BuildBox(Mesh& mesh, float hx, float hy, float hz);
void BuildDiamond(Mesh& mesh);
void BuildSphere(Mesh& mesh);

}  // namespace textscene
