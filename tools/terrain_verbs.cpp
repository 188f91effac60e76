// vmtool terrain ...: heightmap pictures to WTD terrain files and back.
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Cli.h"
#include "core/Platform.h"
#include "terrain/Terrain.h"

namespace {

// Only once the numbers and the two paths pass their checks is CreateWtdFromBmp called, so a bad
// command line starts no conversion. The two positional reads need no check here, because RunVerb
// has already held the count to the verb's limits.
int Create(const ParsedArgs& args) {
  const std::string& wtd = args.positional[0];
  const std::string& bmp = args.positional[1];
  // An option not given yields an empty list, so the size test below also catches a missing
  // --origin.
  const std::vector<std::string> origin = args.values("--origin");
  const std::string* extentText = args.option("--extent");
  const std::string* scaleText = args.option("--scale");
  if (origin.size() != 2 || !extentText || !scaleText)
    return UsageError("terrain create needs --origin X Y, --extent E and --scale S");
  double x, y, extent, scale;
  // Early returns of this form rely on kExitOk being 0: a reader that succeeds falls through to
  // the next check.
  for (int i = 0; i < 2; ++i)
    if (int rc = ReadFloatOption("--origin", origin[size_t(i)], "two numbers", i == 0 ? x : y)) return rc;
  const char* nonZero = "a number other than 0";
  if (int rc = ReadFloatOption("--extent", *extentText, nonZero, extent)) return rc;
  // An exact 0 gets this message; a tiny number such as 1e-60, not 0 as a double but 0 as a float,
  // gets the next one.
  if (extent == 0) return UsageError(std::string("--extent needs ") + nonZero);
  // The header keeps the extent as a float: one that rounds to 0 is 0.
  if (float(extent) == 0)
    return UsageError("--extent " + *extentText + " is out of range: too close to 0 for a float");
  // Heights are grey levels times S, S > 0; the file keeps 2 / S as a float.
  const char* positive = "a number greater than 0";
  if (int rc = ReadFloatOption("--scale", *scaleText, positive, scale)) return rc;
  if (!(scale > 0)) return UsageError(std::string("--scale needs ") + positive);
  // For S = 1e-39 the quotient is 2e39, above FLT_MAX (about 3.4e38), so it is refused. The least
  // S allowed is 2 / FLT_MAX, printed below as 5.87747e-39.
  if (2.0 / scale > double(FLT_MAX)) {
    char least[32];
    std::snprintf(least, sizeof least, "%g", 2.0 / double(FLT_MAX));
    return UsageError("--scale " + *scaleText + " is out of range: at least " + least +
                      " (the file keeps 2 / S as a float)");
  }
  if (int rc = RefuseOutputOverInput(wtd, {bmp})) return rc;
  Status why;
  const std::string error = CreateWtdFromBmp(wtd, float(x), float(y), float(extent), scale, bmp, StandardMessages(), &why);
  // The message joins the picture's path, the error text and, when it has one, the status's
  // reason.
  if (!error.empty()) return Fail(bmp + ": " + error, why);
  return kExitOk;
}

int Export(const ParsedArgs& args) {
  const std::string& wtd = args.positional[0];
  const std::string& bmp = args.positional[1];
  int levels = -1000;  // every level of the file
  if (const std::string* text = args.option("--levels")) {
    long long value;
    // Tells the two failures of ParseInt apart: "12x" is refused, while 99999999999999999999 comes
    // back as the largest long long and is then cut to 1000.
    bool outOfRange = false;
    // A number too large for the type is as good as the largest.
    if (!ParseInt(*text, value, &outOfRange) && !outOfRange) return UsageError("--levels needs a whole number");
    // Anything beyond these is as good as them (and refused as too large).
    levels = int(value < -1000 ? -1000 : (value > 1000 ? 1000 : value));
  }
  // The text file's name is made from the picture's.
  if (int rc = RefuseFolderAsFile("OUT.bmp", bmp)) return rc;
  // Two files are written from one argument, so the derived text path is compared with the terrain
  // file as well as the picture's path.
  if (int rc = RefuseSharedFiles({bmp, HeightmapTextPath(bmp)}, {wtd})) return rc;
  if (Status s = ExportWtdAsBmp(wtd, bmp, levels, StandardMessages()); !s) return Fail("cannot export '" + wtd + "' as '" + bmp + "'", s);
  return kExitOk;
}

int Dump(const ParsedArgs& args) {
  const std::string& wtd = args.positional[0];
  const std::string& text = args.positional[1];
  if (int rc = RefuseOutputOverInput(text, {wtd})) return rc;
  if (Status s = DumpWtd(wtd, text); !s) return Fail("cannot dump '" + wtd + "' into '" + text + "'", s);
  return kExitOk;
}

}  // namespace

// The two numbers after a summary are the least and greatest count of positional arguments, and
// the number beside an option is how many words it takes; RunVerb enforces both.
std::vector<Verb> TerrainVerbs() {
  return {
      {"create", "OUT.wtd IN.bmp --origin X Y --extent E --scale S",
       "heightmap (a square picture, side a power of two: PNG, JPEG, TGA or BMP, by its content) to WTD; world "
       "height = grey level x S (S > 0): an 8-bit BMP's index when its palette is the grey ramp, else the luma "
       "of the colour; a 16-bit grey PNG sample v gives v / 257 x S",
       2, 2,
       {{"--origin", 2}, {"--extent", 1}, {"--scale", 1}}, Create},
      {"export", "IN.wtd OUT.bmp [--levels N]",
       "WTD to grey heightmap BMP (highest point 255), or a 16-bit grey PNG when OUT ends in .png (highest point "
       "65535), and its text file (OUT with .bmp replaced by .txt, or OUT.txt): originX originY extent "
       "height-per-grey (of 255 greys); written together or not at all; "
       "N levels (2^N per side), a negative N at most -N, default every level",
       2, 2, {{"--levels", 1}}, Export},
      {"dump", "IN.wtd OUT.txt", "the coefficient tree as text, one line per node", 2, 2, {}, Dump},
  };
}
