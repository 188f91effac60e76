// The sound-name catalogue: adding, collecting from values, listing.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "sound/SoundId.h"
#include "sound/SoundNames.h"
#include "values/Value.h"

namespace {

// The names the game plays directly, in the order they are added.
const char* const kBuiltInSoundNames[] = {
    "OPTIONS - MAIN LOOP", "BIRD 07", "BIRD 06", "BIRD 05", "BIRD 04", "BIRD 03", "BIRD 02", "BIRD 01",
    "DINO - RAPT DIST C", "DINO - RAPT DIST B", "DINO - RAPT DIST A", "DINO - TREX DIST B",
    "DINO - TREX DIST MISC", "DINO - TREX DIST A", "DINO - TREX FOOT",
    "MISSING", "PLACEHOLDER VOCAL", "Terrain - Metal", "Oil Barrel 1", "Metal Dull 2", "Metal Hard 1",
    "Terrain - Concrete", "Terrain - Sand", "Water",
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsSoundNameKey(const std::string& n) {
  // "A00" to "A15"
  if (n.size() == 3 && n[0] == 'A' && IsDigit(n[1]) && IsDigit(n[2])) return (n[1] - '0') * 10 + (n[2] - '0') <= 15;
  return n == "EmptyClipSample" || n == "RingSample" || n == "Sample" || n == "SoundMaterial";
}

void SoundNameCatalogue::add(const std::string& name) {
  const uint32_t id = SoundNameId(name);
  referenced_.insert(id);
  names_[id] = name;
  if (name.empty() || !IsDigit(name.back())) return;
  std::string variant = name;
  for (char d = '0'; d <= '9'; ++d) {
    variant.back() = d;
    names_[SoundNameId(variant)] = variant;
  }
}

void SoundNameCatalogue::collect(const Value& value) {
  // Depth first in child order, without recursion: value trees may be deep.
  std::vector<const Value*> pending{&value};
  while (!pending.empty()) {
    const Value* v = pending.back();
    pending.pop_back();
    if (v->kind == ValueKind::Group) {
      for (auto child = v->children.rbegin(); child != v->children.rend(); ++child)
        if (*child) pending.push_back(child->get());
    } else if (v->kind == ValueKind::String && IsSoundNameKey(v->name)) {
      add(v->text);
    }
  }
}

void SoundNameCatalogue::addBuiltIns() {
  for (const char* name : kBuiltInSoundNames) add(name);
}

const std::string* SoundNameCatalogue::name(uint32_t id) const {
  auto it = names_.find(id);
  return it == names_.end() ? nullptr : &it->second;
}

std::vector<std::string> SoundNameCatalogue::listing() const {
  // Copies side by side rather than pointers into the map: sorting then reads
  // neighbouring memory, which keeps large catalogues fast.
  std::vector<std::pair<std::string, uint32_t>> listed;
  listed.reserve(referenced_.size());
  for (uint32_t id : referenced_) listed.emplace_back(names_.find(id)->second, id);
  // std::string compares as unsigned bytes, a prefix first; names are unique.
  std::sort(listed.begin(), listed.end());

  std::vector<std::string> pieces;
  pieces.reserve(listed.size() + 1);
  char text[64];
  std::snprintf(text, sizeof text, "\n%d sound names:\n", int(names_.size()));
  pieces.emplace_back(text);
  for (const auto& entry : listed) {
    std::snprintf(text, sizeof text, "%08" PRIx32 " %s \"", entry.second, "    ");
    // As a C string, the way the trace prints it.
    pieces.push_back(text + std::string(entry.first.c_str()) + "\"\n");
  }
  return pieces;
}

void SoundNameCatalogue::list(MessageSink& say) const {
  for (const std::string& piece : listing()) say.Trace("%s", piece.c_str());
}
