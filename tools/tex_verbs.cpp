// vmtool tex ...: texture directories (.pid), page files (.swp) and their
// compressed form (.spz).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Cli.h"
#include "core/Bitmap.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "images/ImageFile.h"
#include "sound/SoundId.h"
#include "textures/TextureOperations.h"

namespace {

// Nothing is printed until the whole directory has loaded, so a failed load leaves no partial
// listing on stdout.
int List(const ParsedArgs& args) {
  const std::string& path = args.positional[0];
  TextureDirectory directory;
  if (Status s = directory.Load(path); !s) return Fail("cannot load texture directory '" + path + "'", s);
  std::printf("used %u available %u palettes %zu entries %zu\n", directory.used, directory.available,
              directory.palettes.size(), directory.entries.size());
  for (const PidEntry& entry : directory.entries) std::printf("%s\n", PidEntryText(entry).c_str());
  return kExitOk;
}

// Success prints nothing here: the exit code is the answer.
int Check(const ParsedArgs& args) {
  const std::string& path = args.positional[0];
  if (Status s = CheckPid(path); !s) return Fail("cannot load texture directory '" + path + "'", s);
  return kExitOk;
}

// The diffuse factor of a texture key (a float): kExitOk, or the usage error.
int ReadDiffuse(const ParsedArgs& args, uint32_t& bits) {
  // With no --diffuse the key is made with 1.0, for tex key and tex add alike, since both read the
  // factor here.
  double diffuse = 1.0;
  if (const std::string* text = args.option("--diffuse")) {
    if (int rc = ReadFloatOption("--diffuse", *text, "a number", diffuse)) return rc;
  }
  // The bits are those of the float, not of the double that was read, so 0.1 and 0.10000000001,
  // which round to one float, give the same key.
  bits = FloatBits(float(diffuse));
  return kExitOk;
}

// Makes the key by the same steps as tex add --name, so for the same texture, bump and diffuse it
// prints the key that Add uses.
int Key(const ParsedArgs& args) {
  uint32_t diffuse;
  if (int rc = ReadDiffuse(args, diffuse)) return rc;
  // A bump left out and a bump given as an empty string are the same thing to the key.
  const std::string bump = args.positional.size() > 1 ? TypedName(args.positional[1]) : std::string();
  std::printf("%s\n", FormatKey(NameValueId(diffuse, TypedName(args.positional[0]), bump)).c_str());
  return kExitOk;
}

// An existing file is kept unless --force (the same rule as tex new).
int RefuseExisting(const ParsedArgs& args, const std::vector<std::string>& paths) {
  // The flag lifts only this check; the callers' tests for shared files still hold.
  if (args.flag("--force")) return kExitOk;
  // All paths are looked at before the caller writes, so when just one file of a pair exists
  // neither is touched.
  for (const std::string& path : paths)
    if (FileExists(path)) return Fail(path + ": already exists (use --force to replace it); nothing was written");
  return kExitOk;
}

// Writes the page file alone; New makes it together with its directory.
int NewSwp(const ParsedArgs& args) {
  const std::string& path = args.positional[0];
  if (int rc = RefuseExisting(args, {path})) return rc;
  if (Status s = CreateEmptySwp(path); !s) return Fail("cannot write page file '" + path + "'", s);
  return kExitOk;
}

// Running out of texture space: the error box's text and exit code 3.
int SpaceFull(const TextureResult& result) {
  // Flushed first so that lines already printed come out ahead of the error box.
  std::fflush(stdout);
  ShowErrorBox("ERROR", result.SpaceFullText());
  return kExitSpaceFull;
}

int New(const ParsedArgs& args) {
  const std::string& pid = args.positional[0];
  const std::string& swp = args.positional[1];
  // Comes before the --force rule and is not lifted by it: one path given for both roles would
  // have the directory and the page file overwrite each other.
  if (int rc = RefuseSharedFiles({pid, swp}, {})) return rc;
  if (int rc = RefuseExisting(args, {pid, swp})) return rc;
  if (Status s = CreateEmptyTextures(pid, swp); !s) return Fail("cannot write '" + pid + "' and '" + swp + "'", s);
  return kExitOk;
}

int Compress(const ParsedArgs& args) {
  const std::string& swp = args.positional[0];
  const std::string& spz = args.positional[1];
  // The only refusal made here is that of writing over the source; unlike New, this verb has no
  // --force and does not ask whether the SPZ exists.
  if (int rc = RefuseOutputOverInput(spz, {swp})) return rc;
  if (Status s = CompressSpz(swp, spz); !s) return Fail("cannot compress '" + swp + "' into '" + spz + "'", s);
  return kExitOk;
}

int Expand(const ParsedArgs& args) {
  const std::string& spz = args.positional[0];
  const std::string& swp = args.positional[1];
  if (int rc = RefuseOutputOverInput(swp, {spz})) return rc;
  // The SPZ and the page file it expands to (about 2.5 times the SPZ for
  // texture pages) are held at once.
  int64_t size = FileSize(spz);
  // Four times the SPZ covers the SPZ itself plus about 2.5 times its size for the pages: for 2 MB
  // it asks for 8 MB against some 7 needed. A size of 0 or less is skipped, as a negative one
  // would turn into a huge unsigned number; ExpandSpz then reports on the file.
  if (size > 0) PrepareHeapFor(uint64_t(size) * 4);
  const bool force = args.flag("--force");
  if (Status s = ExpandSpz(swp, spz, StandardMessages(), force); !s) {
    // A cut SPZ or one whose size word differs (refused as damaged) is
    // written with --force; any other refusal is not.
    const bool sizeDiffers = !force && s.kind() == StatusKind::kDamaged;
    // The reason is printed first and the hint about --force after it. The hint appears only for a
    // damaged file and only when --force was not already given.
    const int rc = Fail("cannot expand '" + spz + "' into '" + swp + "'", s);
    if (sizeDiffers) std::fprintf(stderr, "vmtool: give --force to write the expansion all the same\n");
    return rc;
  }
  return kExitOk;
}

// Shared body of Rebuild and Refresh, which differ in the library call and in the verb named in
// messages. All path checks come before that call, so a refused command changes no file.
int Copy(const ParsedArgs& args, bool rebuild) {
  TextureFiles source{args.positional[0], args.positional[1], std::string()};
  TextureFiles destination{args.positional[2], args.positional[3], std::string()};
  if (const std::string* spz = args.option("--spz")) destination.spz = *spz;
  // A destination may be its own source (the copy reads everything before it
  // writes), but no file may stand for another role.
  if (int rc = RefuseSharedFiles({destination.pid, destination.swp, destination.spz}, {}))
    return rc;
  // These two tests cross the roles on purpose: A.pid A.swp A.pid A.swp passes and repacks in
  // place, while A.pid A.swp A.swp A.pid is refused because the destination directory would
  // replace the source's page file.
  if (int rc = RefuseOutputOverInput(destination.pid, {source.swp})) return rc;
  if (int rc = RefuseOutputOverInput(destination.swp, {source.pid})) return rc;
  // An SPZ is never a source here, so unlike the other two destinations it may not be either
  // source file.
  if (!destination.spz.empty()) {
    if (int rc = RefuseOutputOverInput(destination.spz, {source.pid, source.swp})) return rc;
    // Found out before the repack starts, so that a missing SPZ does not leave a new directory and
    // page file beside no SPZ. ENOENT is named outright because errno need not hold anything
    // useful after FileExists.
    if (!FileExists(destination.spz)) {
      const int rc = Fail(std::string("cannot ") + (rebuild ? "rebuild" : "refresh") + " the textures of '" +
                              source.pid + "'",
                          Refuse(destination.spz, "cannot open for update: " + std::string(std::strerror(ENOENT))));
      std::fprintf(stderr, "vmtool: --spz updates an existing SPZ; make one from a page file with "
                           "'vmtool tex compress SWP SPZ'\n");
      return rc;
    }
  }
  // Filled by RebuildTextures alone; after a refresh it stays empty and the report at the end
  // prints nothing.
  std::vector<LeftOutTexture> leftOut;
  TextureResult result = rebuild ? RebuildTextures(destination, source, StandardMessages(), &leftOut) : RefreshTextures(destination, source);
  // Asked before the general failure, because a full texture space has its own text and exit code.
  if (result.spaceFull()) return SpaceFull(result);
  if (!result) return Fail(std::string("cannot ") + (rebuild ? "rebuild" : "refresh") + " the textures of '" +
                               source.pid + "'",
                           result.status());
  // The notes below go to stderr; flushing keeps them after what the rebuild wrote to stdout.
  std::fflush(stdout);
  for (const LeftOutTexture& t : leftOut) {
    std::fprintf(stderr, "vmtool: %s: left out texture %s (%u x %u): %s\n", source.pid.c_str(),
                 FormatKey(t.key).c_str(), t.width, t.height, t.reason.c_str());
  }
  // Textures left out are reported but do not count as failure: the exit code is still kExitOk, so
  // a script has to read stderr to notice them.
  if (!leftOut.empty())
    std::fprintf(stderr, "vmtool: %s: %zu texture%s left out\n", source.pid.c_str(), leftOut.size(),
                 leftOut.size() == 1 ? "" : "s");
  return kExitOk;
}

// The verb table calls a function with the parsed arguments alone, so these two wrappers fix the
// flag that Copy needs.
int Rebuild(const ParsedArgs& args) { return Copy(args, true); }
int Refresh(const ParsedArgs& args) { return Copy(args, false); }

// Runs in stages: settle the key, check the paths, read the pictures, try the SPZ, and only then
// open the directory and page file, add, and finish. A new check belongs before adder.Open, so
// that a refusal comes while the files are still as they were.
int Add(const ParsedArgs& args) {
  const std::string& pid = args.positional[0];
  const std::string& swp = args.positional[1];
  const std::string& bmp = args.positional[2];
  const std::string* keyText = args.option("--key");
  const std::string* name = args.option("--name");
  // The two sides are equal when both options are given or neither is, and both cases are refused.
  if ((keyText != nullptr) == (name != nullptr)) return UsageError("give either --key HEX or --name TEXTURE");
  uint32_t key = 0;
  if (keyText) {
    if (!ParseKey(*keyText, key)) return UsageError("--key needs 8 hexadecimal digits");
    // These two only go into a key made from a name; beside --key they would have no effect, so
    // they are refused rather than ignored.
    if (args.flag("--bump") || args.flag("--diffuse")) return UsageError("--bump and --diffuse go with --name");
  } else {
    uint32_t diffuse;
    if (int rc = ReadDiffuse(args, diffuse)) return rc;
    const std::string* bump = args.option("--bump");
    // TypedName turns both names into Windows-1252 before the key is made, so an accented name
    // gives the key of its stored form and not of its UTF-8 bytes.
    key = NameValueId(diffuse, TypedName(*name), bump ? TypedName(*bump) : std::string());
  }
  const std::string* mask = args.option("--mask");
  const std::string* spzOption = args.option("--spz");
  const std::string spz = spzOption ? *spzOption : std::string();
  const std::string maskPath = mask ? *mask : std::string();
  // The directory and page file count as outputs because they are updated in place; the picture
  // and mask are only read. An empty spz, meaning no --spz, is skipped among the outputs.
  if (int rc = RefuseSharedFiles({pid, swp, spz}, {bmp, maskPath})) return rc;
  // Everything the addition reads is checked before anything changes.
  const bool dither = !args.flag("--no-dither");
  // This is a trial read: the add below is given the path, not this image. The image is kept for
  // its width and height, which the report on a full space needs.
  TextureImage image;
  if (Status s = ReadBitmapTexture(bmp, image, StandardMessages(), dither); !s) return Fail("cannot add '" + bmp + "'", s);
  if (!maskPath.empty()) {
    // Decoded only to learn whether it can be; the add takes the mask by its path.
    TextureImage maskImage;
    if (Status s = ReadBitmapTexture(maskPath, maskImage, StandardMessages(), dither); !s) return Fail("cannot use '" + maskPath + "' as a mask", s);
  }
  // The SPZ is only patched at the end: make sure it can be before anything changes.
  if (!spz.empty()) {
    // Mode "r+b" needs an existing file that can be written, and neither creates nor empties it,
    // so the trial leaves the SPZ as it was.
    std::FILE* f = std::fopen(spz.c_str(), "r+b");
    if (!f) return Fail(spz + ": cannot open for update: " + std::strerror(errno));
    std::fclose(f);
  }
  // Once opened, the adder is ended in one of two ways below: Abandon when the add fails, Finish
  // when it succeeds.
  TextureAdder adder;
  if (Status s = adder.Open(pid, swp); !s) return Fail("cannot open '" + pid + "' and '" + swp + "' for adding", s);
  // A mask makes the texture transparent by itself; --transparent beside it
  // changes nothing, except that with an empty mask path it still asks for
  // transparency.
  const bool transparent = args.flag("--transparent");
  // The cases: a mask path uses the mask, with or without --transparent; --mask "" alone still
  // takes the mask route with an empty path; --mask "" with --transparent takes the plain route
  // with transparency on; no --mask takes the plain route.
  const bool useMask = mask && !(mask->empty() && transparent);
  TextureResult added = useMask
                            ? AddBitmapWithMask(adder, bmp, *mask, key, args.flag("--mips"), args.flag("--occludes"), StandardMessages(), dither)
                            : AddBitmapFile(adder, bmp, key, transparent, args.flag("--mips"), args.flag("--occludes"), StandardMessages(), dither);
  if (!added) {
    // Given up before anything is reported. The SPZ's path is handed to Finish alone, so a failed
    // add never gets as far as patching it.
    adder.Abandon();
    if (added.spaceFull()) {
      // Tells a picture that no page could ever hold from a space that is merely used up. One side
      // over kPageSide is enough; both cases still end with the exit code for a full space.
      if (image.width > kPageSide || image.height > kPageSide) {
        std::fflush(stdout);
        std::fprintf(stderr, "vmtool: %s: %u x %u texels is larger than a texture page (%u x %u); it fits no page\n",
                     bmp.c_str(), image.width, image.height, kPageSide, kPageSide);
      }
      return SpaceFull(added);
    }
    return Fail("cannot add '" + bmp + "'", added.status());
  }
  if (Status s = adder.Finish(spz); !s) return Fail("cannot save '" + pid + "'", s);
  return kExitOk;
}

// Loads the directory first and opens the page file only once that has worked, then writes the
// picture last, so an unknown key produces no output file.
int Extract(const ParsedArgs& args) {
  const std::string& pid = args.positional[0];
  const std::string& swpPath = args.positional[1];
  const std::string& out = args.positional[3];
  uint32_t key;
  if (!ParseKey(args.positional[2], key)) return UsageError("KEY needs 8 hexadecimal digits");
  if (int rc = RefuseOutputOverInput(out, {pid, swpPath})) return rc;
  TextureDirectory directory;
  if (Status s = directory.Load(pid); !s) return Fail("cannot load texture directory '" + pid + "'", s);
  SwpFile swp;
  if (Status s = swp.OpenRead(swpPath); !s) return Fail("cannot open page file '" + swpPath + "'", s);
  TextureImage image;
  if (Status s = ExtractTexture(directory, key, swp, image); !s) {
    // A failure without a message is taken to mean that the key has no image; one with a message
    // is a real error. ExtractTexture must keep to this, or the wrong text is shown.
    if (s.message().empty()) return Fail("'" + pid + "' has no image of key " + FormatKey(key));
    return Fail("cannot extract the image of key " + FormatKey(key), s);
  }
  BmpInfo info;
  info.width = int32_t(image.width);
  info.height = int32_t(image.height);
  // An 8-bit pixel can pick one of 256 colours at most, so a count of 300 is written as 256, while
  // 17 stays 17.
  info.paletteCount = int32_t(image.colourCount > 256 ? 256 : image.colourCount);
  if (Status s = WritePicture8(out, info, image.pixels, image.colours, StandardMessages()); !s) return Fail("cannot write '" + out + "'", s);
  return kExitOk;
}

// Works from the directory alone, so no page file is asked for.
int Picture(const ParsedArgs& args) {
  const std::string& pid = args.positional[0];
  const std::string& out = args.positional[1];
  if (int rc = RefuseOutputOverInput(out, {pid})) return rc;
  if (Status s = WritePidPicture(out, pid, StandardMessages()); !s) return Fail("cannot write the picture of '" + pid + "' to '" + out + "'", s);
  return kExitOk;
}

}  // namespace

