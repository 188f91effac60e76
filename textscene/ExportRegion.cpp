// The region export: one comma-separated line per placed instance.
#include <cmath>
#include <cstdint>

#include "core/FileIO.h"
#include "textscene/TextScene.h"

namespace {

// Rotations closer to zero than this are written as 0.
constexpr double kRotationCut = 1e-06;

double RotationColumn(float angle) {
  double wide = double(angle);
  return std::fabs(wide) < kRotationCut ? 0.0 : wide;
}

// 0 for an indexed mesh or one without a raw geometry copy; otherwise the
// second word of the raw copy (for a wedged mesh loaded from a GRF, 1 when the
// mesh has no material).
int32_t RawGeometryWord(const Mesh& mesh) {
  if (mesh.format == MeshFormatIndexed || mesh.rawGeometry.empty()) return 0;
  return mesh.rawGeometry.size() > 1 ? int32_t(mesh.rawGeometry[1]) : 0;
}

void WriteInstanceLine(std::FILE* file, const Instance& instance) {
  const Mesh& mesh = *instance.mesh;
  std::fprintf(file, "%d %2d %d  ", int32_t(mesh.format), int(mesh.materials.size()),
               mesh.rawMapping.empty() ? 0 : 1);
  std::fprintf(file, "%d  ", RawGeometryWord(mesh));
  std::fprintf(file, "%g,%g,%g,", double(instance.X), double(instance.Y), double(instance.Z));
  std::fprintf(file, "%g,%g,%g,", RotationColumn(instance.RX), RotationColumn(instance.RY),
               RotationColumn(instance.RZ));
  std::fprintf(file, "%g,\"", double(instance.S));
  std::fwrite(instance.name.data(), 1, instance.name.size(), file);
  std::fputs("\",\"", file);
  std::fwrite(mesh.name.data(), 1, mesh.name.size(), file);
  std::fputs("\"\n", file);
}

}  // namespace

Status WriteRegionExport(const Level& level, const std::string& basePath, SafeOutputFile& out) {
  if (Status s = out.openText(basePath + ".region.txt"); !s) return s;
  std::fputs("X,Y,Z,RX,RY,RZ,S,Name,MeshName\n", out.file());
  for (const std::unique_ptr<Instance>& instance : level.instances) {
    if (!instance || !instance->mesh) continue;
    WriteInstanceLine(out.file(), *instance);
  }
  return Status();
}

bool ExportRegion(const Level& level, const std::string& basePath) {
  SafeOutputFile out;
  return WriteRegionExport(level, basePath, out) && out.commit();
}
