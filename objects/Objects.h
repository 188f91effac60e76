// Geometry import and object operations: 3DS files into meshes and instances,
// the closures that find what an object depends on, and the operations that
// carve smaller levels out of large ones (mini level, strip, extract).
//
// Objects are found by exact, case-sensitive names, first match in list order.
// Every operation builds its name look-ups once (ObjectIndex), so closures and
// strips stay linear in the size of the level.
//
// Trust: 3DS bytes and every file read are untrusted (checked before use,
// refused with a failed Status naming the file); levels and value groups
// passed in memory are trusted to be as the level reader leaves them. None of
// these operations writes to the standard streams or ends the process: what
// one has to say goes to the MessageSink its caller passes, on the channel
// given at each operation; operations without a sink say nothing.
#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Messages.h"
#include "level/Level.h"
#include "values/Value.h"
#include "verify/Verifier.h"
#include "core/Status.h"
#include "core/Messages.h"

class TextureDirectory;
struct StagedTextureFiles;

// ---- 3DS import ------------------------------------------------------------

// Takes ownership of a newly imported mesh (the 3DS file's path second).
using AddMeshFn = std::function<void(std::unique_ptr<Mesh> mesh, const std::string& path)>;
// Takes ownership of a new instance (node name and file path follow) and
// returns the mesh it is to use, or nullptr to leave the node out. After a
// non-null return the import writes the instance's placement, so the function
// keeps the instance alive (in a level, say).
using PlaceInstanceFn =
    std::function<Mesh*(std::unique_ptr<Instance> instance, const std::string& nodeName, const std::string& path)>;

// The stack the libraries that read model files run on (their readers recurse
// as deep as a file's nodes nest): 3DS and model imports run on a thread of
// their own with a stack of this size.
constexpr uint64_t kModelReaderStack = uint64_t(256) << 20;

// Parses the 3DS file held in `data` (`size` bytes, untrusted; never read
// outside them; `name` is what refusals call the file): every triangle mesh
// goes to addMesh in a normalised frame, then every top-level object node to
// placeInstance. Bytes whose chunk structure is damaged are refused (a failed
// Status, Check3dsChunks) before the 3DS reader sees them; so are bytes the
// reader does not accept and faces naming points their mesh lacks, before
// anything is handed on. Once meshes have been handed on the parse does not
// fail. When meshes are left without an instance because the object nodes
// naming them hang under a parent node, one line goes to `say` on kTrace:
// "NOTE: <n> of <m> meshes have no instance: ...". The reader runs on a
// thread with a stack of kModelReaderStack (refused when none can be made);
// the functions are called there while the caller waits. Where processes
// isolate (ProcessesIsolate), bytes that pass the chunk check are first read
// in a process of their own, saying nothing there, so that a fault of the 3DS
// reader refuses them ("the 3DS library crashed on this file: ...") rather
// than ending the program, and so that the reader's own process-wide state
// is only ever touched by reads it completes; the functions then run there
// too, on that process's own copy of the caller's memory, and again here.
[[nodiscard]] Status Parse3DS(const uint8_t* data, size_t size, const std::string& name, const AddMeshFn& addMesh,
                              const PlaceInstanceFn& placeInstance, MessageSink& say);
// Parse3DS on the calling thread, for a caller whose stack is known to be
// deep enough for the bytes it passes: the 3DS reader recurses once per level
// of keyframe-node nesting, about one level per 27 bytes at most (a thread of
// kModelReaderStack takes any file; a main thread's 8 MB takes 64 KiB).
[[nodiscard]] Status Parse3DSOnThisThread(const uint8_t* data, size_t size, const std::string& name,
                                          const AddMeshFn& addMesh, const PlaceInstanceFn& placeInstance,
                                          MessageSink& say);

