// Both plain-text views of a level next to one base path.
#include "core/FileIO.h"
#include "textscene/TextScene.h"

Status ExportLevelText(const Level& level, const std::string& basePath) {
  // The two views belong together: both are replaced or neither.
  SafeOutputFile values, region;
  if (Status s = WriteValuesExport(level, basePath, values); !s) return s;
  if (Status s = WriteRegionExport(level, basePath, region); !s) return s;
  return CommitAll({&values, &region});
}
