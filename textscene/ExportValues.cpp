// The values export: every mesh's value group in value-file form.
#include "core/FileIO.h"
#include "textscene/TextScene.h"
#include "values/ValueFile.h"

bool WriteValuesExport(const Level& level, const std::string& basePath, SafeOutputFile& out) {
  if (!out.openText(basePath + ".values.txt")) return false;
  for (const std::unique_ptr<Mesh>& mesh : level.meshes) {
    if (!mesh || !mesh->values) continue;
    WriteValue(*mesh->values, out.file(), 0);
    std::fputc('\n', out.file());
  }
  return true;
}

bool ExportValues(const Level& level, const std::string& basePath) {
  SafeOutputFile out;
  return WriteValuesExport(level, basePath, out) && out.commit();
}