// Reads the 3DS file at `path` (refused when it cannot be read or holds 2 GiB
// or more) and parses it as Parse3DS does, saying what it says.
[[nodiscard]] Status Read3DS(const std::string& path, const AddMeshFn& addMesh, const PlaceInstanceFn& placeInstance,
                             MessageSink& say);

// Checks that every chunk of the 3DS bytes (untrusted, `size` of them at
// `data`) lies within its parent and the file, and that the counts and
// indices inside the geometry chunks agree with what their chunks hold. A
// failed Status naming `name` and the problem otherwise. Says nothing.
[[nodiscard]] Status Check3dsChunks(const uint8_t* data, size_t size, const std::string& name);

// Puts a mesh's points (in its own frame) into the normalised frame of every
// import: centred on their bounding box and scaled so that the longest side
// spans [-1, 1]; `importScale` is half that side, `headerVector` the box
// centre divided by it. Points that all coincide keep scale 1 (they become 0,
// `headerVector` the point); no points give scale 1 and `headerVector` 0.
// Returns the box centre in the mesh's own frame (0 when it has no points).
std::array<double, 3> NormaliseMeshVertices(Mesh& mesh);

// Imports a 3DS file into `level` by the usual rules: every mesh, and one
// instance per node that names one of the imported meshes (first match).
// Reads and says as Read3DS. On failure `level` is unchanged unless the
// failure came after meshes were handed on (which Parse3DS rules out).
[[nodiscard]] Status Import3DSIntoLevel(Level& level, const std::string& path, MessageSink& say);

// ---- look-ups and closures ------------------------------------------------

// Name look-ups over one level, built once per operation: instances and
// meshes by name (first match in list order), instances by name prefix, and
// the magnets by the object names their MasterObject / SlaveObject give.
// Names, classes and magnet values must not change while it is in use.
class ObjectIndex {
 public:
  explicit ObjectIndex(const Level& level);

  Instance* instance(const std::string& name) const;
  Mesh* mesh(const std::string& name) const;
  // Every instance whose name begins with `prefix` (any order).
  void instancesWithPrefix(const std::string& prefix, std::vector<Instance*>& out) const;
  // The magnets whose MasterObject or SlaveObject names `objectName`; a magnet
  // naming it in both appears twice.
  const std::vector<Instance*>& magnetsOf(const std::string& objectName) const;

 private:
  // Each part is built on first use (a strip needs only the meshes). Keys
  // are views of the names held by the level.
  void buildInstances() const;
  void buildMeshes() const;
  void buildJointsAndMagnets() const;

  const Level& level_;
  mutable bool instancesBuilt_ = false, meshesBuilt_ = false, jointsAndMagnetsBuilt_ = false;
  mutable std::unordered_map<std::string_view, Instance*> instances_;
  mutable std::unordered_map<std::string_view, Mesh*> meshes_;
  mutable std::vector<std::pair<std::string_view, Instance*>> sortedInstances_;
  mutable std::unordered_map<std::string_view, std::vector<Instance*>> magnets_;
};

using InstanceSet = std::unordered_set<Instance*>;
using MeshSet = std::unordered_set<Mesh*>;

// Adds to `set` every instance `instance` depends on: those its mesh's string
// values name (and theirs, through references), its joint objects ("$J" + its
// mesh's name ...) and the magnets naming it as master or slave. The instance
// itself is added only when a reference leads back to it.
void CollectInstanceDependants(InstanceSet& set, const Level& level, Instance* instance);
void CollectInstanceDependants(InstanceSet& set, const ObjectIndex& index, Instance* instance);

// Adds to `set` every mesh named by a string value of the mesh's group, and
// recursively those named by theirs.
void CollectMeshReferences(MeshSet& set, const Level& level, Mesh* mesh);
void CollectMeshReferences(MeshSet& set, const ObjectIndex& index, Mesh* mesh);

// The group's first value of that name is a string whose text is `text`.
[[nodiscard]] bool StringValueEquals(const Value* group, const std::string& name, const std::string& text);

