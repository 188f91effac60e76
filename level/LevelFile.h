// Reading and writing the level containers: GRF files (a whole level) and SCN
// files (one record naming the level's GRF), and the value table section that
// a GRF holds.
//
// Progress lines go to standard output ("Loading: '...'", "Reading ...",
// "Saving: '...'", "Writing ..."). When a file is refused or cannot be written
// the reason is recorded (core/Refusal.h) and the operation returns false.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "level/Level.h"
#include "values/Value.h"
#include "core/Status.h"

class SafeOutputFile;
class SoundNameCatalogue;

// Reads the GRF at `path` into `level` (cleared first). A file compressed with
// the platform's LZ compression reads like the plain file. False when the file
// cannot be read or is damaged; meshes read before the failure may stay in the
// level.
Status ReadLevel(Level& level, const std::string& path);

// Reads the GRF at `path` and adds to `catalogue` the sound names its meshes
// values carry: meshes in file order, each value tree depth first. The level
// is let go again. False (reason recorded) when the file cannot be read; the
// catalogue then holds nothing of it.
Status CollectLevelSoundNames(const std::string& path, SoundNameCatalogue& catalogue);

// Fills `catalogue` in its one fixed order: the built-in names first, then
// the names of each level in the order given. False at the first level that
// cannot be read, whose path goes to `failed`.
Status FillSoundNameCatalogue(SoundNameCatalogue& catalogue, const std::vector<std::string>& levels,
                            std::string& failed);

// Writes `level` as a GRF at `path`, as a whole or not at all. Sets every
// mesh's sectionId and the tableIndex / nameOrdinal of every value written.
// Only filled instance slots whose mesh is one of the level's meshes are
// written. False (with the reason recorded) when the file cannot be written.
// With `staged`, the file is written into it and not put in place: the caller
// commits it together with files of its own (CommitAll).
Status WriteLevel(Level& level, const std::string& path, SafeOutputFile* staged = nullptr);

// Writes an SCN file whose single "Header" record holds `text` (the path of
// the level's GRF). False when the text is longer than 1343 bytes or the file
// cannot be written. `staged` as for WriteLevel.
Status WriteSceneFile(const std::string& path, const std::string& text, SafeOutputFile* staged = nullptr);

// Appends the ".valuetable" section for `groups` to `out`. Members that are not
// Groups are skipped. Sets tableIndex and nameOrdinal on every value written.
void WriteValueTable(const std::vector<Value*>& groups, std::vector<uint8_t>& out);

// Parses a ".valuetable" section. On success `topLevel` holds, in record
// order, every value no group lists as a child, with the children attached to
// their groups. A section that ends inside a record, a child index at or
// beyond the record count, or a record listed as a child twice (or inside
// itself) is refused: false, with the problem recorded under `file`.
Status ParseValueTable(const uint8_t* data, size_t size, std::vector<std::unique_ptr<Value>>& topLevel,
                     const std::string& file = std::string());
