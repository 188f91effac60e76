// Levels in and out of today's 3-D tools: a level as a binary glTF 2.0 file
// (textures embedded as PNG), and any model file the assimp library reads
// turned into a level by the rules of the 3DS import.
//
// Axes: a level is Z-up (the frame of its 3DS sources). The glTF file holds
// one root node turning that frame into glTF's Y-up one (-90 degrees about X:
// level (x, y, z) is glTF (x, z, -y)); the import of a glTF file undoes it.
//
// Every operation returns a Status (ok, or the failure naming the file and
// the problem) and neither prints nor ends the process: what an operation
// has to say goes to the MessageSink its caller passes, as listed with it.
// The level given to the export is trusted to be a level of this library
// (its faces are checked against its lists all the same); model files are
// trusted in nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Image.h"
#include "core/Messages.h"
#include "level/Level.h"
#include "textures/TextureDirectory.h"
#include "textures/TexturePages.h"
#include "core/Status.h"

// Where the export finds the images of the level's materials; both or neither.
// When `withoutImage` is given, it gets the name of every texture (once per
// texture key) the directory holds no image for; their materials are
// exported untextured.
struct GltfTextureSource {
  const TextureDirectory* directory = nullptr;
  const SwpFile* swp = nullptr;
  std::vector<std::string>* withoutImage = nullptr;
};

// The level as the bytes of a binary glTF file, into `glb` (replaced). The
// same level (and textures) always gives the same bytes. Refused, the
// problem named under `name`, when a mesh's faces name corners it does not
// hold or a point is not a finite number, an image cannot be read from the
// page file or encoded, or the file would pass the format's 4 GB; `glb` is then as it was. Changes nothing else, writes
// no file, says nothing (textures without an image are listed in
// `textures.withoutImage` when given).
[[nodiscard]] Status BuildLevelGlb(const Level& level, const GltfTextureSource& textures, const std::string& name,
                                   std::vector<uint8_t>& glb);
// The bytes BuildLevelGlb makes, written to `path` as they are made, all or
// nothing: written beside `path` and put in place when complete; on failure
// (BuildLevelGlb's refusals, or the file cannot be written) nothing at
// `path` changes. Says nothing.
[[nodiscard]] Status ExportLevelGltf(const Level& level, const GltfTextureSource& textures, const std::string& path);

// Reads a model file through assimp and appends to `level` one mesh per
// distinct set of model meshes a node carries, and one instance per such node
// (at any depth), placed by the node's whole transform as the 3DS import
// places a node. A glTF file this library exported comes back as the level
// it was made from, by the level record its `extras` hold.
// Trusts nothing of the file: one that cannot be read, whose declared sizes
// pass what it holds, that assimp cannot read, or holding no mesh, is
// refused (with assimp's reason where it gives one); assimp reads in a
// process of its own, so a file on which it crashes is refused too ("the
// model library crashed on this file: ..."). On any failure `level` is left
// as it was (nothing is appended before the whole file was converted).
// Writes no file. Says, on the trace channel, a line "NOTE: node \"...\" has
// a non-uniform scale or a shear, which an instance cannot hold: its mesh
// \"...\" holds it" for each node so placed.
[[nodiscard]] Status ImportModel(Level& level, const std::string& path, MessageSink& say);

// An image a model's material shows, as the model import finds it.
struct ModelImage {
  std::string texture;         // the texture name the imported materials give it
  std::string file;            // a file beside the model; "" when the model holds the image
  std::vector<uint8_t> bytes;  // an image the model holds, as its file's bytes (PNG, JPEG ...)
  DecodedImage texels;         // an image the model holds as plain texels
};

// As ImportModel; `images` also gets, once per texture name, the image of
// every texture the imported meshes' materials name (diffuse, else base
// colour): embedded in the model, or a file at the path the model gives
// (relative to its folder) or of that name beside the model. An image that
// is none of these refuses the import; `images` is then as it was.
[[nodiscard]] Status ImportModel(Level& level, const std::string& path, std::vector<ModelImage>* images,
                                 MessageSink& say);

// Writes `level` as the GRF `grf` and adds `images` as textures, with mips,
// to the directory `pid` and page file `swp` (a new empty pair, as `tex new`
// makes it, when neither exists): each image under the key of every material
// of the level naming its texture (its mesh's diffuse, the texture and the
// bump-map name). An image is read as `tex add` reads a picture (256 colours
// at most, colour 0 transparent where its alpha is below half). Every image
// is read before anything is written; all three files are written and put
// in place together or none changes (refused: an image cannot be read or
// taken, the page file has no room left, a file cannot be written). Sets
// what WriteLevel sets in `level`. Says WriteLevel's lines ("Saving: ...",
// "Writing ...") on the output channel.
[[nodiscard]] Status WriteLevelWithModelImages(Level& level, const std::vector<ModelImage>& images,
                                               const std::string& grf, const std::string& pid, const std::string& swp,
                                               MessageSink& say);

