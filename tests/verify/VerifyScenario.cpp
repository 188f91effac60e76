/*
 * Builds small levels, file paths and expected output for the verifier tests, and runs the
 * verifier on them. The Add functions grow a Level out of meshes, values and instances; the
 * VerifyTest methods hand it to VerifyLevel, either as it stands or after a round trip through a
 * GRF file. What the verifier says goes through one shared sink into process-wide strings, which
 * have to be cleared before a run, and is then cut into lines. Tests compare these with lists
 * joined from the banner and the phase texts.
 */
#include "VerifyScenario.h"

#include <cstdarg>
#include <cstdio>

#include "TestSupport.h"
#include "core/Endian.h"
#include "core/Format.h"
#include "level/LevelFile.h"
#include "sound/SoundId.h"

namespace verifytest {

// Lives as long as the process and is handed out by reference, so text from one test stays until
// somebody clears it.
std::string& Captured() {
  static std::string text;
  return text;
}

std::string& CapturedTrace() {
  static std::string text;
  return text;
}

namespace {

// Holds no text itself: the output channel is appended to Captured and any other channel to
// CapturedTrace, so one shared object is enough.
class CaptureSink final : public MessageSink {
 public:
  void Say(MessageChannel channel, const std::string& text) override {
    (channel == MessageChannel::kOutput ? Captured() : CapturedTrace()) += text;
  }
};

}  // namespace

MessageSink& Capture() {
  static CaptureSink sink;
  return sink;
}

// A newline ends a line and does not start another: "a\nb\n" gives "a" and "b", and empty text
// gives no lines. Blank lines inside the text are kept as empty strings, which the first line of
// Banner needs.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Gives eight lines whatever the paths hold, with empty paths shown as empty quotes. Tests that
// index the line after the banner depend on that number.
std::vector<std::string> Banner(const LevelPaths& paths) {
  return {"",
          "Verifying level...",
          "    Name: \"" + paths.name + "\"",
          "    SCN: \"" + paths.scn + "\"",
          "    GRF: \"" + paths.grf + "\"",
          "    PID: \"" + paths.pid + "\"",
          "    SWP: \"" + paths.swp + "\"",
          "    SPZ: \"" + paths.spz + "\""};
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Replaces the mesh's whole value tree, so references into the old one are no longer valid.
Value& Group(Mesh& mesh, const std::string& name) {
  mesh.values = std::make_unique<Value>(ValueKind::Group, name);
  return *mesh.values;
}

// Keeps an existing tree, so repeated calls add to the same group; only a mesh without values gets
// a new one, named after the mesh.
Value& Group(Mesh& mesh) { return mesh.values ? *mesh.values : Group(mesh, mesh.name); }

Value& AddGroup(Value& group, const std::string& name) {
  return group.append(std::make_unique<Value>(ValueKind::Group, name));
}

Value& AddString(Value& group, const std::string& name, const std::string& text) {
  Value& value = group.append(std::make_unique<Value>(ValueKind::String, name));
  value.text = text;
  return value;
}

Value& AddInt(Value& group, const std::string& name, int32_t number) {
  Value& value = group.append(std::make_unique<Value>(ValueKind::Int, name));
  value.makeInt(number);
  return value;
}

Value& AddBool(Value& group, const std::string& name, bool flag) {
  Value& value = group.append(std::make_unique<Value>(ValueKind::Bool, name));
  value.makeBool(flag);
  return value;
}

Value& AddFloat(Value& group, const std::string& name, float number) {
  Value& value = group.append(std::make_unique<Value>(ValueKind::Float, name));
  value.makeFloat(number);
  return value;
}

// Adds one triangle with three corners, each using the same index for position, uv and normal. The
// level holds the mesh through a pointer, so the returned reference stays valid when more meshes
// are added.
Mesh& AddMesh(Level& level, const std::string& name) {
  auto mesh = std::make_unique<Mesh>(name);
  mesh->vertices = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 1)};
  mesh->normals = {Vector3(0, 1, 0), Vector3(0, 1, 0), Vector3(0, 1, 0)};
  mesh->uvs = {Uv(0, 0), Uv(1, 0), Uv(0, 1)};
  Face face;
  for (uint32_t k = 0; k < 3; ++k) face.v[k] = face.uv[k] = face.n[k] = k;
  face.material = 0;
  mesh->faces = {face};
  level.meshes.push_back(std::move(mesh));
  return *level.meshes.back();
}

Mesh& AddObject(Level& level, const std::string& name, const std::string& className) {
  Mesh& mesh = AddMesh(level, name);
  AddString(Group(mesh), "Class", className);
  return mesh;
}

// The instance only points at the mesh and does not own it, so the mesh has to outlive it.
Instance& AddInstance(Level& level, const std::string& name, Mesh* mesh) {
  auto instance = std::make_unique<Instance>();
  instance->name = name;
  instance->mesh = mesh;
  level.instances.push_back(std::move(instance));
  return *level.instances.back();
}

// Gives each mesh without an instance one called NAME-00, so Torch gets "Torch-00". Meshes already
// placed are passed over, and a second call adds nothing.
void PlaceEveryMesh(Level& level) {
  for (const auto& mesh : level.meshes) {
    bool placed = false;
    for (const auto& instance : level.instances)
      if (instance && instance->mesh == mesh.get()) placed = true;
    if (!placed) AddInstance(level, mesh->name + "-00", mesh.get());
  }
}

