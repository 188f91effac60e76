// vmtool tex ...: texture directories (.pid), page files (.swp) and their
// compressed form (.spz).
#include <cstdio>

#include "Cli.h"
#include "core/Bitmap.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Refusal.h"
#include "sound/SoundId.h"
#include "textures/TextureOperations.h"

namespace {

int List(const ParsedArgs& args) {
  const std::string& path = args.positional[0];
  TextureDirectory directory;
  if (!directory.Load(path)) return Fail("cannot load texture directory '" + path + "'");
  std::printf("used %u available %u palettes %zu entries %zu\n", directory.used, directory.available,
              directory.palettes.size(), directory.entries.size());
  for (const PidEntry& entry : directory.entries) std::printf("%s\n", PidEntryText(entry).c_str());
  return kExitOk;
}

int Check(const ParsedArgs& args) {
  const std::string& path = args.positional[0];
  if (!CheckPid(path)) return Fail("cannot load texture directory '" + path + "'");
  return kExitOk;
}

bool ReadDiffuse(const ParsedArgs& args, uint32_t& bits) {
  double diffuse = 1.0;
  if (const std::string* text = args.option("--diffuse")) {
    if (!ParseFloat(*text, diffuse)) return false;
  }
  bits = FloatBits(float(diffuse));
  return true;
}

int Key(const ParsedArgs& args) {
  uint32_t diffuse;
  if (!ReadDiffuse(args, diffuse)) return UsageError("--diffuse needs a number");
  const std::string bump = args.positional.size() > 1 ? args.positional[1] : std::string();
  std::printf("%s\n", FormatKey(NameValueId(diffuse, args.positional[0], bump)).c_str());
  return kExitOk;
}

int NewSwp(const ParsedArgs& args) {
  const std::string& path = args.positional[0];
  if (!CreateEmptySwp(path)) return Fail("cannot write page file '" + path + "'");
  return kExitOk;
}

int Expand(const ParsedArgs& args) {
  const std::string& spz = args.positional[0];
  const std::string& swp = args.positional[1];
  if (int rc = RefuseOutputOverInput(swp, {spz})) return rc;
  if (!ExpandSpz(swp, spz)) return Fail("cannot expand '" + spz + "' into '" + swp + "'");
  return kExitOk;
}

int Copy(const ParsedArgs& args, bool rebuild) {
  TextureFiles source{args.positional[0], args.positional[1], std::string()};
  TextureFiles destination{args.positional[2], args.positional[3], std::string()};
  if (const std::string* spz = args.option("--spz")) destination.spz = *spz;
  bool ok = rebuild ? RebuildTextures(destination, source) : RefreshTextures(destination, source);
  if (!ok) return Fail(std::string("cannot ") + (rebuild ? "rebuild" : "refresh") + " the textures of '" +
                       source.pid + "'");
  return kExitOk;
}

int Rebuild(const ParsedArgs& args) { return Copy(args, true); }
int Refresh(const ParsedArgs& args) { return Copy(args, false); }

int Add(const ParsedArgs& args) {
  const std::string& pid = args.positional[0];
  const std::string& swp = args.positional[1];
  const std::string& bmp = args.positional[2];
  const std::string* keyText = args.option("--key");
  const std::string* name = args.option("--name");
  if ((keyText != nullptr) == (name != nullptr)) return UsageError("give either --key HEX or --name TEXTURE");
  uint32_t key = 0;
  if (keyText) {
    if (!ParseKey(*keyText, key)) return UsageError("--key needs 8 hexadecimal digits");
    if (args.flag("--bump") || args.flag("--diffuse")) return UsageError("--bump and --diffuse go with --name");
  } else {
    uint32_t diffuse;
    if (!ReadDiffuse(args, diffuse)) return UsageError("--diffuse needs a number");
    const std::string* bump = args.option("--bump");
    key = NameValueId(diffuse, *name, bump ? *bump : std::string());
  }
  const std::string* mask = args.option("--mask");
  const std::string* spzOption = args.option("--spz");
  const std::string spz = spzOption ? *spzOption : std::string();
  // The SPZ is only patched at the end: make sure it can be before anything changes.
  if (!spz.empty()) {
    std::FILE* f = std::fopen(spz.c_str(), "r+b");
    if (!f) return Fail("cannot open '" + spz + "' for update");
    std::fclose(f);
  }
  TextureAdder& adder = TheTextureAdder();
  if (!adder.Open(pid, swp)) return Fail("cannot open '" + pid + "' and '" + swp + "' for adding");
  // A mask makes the texture transparent by itself; --transparent beside it
  // changes nothing, except that with an empty mask path it still asks for
  // transparency.
  const bool transparent = args.flag("--transparent");
  const bool useMask = mask && !(mask->empty() && transparent);
  bool added = useMask ? AddBitmapWithMask(bmp, *mask, key, args.flag("--mips"), args.flag("--occludes"))
                       : AddBitmapFile(bmp, key, transparent, args.flag("--mips"), args.flag("--occludes"));
  if (!added) {
    adder.Abandon();
    return Fail("cannot add '" + bmp + "'");
  }
  if (!adder.Finish(spz)) return Fail("cannot save '" + pid + "'");
  return kExitOk;
}

int Extract(const ParsedArgs& args) {
  const std::string& pid = args.positional[0];
  const std::string& swpPath = args.positional[1];
  const std::string& out = args.positional[3];
  if (int rc = RefuseOutputOverInput(out, {pid, swpPath})) return rc;
  uint32_t key;
  if (!ParseKey(args.positional[2], key)) return UsageError("KEY needs 8 hexadecimal digits");
  TextureDirectory directory;
  if (!directory.Load(pid)) return Fail("cannot load texture directory '" + pid + "'");
  SwpFile swp;
  if (!swp.OpenRead(swpPath)) return Fail("cannot open page file '" + swpPath + "'");
  TextureImage image;
  if (!ExtractTexture(directory, key, swp, image)) {
    if (LastRefusal().empty()) return Fail("'" + pid + "' has no image of key " + FormatKey(key));
    return Fail("cannot extract the image of key " + FormatKey(key));
  }
  BmpInfo info;
  info.width = int32_t(image.width);
  info.height = int32_t(image.height);
  info.paletteCount = int32_t(image.colourCount > 256 ? 256 : image.colourCount);
  if (!WriteBmp8(out, info, image.pixels, image.colours)) return Fail("cannot write '" + out + "'");
  return kExitOk;
}

int Picture(const ParsedArgs& args) {
  const std::string& pid = args.positional[0];
  const std::string& out = args.positional[1];
  if (int rc = RefuseOutputOverInput(out, {pid})) return rc;
  if (!WritePidPicture(out, pid)) return Fail("cannot write the picture of '" + pid + "' to '" + out + "'");
  return kExitOk;
}

}  // namespace

