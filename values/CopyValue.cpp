// Copying value trees, walked without recursion.
#include "values/CopyValue.h"

#include <utility>
#include <vector>

std::unique_ptr<Value> CopyValue(const Value& source) {
  auto copyOne = [](const Value& from) {
    auto to = std::make_unique<Value>(from.kind, from.name);
    to->text = from.text;
    for (int i = 0; i < 4; ++i) to->scalar[i] = from.scalar[i];
    to->tableIndex = from.tableIndex;
    to->nameOrdinal = from.nameOrdinal;
    return to;
  };
  std::unique_ptr<Value> root = copyOne(source);
  // Each pair is a source value and its copy, whose own fields are filled but whose children are
  // still to be made. The raw pointers stay good while child vectors grow, since only the owning
  // pointers move.
  std::vector<std::pair<const Value*, Value*>> pending = {{&source, root.get()}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    // Siblings are appended in source order, although the stack later visits the last one first.
    // Null entries are left out.
    for (const auto& child : from->children) {
      if (!child) continue;
      Value& made = to->append(copyOne(*child));
      pending.push_back({child.get(), &made});
    }
  }
  return root;
}
