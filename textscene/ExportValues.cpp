// The values export: every mesh's value group in value-file form.
#include "core/FileIO.h"
#include "textscene/TextScene.h"
#include "values/ValueFile.h"

// Leaves `out` uncommitted on return, so that the caller picks the moment: ExportValues commits it
// alone, ExportLevelText together with the region export.
Status WriteValuesExport(const Level& level, const std::string& basePath, SafeOutputFile& out) {
  if (Status s = out.openText(basePath + ".values.txt"); !s) return s;
  for (const std::unique_ptr<Mesh>& mesh : level.meshes) {
    if (!mesh || !mesh->values) continue;
    WriteValue(*mesh->values, out.file(), 0);
    std::fputc('\n', out.file());
  }
  return Status();
}

bool ExportValues(const Level& level, const std::string& basePath) {
  SafeOutputFile out;
  // A failed open skips the commit, and either failure reaches the caller only as false.
  return WriteValuesExport(level, basePath, out) && out.commit();
}