// Leaves out the object of the class named by except, so a test can check that its absence is
// noticed. The four part meshes are added even when the Player is left out.
void AddRequiredObjects(Level& level, const std::string& except) {
  if (except != "CSky") AddObject(level, "Sky", "CSky");
  if (except != "TerrainPlacement") {
    Mesh& ground = AddObject(level, "Ground", "TerrainPlacement");
    AddString(Group(ground), "File", "ground.wtd");
  }
  if (except != "Player") {
    Mesh& hero = AddObject(level, "Hero", "Player");
    // Holds "A00" to "A12", three characters and the terminator.
    char name[8];
    for (int i = 0; i < 13; ++i) {
      std::snprintf(name, sizeof name, "A%02d", i);
      AddString(Group(hero), name, "Joint");
    }
    AddString(Group(hero), "Body", "Torso");
    AddString(Group(hero), "Foot", "Boot");
    AddString(Group(hero), "Hand", "Glove");
  }
  // The parts are placed under their own names: the joints name instances too.
  for (const char* part : {"Joint", "Torso", "Boot", "Glove"}) AddInstance(level, part, &AddMesh(level, part));
  // Runs last, so the parts already placed by name get no second instance. Meshes that the caller
  // added beforehand are placed here too.
  PlaceEveryMesh(level);
}

uint32_t KeyOf(const std::string& texture, const std::string& bump, float diffuse) {
  return NameValueId(FloatBits(diffuse), texture, bump);
}

// Stride and depth are fixed and do not follow the width; a test that needs others changes them in
// the returned entry.
PidEntry Entry(uint32_t key, uint32_t swpOffset, uint32_t width, uint32_t height) {
  PidEntry entry;
  entry.swpOffset = swpOffset;
  entry.width = width;
  entry.height = height;
  entry.stride = 512;
  entry.bitsPerPixel = 8;
  entry.textureKey = key;
  return entry;
}

void VerifyTest::SetUp() {}

// Creates no file; the other paths stay empty and so count as not given.
LevelPaths VerifyTest::GrfOnly(const std::string& name) const {
  LevelPaths paths;
  paths.name = name;
  paths.grf = file(name + ".grf");
  return paths;
}

// Both names are built on "lvl", so they pass the names check.
LevelPaths VerifyTest::WithPid(const std::vector<PidEntry>& entries) {
  LevelPaths paths = GrfOnly("lvl");
  paths.pid = file("lvl-130.pid");
  TextureDirectory directory;
  directory.entries = entries;
  EXPECT_TRUE(directory.Save(paths.pid));
  // A GRF is there for runs over levels kept in memory; the GRF writer
  // replaces it for the others.
  testsupport::WriteText(paths.grf, "placeholder");
  return paths;
}

// An empty pidLines stands for the usual three lines of a PID without entries. A run with no PID
// phase can't be expressed this way and is put together with Join.
std::vector<std::string> VerifyTest::Expected(const LevelPaths& paths, const std::vector<std::string>& instanceLines,
                                              const std::vector<std::string>& meshLines,
                                              const std::vector<std::string>& valueLines,
                                              const std::vector<std::string>& pidLines) {
  std::vector<std::string> pid = pidLines;
  if (pid.empty())
    pid = {"  Verifying PID...", "    Used 0.0MB of 0.0MB available primary texture space",
           "    Used 0 of 98 available palettes"};
  return Join({Banner(paths), {"  Verifying instances..."}, instanceLines, {"  Verifying meshes..."}, meshLines,
               {"  Verifying values..."}, valueLines, pid, {"Finished verification."}});
}

// The verifier sees the level as read back from the file, not the one in memory. An empty GRF path
// is passed on unchanged, even though the level was stored under another name.
std::vector<std::string> VerifyTest::VerifyThroughGrf(Level& level, const LevelPaths& paths) {
  const std::string stored = paths.grf.empty() ? file("stored.grf") : paths.grf;
  EXPECT_TRUE(WriteLevel(level, stored, SilentMessages())) << stored;
  Level read;
  EXPECT_TRUE(ReadLevel(stored, read, SilentMessages())) << stored;
  return VerifyInMemory(read, paths);
}

// Each run also checks the returned counts against the printed prefixes. NOTE lines and lines
// without a prefix count as neither errors nor warnings.
std::vector<std::string> VerifyTest::VerifyInMemory(const Level& level, const LevelPaths& paths) {
  Captured().clear();
  const VerifyCounts counts = VerifyLevel(level, paths, Capture(), options);
  std::vector<std::string> lines = Lines(Captured());
  // The counts are those of the messages said as errors and as warnings.
  int errors = 0, warnings = 0;
  for (const std::string& line : lines) {
    if (line.rfind("ERROR:", 0) == 0) ++errors;
    if (line.rfind("WARNING:", 0) == 0) ++warnings;
  }
  EXPECT_EQ(counts.errors, errors);
  EXPECT_EQ(counts.warnings, warnings);
  return lines;
}

}  // namespace verifytest