// Options with 0 values are plain flags. Where the least and greatest counts differ, as in key
// with 1 and 2, the verb itself must test how many positional arguments came.
std::vector<Verb> TexVerbs() {
  return {
      {"list", "PID", "the directory's header figures, then one line per entry", 1, 1, {}, List},
      {"check", "PID", "load the texture directory; exit 0 when it loads", 1, 1, {}, Check},
      {"key", "TEXTURE [BUMP] [--diffuse F]", "the texture key of a material (diffuse 1.0 unless given)", 1, 2,
       {{"--diffuse", 1}}, Key},
      {"new", "PID SWP [--force]",
       "an empty texture directory (used 0, available 0x600000) and an empty 6 MB page file; existing files are "
       "kept unless --force",
       2, 2, {{"--force", 0}}, New},
      {"new-swp", "SWP [--force]", "write an empty 6 MB texture page file; an existing file is kept unless --force", 1,
       1, {{"--force", 0}}, NewSwp},
      {"compress", "SWP SPZ",
       "write the SPZ of a page file: its size, then the compressed stream that 'tex expand' turns back into the "
       "same bytes",
       2, 2, {}, Compress},
      {"expand", "SPZ SWP [--force]",
       "expand a compressed page file; refused when the expansion's size differs from the SPZ's size word or its "
       "data stops inside an item (a cut file), unless --force, which writes every byte the data decodes to",
       2, 2, {{"--force", 0}}, Expand},
      {"rebuild", "SRC.pid SRC.swp DEST.pid DEST.swp [--spz DEST.spz]",
       "repack every texture of a level into a fresh page file", 4, 4, {{"--spz", 1}}, Rebuild},
      {"refresh", "SRC.pid SRC.swp DEST.pid DEST.swp [--spz DEST.spz]",
       "the quiet repack that keeps the source's primary space", 4, 4, {{"--spz", 1}}, Refresh},
      {"add",
       "PID SWP IMAGE (--key HEX | --name TEXTURE [--bump B] [--diffuse F]) [--mask MASK.bmp] [--transparent] "
       "[--mips] [--occludes] [--no-dither] [--spz SPZ]",
       "add one image as a texture and finish the directory (more than 256 colours are quantised)", 3, 3,
       {{"--key", 1}, {"--name", 1}, {"--bump", 1}, {"--diffuse", 1}, {"--mask", 1}, {"--transparent", 0},
        {"--mips", 0}, {"--occludes", 0}, {"--no-dither", 0}, {"--spz", 1}},
       Add},
      {"extract", "PID SWP KEY OUT.bmp",
       "write the full-size image of a key as an 8-bit BMP, or a paletted PNG when OUT ends in .png", 4, 4, {},
       Extract},
      {"picture", "PID OUT.bmp", "the texture-space picture of a directory (a PNG when OUT ends in .png)", 2, 2, {},
       Picture},
  };
}
