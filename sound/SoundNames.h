// The sound-name catalogue. Banks keep only identifiers; the catalogue learns
// names from where the game uses them (string values of levels under the
// sound-name keys, and the names the game plays directly) and tells an
// identifier by its name. A catalogue is an object its caller owns (a program
// makes one where it needs it); it trusts the names it is given (any bytes)
// and says nothing except through list().
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Messages.h"

struct Value;

class SoundNameCatalogue {
 public:
  // Remembers `name` under its identifier (replacing the name stored there)
  // and marks it referenced. A name ending in a decimal digit also brings its
  // ten digit variants (BIRD 07 gives BIRD 00 to BIRD 09), known but not
  // referenced.
  void add(const std::string& name);

  // Adds the text of every String value in the tree whose name is one of the
  // sound-name keys ("A00" to "A15", "EmptyClipSample", "RingSample",
  // "Sample", "SoundMaterial"), depth first in child order.
  void collect(const Value& value);

  // The names the game uses directly, in their fixed order.
  void addBuiltIns();

  // The name known for an identifier (variants included), or nullptr.
  const std::string* name(uint32_t id) const;
  // Entries known, variants included.
  size_t size() const { return names_.size(); }

  // The listing: "\n<count> sound names:\n", then for every referenced name,
  // ordered by its bytes (a name before its extensions), its identifier in 8
  // lower-case hex digits, a marker of four spaces and the name in quotes.
  // Each string of the result is one piece of the text (the count line, then
  // one line per name).
  std::vector<std::string> listing() const;

  // The listing said on the kTrace channel of `say`, one piece per message.
  void list(MessageSink& say) const;

 private:
  // Every name known, by identifier (variants included); the identifiers of
  // the names added directly. Hashed: only the listing needs an order, and it
  // orders by name.
  std::unordered_map<uint32_t, std::string> names_;
  std::unordered_set<uint32_t> referenced_;
};

// True when a String value of this name carries a sound name (exact case).
[[nodiscard]] bool IsSoundNameKey(const std::string& valueName);
