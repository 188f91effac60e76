// 3DS bytes parsed in memory: the chunk check, then lib3ds and the import's
// own steps, each mesh and node handed to functions that keep them (bytes
// that pass the check are read by lib3ds in a process of their own first, as
// every parse does). The parse runs on the fuzzer's own thread (a thread of
// the reader's stack size made per input costs more than the parse under the
// sanitizers): inputs are kept to 64 KiB, whose deepest node nesting that
// thread's stack takes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "objects/Objects.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::vector<std::unique_ptr<Mesh>> meshes;
  std::vector<std::unique_ptr<Instance>> instances;
  auto addMesh = [&](std::unique_ptr<Mesh> mesh, const std::string&) { meshes.push_back(std::move(mesh)); };
  auto place = [&](std::unique_ptr<Instance> instance, const std::string& node, const std::string&) -> Mesh* {
    instances.push_back(std::move(instance));
    for (auto& mesh : meshes)
      if (mesh->name == node) return mesh.get();
    return nullptr;
  };
  (void)Parse3DSOnThisThread(data, size, "in.3ds", addMesh, place, SilentMessages());
  return 0;
}