std::vector<Verb> TexVerbs() {
  return {
      {"list", "PID", "the directory's header figures, then one line per entry", 1, 1, {}, List},
      {"check", "PID", "load the texture directory; exit 0 when it loads", 1, 1, {}, Check},
      {"key", "TEXTURE [BUMP] [--diffuse F]", "the texture key of a material (diffuse 1.0 unless given)", 1, 2,
       {{"--diffuse", 1}}, Key},
      {"new-swp", "SWP", "write an empty 6 MB texture page file (replacing any file there)", 1, 1, {}, NewSwp},
      {"expand", "SPZ SWP", "expand a compressed page file", 2, 2, {}, Expand},
      {"rebuild", "SRC.pid SRC.swp DEST.pid DEST.swp [--spz DEST.spz]",
       "repack every texture of a level into a fresh page file", 4, 4, {{"--spz", 1}}, Rebuild},
      {"refresh", "SRC.pid SRC.swp DEST.pid DEST.swp [--spz DEST.spz]",
       "the quiet repack that keeps the source's primary space", 4, 4, {{"--spz", 1}}, Refresh},
      {"add",
       "PID SWP BMP (--key HEX | --name TEXTURE [--bump B] [--diffuse F]) [--mask MASK.bmp] [--transparent] "
       "[--mips] [--occludes] [--spz SPZ]",
       "add one 8-bit bitmap as a texture and finish the directory", 3, 3,
       {{"--key", 1}, {"--name", 1}, {"--bump", 1}, {"--diffuse", 1}, {"--mask", 1}, {"--transparent", 0},
        {"--mips", 0}, {"--occludes", 0}, {"--spz", 1}},
       Add},
      {"extract", "PID SWP KEY OUT.bmp", "write the full-size image of a key as an 8-bit BMP", 4, 4, {}, Extract},
      {"picture", "PID OUT.bmp", "the texture-space picture of a directory", 2, 2, {}, Picture},
  };
}
