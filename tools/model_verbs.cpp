// vmtool model import: any model file assimp reads as a new level, with its
// images as textures when a texture directory and page file are given.
#include "Cli.h"
#include "core/FileIO.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "gltf/Gltf.h"

namespace {

int Import(const ParsedArgs& args) {
  const std::string* pid = args.option("--pid");
  const std::string* swp = args.option("--swp");
  // Each ! turns a pointer into a bool, so the comparison is true when exactly one of the two
  // options was given.
  if (!pid != !swp) return UsageError("--pid and --swp go together");
  if (!pid) {
    // Without a texture pair the model's images are not collected: this overload of ImportModel
    // takes no image list, and the shared helper does the rest.
    auto import = [](Level& level, const std::string& path) { return ImportModel(level, path, StandardMessages()); };
    return ImportIntoNewLevel(args, import, "model");
  }
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  // This path writes three files, so all of them are checked against the model before it is read.
  if (int rc = RefuseSharedFiles({out, *pid, *swp}, {in})) return rc;

  int64_t size = FileSize(in);
  if (size > 0) PrepareHeapFor(uint64_t(size) * 4);
  Level level;
  std::vector<ModelImage> images;
  if (Status s = ImportModel(level, in, &images, StandardMessages()); !s) return Fail("cannot import model " + in, s);
  // The level and its texture pair are written in one call because the help text promises that all
  // files are written or none.
  if (Status s = WriteLevelWithModelImages(level, images, out, *pid, *swp, StandardMessages()); !s)
    return Fail("cannot write level " + out + " with the model's images in '" + *pid + "' and '" + *swp + "'", s);
  return kExitOk;
}

}  // namespace

std::vector<Verb> ModelVerbs() {
  return {
      {"import",
       "MODEL OUT.grf [--pid PID --swp SWP]",
       "import a model file of any format assimp reads (glTF, OBJ, FBX, COLLADA, 3DS, PLY ...): every mesh a node "
       "carries, and an instance per such node; with --pid and --swp, the images its materials show added as "
       "textures with mips (the pair made new when neither exists), all files written or none",
       2,
       2,
       {{"--pid", 1}, {"--swp", 1}},
       Import},
  };
}
