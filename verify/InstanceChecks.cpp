// The instance phase: the level's instances against its meshes; builds the set of used
// meshes that the later phases read.
#include "verify/internal/NameMatching.h"
#include "verify/internal/VerifierState.h"

void CheckInstances(VerifierState& state, const Level& level, UsedMeshSet& used) {
  // How many entries of the mesh list are each mesh, counted once per run.
  const PointerCounts& copies = state.meshCopies;
  for (const auto& slot : level.instances) {
    if (!slot) continue;  // an empty slot left by loading
    const Instance& instance = *slot;
    const std::string& name = instance.name;
    if (name.empty()) VERIFIER_SAY(state, "ERROR: Instance has no name\n");

    const Mesh* mesh = instance.mesh;
    if (mesh) {
      size_t stem = InstanceStemLength(name);
      bool matches = mesh->name.size() >= stem && mesh->name.compare(0, stem, name, 0, stem) == 0;
      if (!matches)
        VERIFIER_SAY(state, "Instance name %s does not match its mesh name %s\n", name.c_str(), mesh->name.c_str());
    }
    if (!mesh) {
      VERIFIER_SAY(state, "Instance %s has no mesh\n", name.c_str());
      continue;
    }
    used.add(mesh);
    uint32_t count = copies.count(mesh);
    if (count == 0)
      VERIFIER_SAY(state, "Mesh of instance %s is not in meshes\n", name.c_str());
    else if (count > 1)
      VERIFIER_SAY(state, "Mesh %s has multiple copies in meshes\n", mesh->name.c_str());
  }
}
