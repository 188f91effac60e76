// Both plain-text views of a level next to one base path.
#include "core/FileIO.h"
#include "textscene/TextScene.h"

bool ExportLevelText(const Level& level, const std::string& basePath) {
  // The two views belong together: both are replaced or neither.
  SafeOutputFile values, region;
  return WriteValuesExport(level, basePath, values) && WriteRegionExport(level, basePath, region) &&
         CommitAll({&values, &region});
}
