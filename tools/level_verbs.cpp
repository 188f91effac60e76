// vmtool level info / copy / scn / export / extract / strip / mini / merge /
// values: reading, writing, exporting, carving and composing level containers.
#include <cstdio>
#include <map>

#include "Cli.h"
#include "core/FileIO.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "level/Level.h"
#include "level/LevelFile.h"
#include "objects/Objects.h"
#include "textscene/TextScene.h"

namespace {

int Info(const ParsedArgs& args) {
  const std::string& path = args.positional[0];

  Level level;
  if (Status s = ReadLevel(path, level, StandardMessages()); !s) return Fail("cannot read level " + path, s);
  size_t filled = level.instanceCount();
  size_t groups = 0;
  // Entries of meshes can be null, and a mesh can have no values or values that are not a group;
  // none of these is counted.
  for (const auto& mesh : level.meshes)
    if (mesh && mesh->values && mesh->values->kind == ValueKind::Group) ++groups;
  std::printf("meshes: %zu\n", level.meshes.size());
  std::printf("instances: %zu\n", filled);
  // The size of instances includes its empty slots, so 10 slots with 7 filled print 3 here.
  std::printf("empty instance slots: %zu\n", level.instances.size() - filled);
  std::printf("value groups: %zu\n", groups);
  return kExitOk;
}

// Reads IN, applies `change` (none for a plain copy) and writes OUT.
int RewriteLevel(const ParsedArgs& args, void (*change)(Level&)) {
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  // These checks return zero when the paths are fine and an exit code otherwise. This one runs
  // before anything is read, so a refusal leaves both files as they were.
  if (int rc = RefuseOutputOverInput(out, {in})) return rc;

  // The file, the level model (about twice the file) and the writer's tables.
  int64_t size = FileSize(in);
  // A file of 10 MB asks for 40 MB. With a size of zero or below the request is left out, and
  // ReadLevel is the one to report what is wrong with the file.
  if (size > 0) PrepareHeapFor(uint64_t(size) * 4);
  Level level;
  if (Status s = ReadLevel(in, level, StandardMessages()); !s) return Fail("cannot read level " + in, s);
  // The parameter is a plain function pointer, so a lambda passed here, as in Strip, cannot
  // capture anything. Copy passes null and the level is written as read.
  if (change) change(level);
  return WriteLevelOrFail(level, out);
}

int Copy(const ParsedArgs& args) { return RewriteLevel(args, nullptr); }

// Here the output is the first argument, unlike in the other verbs of this table. The second is
// the text stored in the SCN, and no level is read.
int Scene(const ParsedArgs& args) {
  const std::string& out = args.positional[0];
  // The text names a level file; an SCN written over that file would end it.
  if (int rc = RefuseOutputOverInput(out, {args.positional[1]})) return rc;

  if (Status s = WriteSceneFile(out, args.positional[1], StandardMessages()); !s)
    return Fail("cannot write scene file " + out, s);
  return kExitOk;
}

int Extract(const ParsedArgs& args) {
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  if (int rc = RefuseOutputOverInput(out, {in})) return rc;
  std::vector<std::string> names;
  for (size_t i = 2; i < args.positional.size(); ++i) names.push_back(TypedName(args.positional[i]));
  std::vector<std::string> missing;

  // The status is kept rather than returned at once, so that the skipped names are reported even
  // when the extraction fails.
  const Status extracted = ExtractInstances(in, names, out, StandardMessages(), &missing);
  // Standard output is buffered and standard error usually is not; without the flush the notes
  // could appear ahead of the progress lines they follow.
  std::fflush(stdout);
  // One line per name skipped: none of the level's instances has it, or it
  // was given more often than the level holds instances of it.
  std::map<std::string, size_t> given, skipped;
  for (const std::string& name : names) ++given[name];
  for (const std::string& name : missing) ++skipped[name];
  // Walking the missing list instead of the map reports the names in the order of that list, not
  // alphabetically.
  for (const std::string& name : missing) {
    auto it = skipped.find(name);
    // A name skipped several times is in the list as often. Its entry is erased after the first
    // report, which makes the later ones fall through here.
    if (it == skipped.end()) continue;  // said already
    // If a name is given 3 times and is twice in the missing list, held is 1 and the line says
    // that only 1 instance has that name and 2 were skipped. The unsigned subtraction needs a name
    // to be missing no more often than it was given.
    const size_t held = given[name] - it->second;
    if (held == 0)
      std::fprintf(stderr, "vmtool: %s: no instance named '%s'; skipped\n", in.c_str(), name.c_str());
    else
      std::fprintf(stderr, "vmtool: %s: '%s' was given %zu times, but only %zu instance%s that name; %zu skipped\n",
                   in.c_str(), name.c_str(), given[name], held, held == 1 ? " has" : "s have", it->second);
    skipped.erase(it);
  }
  if (!extracted) return Fail("cannot extract from " + in + " into " + out, extracted);
  return kExitOk;
}

int Strip(const ParsedArgs& args) {
  return RewriteLevel(args, [](Level& level) { StripLevel(level); });
}

int Export(const ParsedArgs& args) {
  const std::string& grf = args.positional[0];
  const std::string& base = args.positional[1];
  // BASE.values.txt stays beside BASE: a BASE that is a folder would put
  // hidden files in it (or beside it).
  if (int rc = RefuseFolderAsFile("BASE", base)) return rc;
  const std::string valuesPath = base + ".values.txt";
  const std::string regionPath = base + ".region.txt";
  // ExportLevelText receives only the base, so the two suffixes used here must match the ones it
  // appends; otherwise this check and the error message below would be about other files.
  if (int rc = RefuseSharedFiles({valuesPath, regionPath}, {grf})) return rc;

  Level level;
  if (Status s = ReadLevel(grf, level, StandardMessages()); !s) return Fail("cannot read level " + grf, s);

  if (Status s = ExportLevelText(level, base); !s) return Fail("cannot write " + valuesPath + " and " + regionPath, s);
  return kExitOk;
}

// The notes of a merge or a value file on standard error, after the progress
// lines: `part` is the file whose items replaced or whose groups were
// applied, `level` the level they went into.
void PrintEditNotes(const std::vector<LevelEditNote>& notes, const std::string& part, const std::string& level) {
  std::fflush(stdout);
  for (const LevelEditNote& note : notes) {
    const char* name = note.name.c_str();
    // There is no default case, so a new kind of note prints nothing until it gets a case here.
    switch (note.kind) {
      case LevelEditNote::MeshReplaced:
        std::fprintf(stderr, "vmtool: NOTE: mesh '%s' of %s replaces the one of %s\n", name, part.c_str(),
                     level.c_str());
        break;
      case LevelEditNote::InstanceReplaced:
        std::fprintf(stderr, "vmtool: NOTE: instance '%s' of %s replaces the one of %s\n", name, part.c_str(),
                     level.c_str());
        break;
      case LevelEditNote::GroupNamesNoMesh:
        std::fprintf(stderr, "vmtool: NOTE: %s: group '%s' names no mesh of %s; left out\n", part.c_str(), name,
                     level.c_str());
        break;
      case LevelEditNote::GroupOfUnplacedMesh:
        std::fprintf(stderr,
                     "vmtool: NOTE: %s: group '%s': no instance of %s places mesh '%s'; a level file keeps no "
                     "values for it\n",
                     part.c_str(), name, level.c_str(), name);
        break;
      case LevelEditNote::ValueOutsideGroup:
        std::fprintf(stderr, "vmtool: NOTE: %s: value '%s' is outside any group; left out\n", part.c_str(), name);
        break;
      case LevelEditNote::GroupGivenAgain:
        std::fprintf(stderr, "vmtool: NOTE: %s: group '%s' is given again; the later one is applied\n",
                     part.c_str(), name);
        break;
    }
  }
}

int Merge(const ParsedArgs& args) {
  const std::string& basePath = args.positional[0];
  const std::string& partPath = args.positional[1];
  const std::string& out = args.positional[2];
  // Both inputs are checked, so the result cannot replace either the base or the part.
  if (int rc = RefuseOutputOverInput(out, {basePath, partPath})) return rc;

  Level base, part;
  if (Status s = ReadLevel(basePath, base, StandardMessages()); !s) return Fail("cannot read level " + basePath, s);
  if (Status s = ReadLevel(partPath, part, StandardMessages()); !s) return Fail("cannot read level " + partPath, s);
  std::vector<LevelEditNote> notes;
  // The merge changes base in place and base is what gets written. Both levels have been read by
  // now, so an unreadable part ends the verb before OUT is touched.
  MergeLevels(base, part, notes);
  // The notes wait until the write has succeeded, so a failed write does not announce replacements
  // that reached no file. Values keeps the same order.
  if (int rc = WriteLevelOrFail(base, out)) return rc;
  PrintEditNotes(notes, partPath, basePath);
  return kExitOk;
}

int Values(const ParsedArgs& args) {
  const std::string& grf = args.positional[0];
  const std::string& valuesPath = args.positional[1];
  const std::string& out = args.positional[2];
  if (int rc = RefuseOutputOverInput(out, {grf, valuesPath})) return rc;

  Level level;
  if (Status s = ReadLevel(grf, level, StandardMessages()); !s) return Fail("cannot read level " + grf, s);
  std::vector<LevelEditNote> notes;
  // A failure here returns before the write, so whatever state the level in memory is in, OUT is
  // not written.
  if (Status s = ApplyValueFile(level, valuesPath, notes); !s) return Fail("cannot apply value file " + valuesPath, s);
  if (int rc = WriteLevelOrFail(level, out)) return rc;
  PrintEditNotes(notes, valuesPath, grf);
  return kExitOk;
}

// The files of a level named by the game's conventions: NAME.grf, NAME.scn
// and NAME-130.pid / .swp / .spz in a folder.
LevelPaths LevelFilesIn(const std::string& folder, const std::string& name) {
  // Only the paths are built; nothing is looked up on disk. Folder "maps" and name "town" give
  // town.grf and town-130.pid in maps, and the caller clears the paths it does not want.
  LevelPaths paths;
  paths.name = name;
  paths.scn = JoinFolder(folder, name + ".scn");
  paths.grf = JoinFolder(folder, name + ".grf");
  paths.pid = JoinFolder(folder, name + "-130.pid");
  paths.swp = JoinFolder(folder, name + "-130.swp");
  paths.spz = JoinFolder(folder, name + "-130.spz");
  return paths;
}

int Mini(const ParsedArgs& args) {
  // The command line gives each name before its folder, while LevelFilesIn takes the folder first,
  // hence the swapped indexes.
  LevelPaths src = LevelFilesIn(args.positional[1], args.positional[0]);
  src.scn.clear();  // not read
  LevelPaths dest = LevelFilesIn(args.positional[3], args.positional[2]);
  dest.spz.clear();  // no SPZ is written: tex compress makes one
  // Each of the four outputs is compared with all four inputs before the build starts, which stops
  // a mini level from being built over its own source when name and folder are the same. The two
  // cleared paths are in neither list.
  for (const std::string& output : {dest.scn, dest.grf, dest.pid, dest.swp})
    if (int rc = RefuseOutputOverInput(output, {src.grf, src.pid, src.swp, src.spz})) return rc;

  const std::string* gameFolder = args.option("--game-folder");
  VerifyCounts counts;
  if (Status s = BuildMiniLevel(src, dest, gameFolder ? *gameFolder : std::string(), StandardMessages(), &counts);
      !s) {
    // The failure is reported first and its code kept, so the hint follows the message it explains
    // and does not alter the exit code. A page file that exists but failed for another reason gets
    // no hint.
    const int rc = Fail("cannot build the mini level " + dest.grf + " from " + src.grf, s);
    // Game folders often hold a level's textures as the SPZ alone.
    if (KindOfPath(src.swp) == PathKind::kMissing && KindOfPath(src.spz) == PathKind::kRegular)
      std::fprintf(stderr, "vmtool: %s is there: 'vmtool tex expand %s %s' makes the page file from it\n",
                   src.spz.c_str(), src.spz.c_str(), src.swp.c_str());
    return rc;
  }
  // The build can succeed and still count errors; the exit code is then the failing one although
  // the build itself returned success.
  return counts.errors > 0 ? kExitFailed : kExitOk;
}

}  // namespace

