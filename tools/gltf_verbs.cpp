// vmtool level gltf: a level as a binary glTF file, for today's 3-D tools.
#include <cstdio>

#include "Cli.h"
#include "core/FileIO.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "core/TextEncoding.h"
#include "gltf/Gltf.h"
#include "level/LevelFile.h"

namespace {

int Gltf(const ParsedArgs& args) {
  const std::string& in = args.positional[0];
  const std::string& out = args.positional[1];
  const std::string* pid = args.option("--pid");
  const std::string* swpPath = args.option("--swp");
  if (!pid != !swpPath) return UsageError("--pid and --swp go together");
  std::vector<std::string> inputs{in};
  if (pid) inputs.insert(inputs.end(), {*pid, *swpPath});
  if (int rc = RefuseOutputOverInput(out, inputs)) return rc;
  // The level model (about twice the file), the binary chunk and the lists
  // of the JSON made beside it.
  int64_t size = FileSize(in);
  if (size > 0) PrepareHeapFor(uint64_t(size) * 4);
  Level level;
  if (Status s = ReadLevel(in, level, StandardMessages()); !s) return Fail("cannot read level " + in, s);
  TextureDirectory directory;
  SwpFile swp;
  GltfTextureSource textures;
  std::vector<std::string> withoutImage;
  if (pid) {
    if (Status s = directory.Load(*pid); !s) return Fail("cannot load texture directory '" + *pid + "'", s);
    if (Status s = swp.OpenRead(*swpPath); !s) return Fail("cannot open page file '" + *swpPath + "'", s);
    textures.directory = &directory;
    textures.swp = &swp;
    textures.withoutImage = &withoutImage;
  }

  if (Status s = ExportLevelGltf(level, textures, out); !s) return Fail("cannot export level " + in + " to " + out, s);
  // Still a success (the level is exported, those materials untextured), but
  // a directory that is not the level's own should not pass unnoticed.
  if (!withoutImage.empty()) {
    std::fflush(stdout);
    std::string names;
    // Said as the glTF file names them: in UTF-8.
    for (const std::string& name : withoutImage)
      names += (names.empty() ? "'" : ", '") + Cp1252ToUtf8(name) + "'";
    std::fprintf(stderr, "vmtool: %s: no image for %zu texture%s of the level, exported untextured: %s\n",
                 pid->c_str(), withoutImage.size(), withoutImage.size() == 1 ? "" : "s", names.c_str());
  }
  return kExitOk;
}

}  // namespace

std::vector<Verb> LevelGltfVerbs() {
  return {
      {"gltf",
       "GRF OUT.glb [--pid PID --swp SWP]",
       "the level as a binary glTF 2.0 file (Z-up turned to Y-up); with --pid and --swp, textures as embedded PNG",
       2,
       2,
       {{"--pid", 1}, {"--swp", 1}},
       Gltf},
  };
}