// ---- value and level edits ------------------------------------------------

// Removes every direct value of that name; true when at least one went.
bool RemoveValues(Value* group, const std::string& name);
// The group's first value of that name becomes a string holding `text`
// (appended when the group has none of that name).
void SetStringValue(Value& group, const std::string& name, const std::string& text);

// Moves objects from one level into another. add() appends the instance to the
// destination unless it already holds that very instance, then the instance's
// mesh unless it already holds that very mesh; both are taken out of the
// source. finish() closes the gaps they leave in the source's lists (slots
// that were already empty stay).
class ObjectMover {
 public:
  ObjectMover(Level& destination, Level& source);
  void add(Instance* instance);
  void finish();

 private:
  Level& destination_;
  Level& source_;
  std::unordered_map<const Instance*, size_t> sourceInstances_;
  std::unordered_map<const Mesh*, size_t> sourceMeshes_;
  InstanceSet heldInstances_;
  MeshSet heldMeshes_;
  std::vector<bool> movedSlots_;
};

// One object into `level`, taken out of `source` (an ObjectMover of one step).
void AddObjectToLevel(Level& level, Level& source, Instance* instance);
// Removes (and destroys) every instance of the mesh, then the mesh, keeping the
// order of the rest.
void RemoveMeshFromLevel(Level& level, Mesh* mesh);
// The same for many meshes in one pass over the level.
void RemoveMeshesFromLevel(Level& level, const MeshSet& meshes);

// ---- composing levels ------------------------------------------------------

// What a merge or a value file changed beyond the plain additions, for the
// caller to report: a replaced mesh or instance, a value-file group that
// named no mesh (or only meshes no instance places), a top-level value that
// is not a group, a group given again.
struct LevelEditNote {
  enum Kind {
    MeshReplaced,
    InstanceReplaced,
    GroupNamesNoMesh,
    GroupOfUnplacedMesh,
    ValueOutsideGroup,
    GroupGivenAgain,
  };
  Kind kind;
  std::string name;
};

// Adds `part`'s meshes (each with its value group) and instances to `base`,
// taking them out of `part`, which is left empty. Names are matched as the
// level's look-ups match them: exact, the first of a name in list order,
// through one index of `base` built before anything moves. A part mesh whose
// name a base mesh has takes that mesh's place in the list, and every base
// instance of the replaced mesh uses the part's mesh from then on; a part
// instance whose name a base instance has takes that instance's place. Each
// base item is replaced at most once: a second part item of the same name is
// added like a new one. New items follow the base's, in the part's order.
// Empty instance slots of `base` stay; those of `part` are dropped. Each
// replacement is added to `notes`. Linear in the size of both levels.
void MergeLevels(Level& base, Level& part, std::vector<LevelEditNote>& notes);

// Reads the value file at `path` (the form the values export writes) and gives
// each top-level group to every mesh of the group's name, in place of the
// value group the mesh had (a mesh without one gains it). A group given again
// replaces the earlier one; a group naming no mesh and a top-level value that
// is not a group are left out; each such case, and a group whose meshes no
// instance places (a level file keeps values only through instances), is
// added to `notes`. A failed Status when the file
// cannot be read or is not a valid value file; `level` is then unchanged.
Status ApplyValueFile(Level& level, const std::string& path, std::vector<LevelEditNote>& notes);

// ---- level carving ---------------------------------------------------------

// Moves into `dest`, in src's order, the objects every level needs to start
// (classes CSky, Player, TerrainPlacement, CStartTrigger, the mesh
// TrnObjA_JungleBase-00) with their dependants; drops the Anim00.. values of
// every mesh that has Anim00. src is left empty.
void SelectMiniLevel(Level& dest, Level& src);

// Removes the raptor, vocal and curved objects, triggers, guns, magnets,
// particles, water and teleports, keeping the player's objects.
void StripLevel(Level& level);

