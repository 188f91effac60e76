// Reading and writing the level containers: GRF files (a whole level) and SCN
// files (one record naming the level's GRF), and the value table section that
// a GRF holds.
//
// Every operation returns a Status: ok, or the failure naming the file (the
// name given, for bytes in memory) and the problem. None prints or ends the
// process: its progress lines go to the MessageSink the caller passes, on the
// output channel, in the words listed with each operation. Readers trust
// nothing of their input: every count, offset and size is checked against the
// bytes there are before it is used or allocated for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "level/Level.h"
#include "values/Value.h"
#include "core/Messages.h"
#include "core/Status.h"

class SafeOutputFile;
class SoundNameCatalogue;

// Parses the GRF held in `data` (`size` bytes; plain, not compressed) into
// `level`, cleared first. Trusts nothing of the bytes and never reads outside
// them; `name` is what refusals call the file ("<name>: <problem>").
// Returns ok when the whole level was read. On failure `level` keeps the
// meshes read before the damage was found (and the instance slots of a
// damaged instance list); nothing else is touched.
// Says, on the output channel, one line as each part is reached: "Reading
// name table", "Reading data dir", "Reading meshes", "Reading values",
// "Reading instances" (each ended by a line feed; the lines stop at the part
// that fails).
[[nodiscard]] Status ParseLevel(const uint8_t* data, size_t size, const std::string& name, Level& level,
                                MessageSink& say);

// Reads the GRF at `path` into `level` (cleared first) as ParseLevel reads
// bytes: a file compressed with the platform's LZ compression reads like the
// plain file; a plain file is read a window at a time, not held whole.
// Refusals name `path`; a file that cannot be opened or read is refused with
// the system's reason. Leaves `level` as ParseLevel does.
// Says "Loading: '<path>'" on the output channel first, then ParseLevel's
// lines.
[[nodiscard]] Status ReadLevel(const std::string& path, Level& level, MessageSink& say);

// Reads the GRF at `path` (ReadLevel, saying its lines) and adds to
// `catalogue` the sound names its meshes' values carry: meshes in file order,
// each value tree depth first. The level is let go again. On failure the
// catalogue holds nothing of this level.
[[nodiscard]] Status CollectLevelSoundNames(const std::string& path, SoundNameCatalogue& catalogue,
                                            MessageSink& say);

// Fills `catalogue` in its one fixed order: the built-in names first, then
// the names of each level in the order given (CollectLevelSoundNames, with
// its lines). Stops at the first level that cannot be read, whose path goes
// to `failed`; the catalogue then holds the names of the levels before it.
[[nodiscard]] Status FillSoundNameCatalogue(SoundNameCatalogue& catalogue, const std::vector<std::string>& levels,
                                            std::string& failed, MessageSink& say);

// Writes `level` as a GRF at `path`, as a whole or not at all (the file is
// written beside its destination and put in place when complete; on failure
// nothing at `path` changes). Trusts the level to be well formed: faces
// index the mesh's lists. Sets every mesh's sectionId and the tableIndex /
// nameOrdinal of every value written; nothing else of the level changes.
// Only filled instance slots whose mesh is one of the level's meshes are
// written. Refused when the file cannot be written or would pass 4 GB.
// With `staged`, the file is written into it and not put in place: the caller
// commits it together with files of its own (CommitAll), or abandons it.
// Says "Saving: '<path>'", then "Writing name table", "Writing meshes",
// "Writing values", "Writing instances" on the output channel (a line each;
// only "Saving" when the file cannot be opened).
[[nodiscard]] Status WriteLevel(Level& level, const std::string& path, MessageSink& say,
                                SafeOutputFile* staged = nullptr);

// Writes an SCN file whose single "Header" record holds `text` (the path of
// the level's GRF), all or nothing as WriteLevel, `staged` likewise. Refused,
// with nothing written or said, when the text is longer than 1343 bytes or
// holds a zero byte; refused when the file cannot be written.
// Says "Saving: '<path>'" and "Writing name table" on the output channel.
[[nodiscard]] Status WriteSceneFile(const std::string& path, const std::string& text, MessageSink& say,
                                    SafeOutputFile* staged = nullptr);

// Appends the ".valuetable" section for `groups` to `out`. Members that are not
// Groups are skipped. Sets tableIndex and nameOrdinal on every value written.
// Says nothing; cannot fail.
void WriteValueTable(const std::vector<Value*>& groups, std::vector<uint8_t>& out);

// Parses a ".valuetable" section held in `data` (`size` bytes), trusting
// nothing of them; `name` is what refusals call the file (may be empty: the
// problem alone). On success `topLevel` holds, in record order, every value
// no group lists as a child, with the children attached to their groups. A
// section that ends inside a record, a count that cannot fit, a child index
// at or beyond the record count, or a record listed as a child twice (or
// inside itself) is refused; `topLevel` is then empty. Says nothing.
[[nodiscard]] Status ParseValueTable(const uint8_t* data, size_t size, const std::string& name,
                                     std::vector<std::unique_ptr<Value>>& topLevel);