// Each entry ties a verb to its handler and to the argument counts the handler relies on. Extract
// needs 3 so that at least one NAME follows the two files. The 1 beside --game-folder marks an
// option that takes a value, read with args.option.
std::vector<Verb> LevelVerbs() {
  return {
      {"info",
       "GRF",
       "read a level and count its meshes, instances, empty instance slots and value groups",
       1,
       1,
       {},
       Info},
      {"copy", "IN.grf OUT.grf", "read a level and write it again", 2, 2, {}, Copy},
      {"scn", "OUT.scn GRFTEXT", "write an SCN file naming the level file GRFTEXT", 2, 2, {}, Scene},
      {"extract",
       "IN.grf OUT.grf NAME...",
       "copy the named instances with their meshes into a new level",
       3,
       -1,
       {},
       Extract},
      {"strip", "IN.grf OUT.grf", "remove the stripped objects and write the rest", 2, 2, {}, Strip},
      {"mini",
       "SRCNAME SRCDIR DESTNAME DESTDIR [--game-folder DIR]",
       "build a mini level from SRCDIR/SRCNAME.grf and its -130 texture files into DESTDIR; writes lev and lev2 "
       "text exports and pid.bmp into the current folder",
       4,
       4,
       {{"--game-folder", 1}},
       Mini},
      {"export",
       "GRF BASE",
       "write the level's values to BASE.values.txt and its placements to BASE.region.txt",
       2,
       2,
       {},
       Export},
      {"merge",
       "BASE.grf PART.grf OUT.grf",
       "add PART's meshes (with their values) and instances to BASE; a mesh or instance name both hold takes "
       "PART's in BASE's place, with a NOTE on standard error",
       3,
       3,
       {},
       Merge},
      {"values",
       "GRF VALUES.txt OUT.grf",
       "apply a value file in the form level export writes: each group replaces the value group of every mesh of "
       "its name",
       3,
       3,
       {},
       Values},
  };
}
