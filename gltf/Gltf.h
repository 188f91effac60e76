// Levels in and out of today's 3-D tools: a level as a binary glTF 2.0 file
// (textures embedded as PNG), and any model file the assimp library reads
// turned into a level by the rules of the 3DS import.
//
// Axes: a level is Z-up (the frame of its 3DS sources). The glTF file holds
// one root node turning that frame into glTF's Y-up one (-90 degrees about X:
// level (x, y, z) is glTF (x, z, -y)); the import of a glTF file undoes it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Image.h"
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

// The level as the bytes of a binary glTF file. The same level (and
// textures) always gives the same bytes. False, with the problem recorded
// under `name` (core/Refusal.h), when a mesh's faces name corners it does not
// hold or an image cannot be read.
Status BuildLevelGlb(const Level& level, const GltfTextureSource& textures, const std::string& name,
                                 std::vector<uint8_t>& glb);
// BuildLevelGlb written to `path` all or nothing.
Status ExportLevelGltf(const Level& level, const GltfTextureSource& textures, const std::string& path);

// Reads a model file through assimp and appends to `level` one mesh per
// distinct set of model meshes a node carries, and one instance per such node
// (at any depth), placed by the node's whole transform as the 3DS import
// places a node. A file assimp cannot read, or holding no mesh, is refused
// with assimp's reason; assimp reads in a process of its own, so a file on
// which it crashes is refused too ("the model library crashed on this
// file: ..."); the level is then left as it was.
Status ImportModel(Level& level, const std::string& path);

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
// is none of these refuses the import.
Status ImportModel(Level& level, const std::string& path, std::vector<ModelImage>* images);

// Writes `level` as the GRF `grf` and adds `images` as textures, with mips,
// to the directory `pid` and page file `swp` (a new empty pair, as `tex new`
// makes it, when neither exists): each image under the key of every material
// of the level naming its texture (its mesh's diffuse, the texture and the
// bump-map name). An image is read as `tex add` reads a picture (256 colours
// at most, colour 0 transparent where its alpha is below half). All three
// files are written or none; false with the reason recorded.
Status WriteLevelWithModelImages(Level& level, const std::vector<ModelImage>& images,
                                             const std::string& grf, const std::string& pid, const std::string& swp);