// Reads srcGrf, moves the named instances with their meshes into a new level
// and writes it to destGrf. Each name takes the next instance of that name;
// a name with no instance left is skipped and returned in `missing` (once
// per time skipped). False (reason recorded) when reading or writing fails,
// and when no name found an instance (nothing is written then).
Status ExtractInstances(const std::string& srcGrf, const std::vector<std::string>& names,
                                    const std::string& destGrf, MessageSink& say,
                                    std::vector<std::string>* missing = nullptr);

// ---- mini level ------------------------------------------------------------

// The folder under which the game finds a built mini level's GRF, as written
// into its SCN: `folder` itself when empty or ending in a backslash or a
// slash, else `folder` and a backslash (the game reads Windows paths).
std::string MiniLevelGameFolder(const std::string& folder);

// The texture half of the mini-level build: drops textures of a few fixed
// meshes (with stripAndBuildPages), trims src's texture directory to what the
// level uses (with trimDirectory; saved to dest.pid unless the pages are
// built), repacks src's page file from that directory into dest.pid and
// dest.swp and writes "pid.bmp" in the start directory (with
// stripAndBuildPages; without trimDirectory the directory repacked is
// dest.pid's). Says on `say`, as FinishMiniLevelTextures does, "Saved PID
// ..." (with stripAndBuildPages) and the warnings about -1 palettes and Curved
// meshes. Every source is read before anything is written, and dest.pid and
// dest.swp change together. False (reason recorded) when a file cannot be
// read or written; nothing of dest is changed then.
Status PrepareMiniLevelTextures(Level& level, const LevelPaths& dest, const LevelPaths& src,
                                            bool trimDirectory, bool stripAndBuildPages, MessageSink& say);

// PrepareMiniLevelTextures with both steps, for a build that puts the
// texture files in place together with files of its own: src's directory
// already loaded (`directory`, trimmed in place) is repacked from its page
// file `sourceSwp` into dest.pid and dest.swp, which are left in `staged`.
// Once they are in place, FinishMiniLevelTextures says
// "Saved PID \"<dest.pid>\"\n" on kOutput and writes the picture (both when
// asked for), then, on kTrace, "WARNING: Some textures have -1 palette.\n"
// for each such entry of dest.pid and "WARNING: Mesh <name> has Curved flag,
// will only work if was originally in level\n" for each such mesh. Stage says
// nothing; neither writes anything of dest on failure.
Status StageMiniLevelTextures(Level& level, TextureDirectory& directory, const std::string& sourceSwp,
                                          const LevelPaths& dest, StagedTextureFiles& staged, MessageSink& say);
Status FinishMiniLevelTextures(const Level& level, const LevelPaths& dest, bool writePicture, MessageSink& say);

// Builds a mini level. First every source is read and checked (src.grf,
// src.pid, src.swp; src.spz is not read, the page file being the texels'
// source) and dest's folder tried; then the text exports of the source go to
// "lev" in the start directory; the mini level's objects are selected
// (SelectMiniLevel) and its textures prepared in memory; dest.scn (naming
// MiniLevelGameFolder(gameFolder) + dest.name + ".GRF"), dest.grf, dest.pid and
// dest.swp are written and put in place together; then "pid.bmp", the
// result read back, its exports to "lev2" and its verification. What the
// build says goes to `say`: FinishMiniLevelTextures's lines, then the
// verifier's (kOutput; a ChannelRedirect sends them elsewhere). False (reason
// recorded, nothing more done) at the first file that cannot be read or
// written; dest's files are then as they were unless the failure came after
// they were in place (the picture, the read-back, "lev2").
Status BuildMiniLevel(const LevelPaths& src, const LevelPaths& dest, const std::string& gameFolder,
                      MessageSink& say, VerifyCounts* counts = nullptr);

// The texture key of a material of `mesh` (its Diffuse value, texture and
// bump-map names).
uint32_t MaterialTextureKey(const Mesh& mesh, const Material& material);
