// Both plain-text views of a level next to one base path.
#include "textscene/TextScene.h"

bool ExportLevelText(const Level& level, const std::string& basePath) {
  if (!ExportValues(level, basePath)) return false;
  return ExportRegion(level, basePath);
}
