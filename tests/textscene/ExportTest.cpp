// The values and region exports of a level.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "core/FileIO.h"
#include "core/Status.h"
#include "textscene/TextScene.h"

using testsupport::FileTest;
using testsupport::ReadText;
using testsupport::WriteText;

namespace {

// Builds small levels in memory, exports them to files and compares the text read back with exact
// expected strings. ExportLevelText produces both the values and the region file, while
// ExportRegion is used where the region rows alone matter. The helpers fill a Level, and the
// fixture turns one base path into the two file names. Every region expectation starts with this
// header, so a changed column or space shows up as a failed comparison.
const char kHeader[] = "X,Y,Z,RX,RY,RZ,S,Name,MeshName\n";

// The level stores pointers, so the returned reference stays good when later meshes make the
// vector grow. Tests rely on this by using an earlier mesh after adding another.
Mesh& AddMesh(Level& level, const std::string& name) {
  level.meshes.emplace_back(new Mesh(name));
  return *level.meshes.back();
}

// The instance only points at the mesh, which the level holds separately. Null is allowed and
// makes an instance without a mesh.
Instance& AddInstance(Level& level, const std::string& name, Mesh* mesh) {
  level.instances.emplace_back(new Instance);
  Instance& instance = *level.instances.back();
  instance.name = name;
  instance.mesh = mesh;
  return instance;
}

std::unique_ptr<Value> Group(const std::string& name) {
  std::unique_ptr<Value> group(new Value(ValueKind::Group, name));
  return group;
}

class ExportTest : public FileTest {
 protected:
  // Has no extension, because the exporters append .values.txt and .region.txt themselves.
  std::string base() const { return file("out"); }
  std::string values() const { return testsupport::ReadTextExport(base() + ".values.txt"); }
  std::string region() const { return testsupport::ReadTextExport(base() + ".region.txt"); }
};

TEST_F(ExportTest, EmptyLevelGivesEmptyValuesAndHeaderOnlyRegion) {
  Level level;
  ASSERT_TRUE(ExportLevelText(level, base()));
  EXPECT_EQ(values(), "");
  EXPECT_EQ(region(), kHeader);
}

TEST_F(ExportTest, CrateLineByteForByte) {
  Level level;
  Mesh& crate = AddMesh(level, "Crate");
  crate.format = MeshFormatIndexed;
  crate.materials.resize(2);
  Instance& instance = AddInstance(level, "Crate-00", &crate);
  instance.X = 1.0f;
  instance.Y = 2.5f;
  instance.Z = -3.0f;
  ASSERT_TRUE(ExportRegion(level, base()));
  EXPECT_EQ(region(), std::string(kHeader) + "1  2 0  0  1,2.5,-3,0,0,0,1,\"Crate-00\",\"Crate\"\n");
}

TEST_F(ExportTest, ColumnsOfAWedgedMeshLoadedFromAFile) {
  struct Case {
    std::vector<uint32_t> rawGeometry;
    bool rawMapping;
    size_t materials;
    const char* leading;
  };
  // The leading columns are format, material count padded to two places, a 1 when rawMapping is
  // filled, and the second word of rawGeometry, or 0 when there is none. That word is printed
  // signed, so 0xFFFFFFFF gives -1.
  const Case cases[] = {
      {{}, false, 0, "2  0 0  0  "},
      {{7, 1, 9}, true, 0, "2  0 1  1  "},
      {{7, 0}, false, 3, "2  3 0  0  "},
      {{7, 0xFFFFFFFFu}, false, 12, "2 12 0  -1  "},
  };
  for (const Case& c : cases) {
    Level level;
    Mesh& mesh = AddMesh(level, "Rock");
    mesh.rawGeometry = c.rawGeometry;
    if (c.rawMapping) mesh.rawMapping = {1, 2};
    mesh.materials.resize(c.materials);
    AddInstance(level, "Rock-00", &mesh);
    ASSERT_TRUE(ExportRegion(level, base()));
    EXPECT_EQ(region(), std::string(kHeader) + c.leading + "0,0,0,0,0,0,1,\"Rock-00\",\"Rock\"\n");
  }
}

TEST_F(ExportTest, RotationsNearZeroAreWrittenAsZero) {
  struct Case {
    float rx, ry, rz;
    const char* columns;
  };
  // Rotations closer to zero than 1e-6 lose their value and sign, so -0.0000001 becomes 0, but
  // -0.0000011 is kept. NaN must come through as nan rather than be taken for a small number.
  const Case cases[] = {
      {0.0000005f, 1.5f, -0.0000001f, "0,1.5,0,"},
      {0.000001f, -0.0000011f, -0.0f, "0,-1.1e-06,0,"},  // float(1e-6) is just below 1e-06
      {NAN, 3.14159265f, 1e-7f, "nan,3.14159,0,"},
  };
  for (const Case& c : cases) {
    Level level;
    Mesh& mesh = AddMesh(level, "M");
    Instance& instance = AddInstance(level, "M-00", &mesh);
    instance.RX = c.rx;
    instance.RY = c.ry;
    instance.RZ = c.rz;
    // Positions are not flattened as rotations are: 1e-7 stays 1e-07. Y shows the six significant
    // digits, 123456789 becoming 1.23457e+08.
    instance.X = 1e-7f;
    instance.Y = 123456789.0f;
    instance.S = 0.013407f;
    ASSERT_TRUE(ExportRegion(level, base()));
    EXPECT_EQ(region(), std::string(kHeader) + "2  0 0  0  1e-07,1.23457e+08,0," + c.columns +
                            "0.013407,\"M-00\",\"M\"\n");
  }
}

TEST_F(ExportTest, WhichMeshesAndInstancesAreListed) {
  Level level;
  Mesh& withValues = AddMesh(level, "Lamp");
  // Only meshes with values give a group, in mesh order, even when no instance uses them or the
  // group is empty. Wall therefore appears in the region rows only.
  withValues.values = Group("Lamp");
  withValues.values->setInt("Mass", 5);
  Mesh& plain = AddMesh(level, "Wall");
  Mesh& second = AddMesh(level, "Door");
  second.values = Group("Door");
  AddInstance(level, "Wall-00", &plain);
  level.instances.emplace_back();  // an empty slot, as a loaded file may leave
  AddInstance(level, "Ghost", nullptr);
  AddInstance(level, "Wall-01", &plain);
  ASSERT_TRUE(ExportLevelText(level, base()));
  EXPECT_EQ(values(), "\ngroup Lamp = {\n    int Mass = 5\n}\n\ngroup Door = {\n}\n");
  EXPECT_EQ(region(), std::string(kHeader) +
                          "2  0 0  0  0,0,0,0,0,0,1,\"Wall-00\",\"Wall\"\n"
                          "2  0 0  0  0,0,0,0,0,0,1,\"Wall-01\",\"Wall\"\n");
}

TEST_F(ExportTest, NamesAreWrittenAsTheyAre) {
  Level level;
  // Names holding printf conversions show that they are written as data; used as a format, %s and
  // %d would be replaced.
  Mesh& mesh = AddMesh(level, "100%s");
  AddInstance(level, "%d%n-00", &mesh);
  ASSERT_TRUE(ExportRegion(level, base()));
  EXPECT_EQ(region(), std::string(kHeader) + "2  0 0  0  0,0,0,0,0,0,1,\"%d%n-00\",\"100%s\"\n");
}

TEST_F(ExportTest, AFailedValuesExportWritesNothingElse) {
  Level level;
  AddInstance(level, "A-00", &AddMesh(level, "A"));
  const std::string missingFolder = file("no/such/folder/out");
  const Status refused = ExportLevelText(level, missingFolder);
  EXPECT_FALSE(refused);
  // The message must name the values file, since that export comes first and its failure ends the
  // call.
  EXPECT_NE(refused.message().find("out.values.txt"), std::string::npos) << refused.message();
  EXPECT_FALSE(FileExists(missingFolder + ".region.txt"));
}

TEST_F(ExportTest, ReplacesOlderExports) {
  // The old text is longer than the new, so a file opened without truncation would keep a stale
  // tail and fail the comparison.
  WriteText(base() + ".values.txt", "old values, longer than the new ones\n");
  WriteText(base() + ".region.txt", "old region\n");
  Level level;
  ASSERT_TRUE(ExportLevelText(level, base()));
  EXPECT_EQ(values(), "");
  EXPECT_EQ(region(), kHeader);
}

}  // namespace
