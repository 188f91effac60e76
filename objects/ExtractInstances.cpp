// Copying named instances with their meshes into a new level file.
#include <deque>
#include <unordered_map>

#include "core/Status.h"
#include "level/LevelFile.h"
#include "objects/Objects.h"

Status ExtractInstances(const std::string& srcGrf, const std::vector<std::string>& names, const std::string& destGrf,
                      MessageSink& say, std::vector<std::string>* missing) {
  Level source;
  if (Status s = ReadLevel(srcGrf, source, say); !s) return s;
  // Every instance of each name, in list order: a name given twice takes the
  // next instance of that name, as a source that loses each one taken would.
  std::unordered_map<std::string, std::deque<Instance*>> byName;
  for (const auto& slot : source.instances)
    if (slot) byName[slot->name].push_back(slot.get());
  Level destination;
  ObjectMover mover(destination, source);
  size_t taken = 0;
  for (const std::string& name : names) {
    auto found = byName.find(name);
    if (found == byName.end() || found->second.empty()) {
      if (missing) missing->push_back(name);
      continue;
    }
    mover.add(found->second.front());
    found->second.pop_front();
    ++taken;
  }
  // A level of nothing is not what was asked for.
  if (taken == 0) return Refuse(srcGrf, "no instance has any of the names given; nothing was written");
  mover.finish();
  return WriteLevel(destination, destGrf, say);
}
