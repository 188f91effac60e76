// vmtool terrain ...: heightmap BMPs to WTD terrain files and back.
#include <cmath>

#include "Cli.h"
#include "terrain/Terrain.h"

namespace {

// A finite number that fits a float; false for anything else.
bool ReadNumber(const std::string& text, double& value) {
  return ParseFloat(text, value) && std::isfinite(value) && std::fabs(value) <= 3.4028234663852886e38;
}

int Create(const ParsedArgs& args) {
  const std::string& wtd = args.positional[0];
  const std::string& bmp = args.positional[1];
  const std::vector<std::string> origin = args.values("--origin");
  const std::string* extentText = args.option("--extent");
  const std::string* scaleText = args.option("--scale");
  if (origin.size() != 2 || !extentText || !scaleText)
    return UsageError("terrain create needs --origin X Y, --extent E and --scale S");
  double x, y, extent, scale;
  if (!ReadNumber(origin[0], x) || !ReadNumber(origin[1], y)) return UsageError("--origin needs two numbers");
  if (!ReadNumber(*extentText, extent) || extent == 0) return UsageError("--extent needs a number other than 0");
  if (!ReadNumber(*scaleText, scale) || scale == 0) return UsageError("--scale needs a number other than 0");
  if (int rc = RefuseOutputOverInput(wtd, {bmp})) return rc;
  const std::string error = CreateWtdFromBmp(wtd, float(x), float(y), float(extent), scale, bmp);
  if (!error.empty()) return Fail(bmp + ": " + error);
  return kExitOk;
}

int Export(const ParsedArgs& args) {
  const std::string& wtd = args.positional[0];
  const std::string& bmp = args.positional[1];
  int levels = -1000;  // every level of the file
  if (const std::string* text = args.option("--levels")) {
    long long value;
    if (!ParseInt(*text, value)) return UsageError("--levels needs a whole number");
    // Anything beyond these is as good as them (and refused as too large).
    levels = int(value < -1000 ? -1000 : (value > 1000 ? 1000 : value));
  }
  if (int rc = RefuseOutputOverInput(bmp, {wtd})) return rc;
  if (int rc = RefuseOutputOverInput(HeightmapTextPath(bmp), {wtd})) return rc;
  if (!ExportWtdAsBmp(wtd, bmp, levels)) return Fail("cannot export '" + wtd + "' as '" + bmp + "'");
  return kExitOk;
}

int Dump(const ParsedArgs& args) {
  const std::string& wtd = args.positional[0];
  const std::string& text = args.positional[1];
  if (int rc = RefuseOutputOverInput(text, {wtd})) return rc;
  if (!DumpWtd(wtd, text)) return Fail("cannot dump '" + wtd + "' into '" + text + "'");
  return kExitOk;
}

}  // namespace

std::vector<Verb> TerrainVerbs() {
  return {
      {"create", "OUT.wtd IN.bmp --origin X Y --extent E --scale S",
       "heightmap (square 8-bit BMP, side a power of two) to WTD; world height = grey level x S", 2, 2,
       {{"--origin", 2}, {"--extent", 1}, {"--scale", 1}}, Create},
      {"export", "IN.wtd OUT.bmp [--levels N]",
       "WTD to grey heightmap BMP (highest point 255) and OUT.txt: originX originY extent height-per-grey; "
       "N levels (2^N per side), a negative N at most -N, default every level",
       2, 2, {{"--levels", 1}}, Export},
      {"dump", "IN.wtd OUT.txt", "the coefficient tree as text, one line per node", 2, 2, {}, Dump},
  };
}
