// Importing a text scene into a new level.
//
// The file is read section by section. Every section handler works on the
// current line until a line that begins with "[" (the next section header) or
// the end of the text; notes go to the trace channel of the caller's message
// sink with the number of the line they are about. Nothing inside the file stops the import.
//
// Names inside levels are Windows-1252: a scene that is well-formed UTF-8 is
// turned into Windows-1252 before it is read (a character Windows-1252 lacks
// becomes "?", with a note naming its line); any other scene is read byte for
// byte. A UTF-8 byte-order mark at the start is skipped either way.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/FileIO.h"
#include "core/Format.h"
#include "core/TextEncoding.h"
#include "textscene/internal/BuiltinShapes.h"
#include "textscene/internal/ScanPattern.h"
#include "textscene/internal/SceneLineReader.h"
#include "textscene/TextScene.h"
#include "values/ValueFile.h"

namespace textscene {
namespace {

// Line patterns of the sections.
const char kHeaderPattern[] = " [ %[^]]]";
const char kFileInfoPattern[] = "%[^= ] = \"%[^\"]\"";
const char kJointPattern[] = " j = \"%[^\"]\" , ( %f , %f , %f ), %d , %d , %f , %f";
const char kMaterialPattern[] = " m = \"%[^\"]\" , \"%[^\"]\" , \"%[^\"]\" , \"%[^\"]\"";
const char kMeshPattern[] = " m = \"%[^\"]\" , ( %f , %f , %f ) , ( %d , %d , %d )";
const char kVertexPattern[] = " v = %f , %f , %f , %d";
const char kUvPattern[] = " t = %f , %f";
const char kNormalPattern[] = " n = %f , %f , %f";
const char kNamedFacePattern[] = " f = %d , %d , %d , %d , %d , %d , %d , %d , %d , \"%[^\"]\"";
const char kNumberedFacePattern[] = " f = %d , %d , %d , %d , %d , %d , %d , %d , %d , %d";
const char kObjectPattern[] = " o = \"%[^\"]\" , %[^, ] , ( %f , %f , %f ) , ( %f , %f , %f ) , %f";
const char kObjectScalesPattern[] =
    " o = \"%[^\"]\" , %[^, ] , ( %f , %f , %f ) , ( %f , %f , %f ) , ( %f , %f , %f";

const char kSupportedVersion[] = "0.21";

bool EqualsIgnoringCase(const std::string& text, const char* word) {
  size_t length = std::strlen(word);
  if (text.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char a = text[i], b = word[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

enum class Section { FileInfo, Joints, Materials, Geometry, Objects, Values, Unknown };

Section SectionNamed(const std::string& name) {
  static const std::pair<const char*, Section> kSections[] = {
      {"file info", Section::FileInfo}, {"joints", Section::Joints},
      {"materials", Section::Materials}, {"geometry", Section::Geometry},
      {"objects", Section::Objects},    {"values", Section::Values},
  };
  for (const auto& entry : kSections)
    if (EqualsIgnoringCase(name, entry.first)) return entry.second;
  return Section::Unknown;
}

// A joint made by a joint line, with the "A.." values its vertices were given
// (in the order of their numbers), so that re-binding one finds them at once.
struct Joint {
  Mesh* mesh = nullptr;
  std::vector<Value*> vertexValues;
};

// The joint bound to one joint number of the current mesh.
struct JointSlot {
  size_t joint = 0;  // position in the joints list
  int32_t counter = 0;  // vertices bound to it so far
};

class TextSceneImporter {
 public:
  // `text` and `replacedAt` (see SceneLineReader) must outlive the importer.
  TextSceneImporter(const std::string& text, const std::vector<size_t>& replacedAt, const std::string& path,
                    MessageSink& say)
      : reader_(text, &replacedAt), path_(path), say_(say), level_(new Level) {}

  // The level, and in `sawError` whether an "ERROR:" line was traced.
  std::unique_ptr<Level> run(bool& sawError);

 private:
  bool atSectionEnd() const { return !haveLine_ || reader_.line()[0] == '['; }
  void advance() {
    haveLine_ = reader_.next();
    if (haveLine_ && reader_.lineHasReplacement())
      say_.Trace("NOTE: Character not in Windows-1252 replaced by '?' in line %d\n", lineNumber());
  }
  int lineNumber() const { return reader_.lineNumber(); }
  int scan(const char* pattern) { return ScanLine(reader_.line(), pattern, fields_); }
  void unrecognised() { say_.Trace("NOTE: Unrecognised data in line %d\n", lineNumber()); }

  void fileInfoSection();
  void jointsSection();
  void materialsSection();
  void geometrySection();
  void objectsSection();
  void valuesSection();

  void addJoint(int count);
  void startMesh();
  void addVertex(int count);
  void addFace(int count, bool named);
  void addObject(int count);
  void attachValues(ValueIndex& index);

  Mesh& appendMesh(std::unique_ptr<Mesh> mesh) {
    level_->meshes.push_back(std::move(mesh));
    return *level_->meshes.back();
  }

  SceneLineReader reader_;
  bool haveLine_ = false;
  bool sawError_ = false;
  std::string path_;
  MessageSink& say_;
  std::unique_ptr<Level> level_;
  ScannedField fields_[kMaxScannedFields];

  // Carried across the sections of the file.
  std::unordered_map<std::string, Material> materials_;
  std::vector<std::string> materialNames_;
  std::vector<Joint> joints_;
  // Joints whose names begin with "$J", by name, for binding them to meshes.
  std::multimap<std::string, size_t> jointsByName_;
  // The level's meshes by name (the later of two of one name); the first
  // `meshesIndexed_` meshes of the level are in it.
  std::unordered_map<std::string, Mesh*> meshesByName_;
  size_t meshesIndexed_ = 0;

  // State of one run of the geometry section.
  Mesh* currentMesh_ = nullptr;
  std::unordered_map<std::string, uint32_t> meshMaterials_;  // name -> 1-based position
  std::unordered_map<int32_t, JointSlot> jointSlots_;
};

std::unique_ptr<Level> TextSceneImporter::run(bool& sawError) {
  advance();
  while (haveLine_) {
    ScannedField header[kMaxScannedFields];
    if (ScanLine(reader_.line(), kHeaderPattern, header) != 1) {
      advance();  // outside a known section: skipped
      continue;
    }
    // The name ends at "]" or at the line end.
    std::string name = header[0].text;
    size_t lineEnd = name.find('\n');
    if (lineEnd != std::string::npos) name.resize(lineEnd);
    Section section = SectionNamed(name);
    if (section == Section::Unknown)
      say_.Trace("NOTE: Unsupported section '%s' in line %d\n", name.c_str(), lineNumber());
    advance();
    switch (section) {
      case Section::FileInfo: fileInfoSection(); break;
      case Section::Joints: jointsSection(); break;
      case Section::Materials: materialsSection(); break;
      case Section::Geometry: geometrySection(); break;
      case Section::Objects: objectsSection(); break;
      case Section::Values: valuesSection(); break;
      case Section::Unknown: break;
    }
  }
  sawError = sawError_;
  return std::move(level_);
}

void TextSceneImporter::fileInfoSection() {
  for (; !atSectionEnd(); advance()) {
    int count = scan(kFileInfoPattern);
    if (count < 1 || !EqualsIgnoringCase(fields_[0].text, "fileversion")) continue;
    if (count < 2 || fields_[1].text != kSupportedVersion)
      say_.Trace("NOTE: File version number not supported, file may not parse correctly\n");
  }
}

void TextSceneImporter::materialsSection() {
  for (; !atSectionEnd(); advance()) {
    int count = scan(kMaterialPattern);
    if (count < 1) {
      unrecognised();
      continue;
    }
    Material material;
    if (count >= 2) material.texture = fields_[1].text;
    if (count >= 3) material.map2 = fields_[2].text;
    materials_[fields_[0].text] = material;
    materialNames_.push_back(fields_[0].text);
  }
}

void TextSceneImporter::jointsSection() {
  for (; !atSectionEnd(); advance()) {
    int count = scan(kJointPattern);
    if (count < 4) {
      unrecognised();
      continue;
    }
    if (count > 4 && count < 8) say_.Trace("NOTE: expected four values after joint position (line %d)\n", lineNumber());
    addJoint(count);
  }
}

void TextSceneImporter::addJoint(int count) {
  const std::string& name = fields_[0].text;
  std::unique_ptr<Mesh> mesh;
  std::unique_ptr<Instance> instance =
      NewPlacedMesh(name, Vector3(fields_[1].number, fields_[2].number, fields_[3].number), Vector3(),
                    kJointInstanceScale, mesh);
  BuildBox(*mesh, 1.0f, 1.0f, 1.0f);
  mesh->format = MeshFormatIndexed;
  Mesh& joint = appendMesh(std::move(mesh));
  level_->instances.push_back(std::move(instance));

  joint.values.reset(new Value(ValueKind::Group, name));
  joint.values->setInt("ext_GeometryType", 1);
  if (count > 4) {
    joint.values->setInt("Anim00", count > 4 ? fields_[4].integer : 0);
    joint.values->setInt("Anim01", count > 5 ? fields_[5].integer : 1);
    joint.values->setFloat("Ratio", count > 6 ? fields_[6].number : 0.5f);
    joint.values->setFloat("RotationRatio", count > 7 ? fields_[7].number : 0.5f);
  }
  if (name.compare(0, 2, "$J") == 0) jointsByName_.emplace(name, joints_.size());
  joints_.push_back(Joint{&joint, {}});
}

void TextSceneImporter::geometrySection() {
  currentMesh_ = nullptr;
  meshMaterials_.clear();
  jointSlots_.clear();
  for (; !atSectionEnd(); advance()) {
    int count = scan(kMeshPattern);
    if (count == 7) {
      startMesh();
      continue;
    }
    if (!currentMesh_) {
      unrecognised();
      continue;
    }
    if ((count = scan(kVertexPattern)) >= 3) {
      addVertex(count);
    } else if (scan(kUvPattern) == 2) {
      currentMesh_->uvs.emplace_back(fields_[0].number, fields_[1].number);
    } else if (scan(kNormalPattern) == 3) {
      currentMesh_->normals.emplace_back(fields_[0].number, fields_[1].number, fields_[2].number);
    } else if (scan(kNamedFacePattern) == 10) {
      addFace(10, true);
    } else if ((count = scan(kNumberedFacePattern)) == 10 || count == 9) {
      addFace(count, false);
    } else {
      unrecognised();
    }
  }
  currentMesh_ = nullptr;
}

void TextSceneImporter::startMesh() {
  meshMaterials_.clear();
  std::unique_ptr<Mesh> mesh(new Mesh(fields_[0].text));
  mesh->SetHeaderBytes(uint8_t(fields_[4].integer), uint8_t(fields_[5].integer),
                       uint8_t(fields_[6].integer));
  currentMesh_ = &appendMesh(std::move(mesh));

  // Bind the joints named "$J" + this mesh's name + a number, in line order;
  // a later joint of the same number replaces an earlier one.
  jointSlots_.clear();
  const std::string prefix = "$J" + currentMesh_->name;
  std::vector<std::pair<size_t, int32_t>> bound;  // joint position, number
  for (auto it = jointsByName_.lower_bound(prefix);
       it != jointsByName_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    const std::string& name = it->first;
    int32_t number = 0;
    if (ScanInteger(name.data() + prefix.size(), name.data() + name.size(), number) && number >= 0)
      bound.emplace_back(it->second, number);
  }
  std::sort(bound.begin(), bound.end());
  for (const auto& joint : bound) jointSlots_[joint.second] = JointSlot{joint.first, 0};
}

void TextSceneImporter::addVertex(int count) {
  Mesh& mesh = *currentMesh_;
  mesh.vertices.emplace_back(fields_[0].number, fields_[1].number, fields_[2].number);
  if (count != 4) return;
  auto slot = jointSlots_.find(fields_[3].integer);
  if (slot == jointSlots_.end()) return;
  Joint& joint = joints_[slot->second.joint];
  int32_t t = slot->second.counter++;
  int32_t vertex = int32_t(mesh.vertices.size() - 1);
  // The joint's group gets "A%02d" of t = the vertex's index. Its "A.." values
  // are numbered from 0 without gaps, so value t exists exactly when t is
  // below their count.
  if (size_t(t) < joint.vertexValues.size()) {
    joint.vertexValues[size_t(t)]->makeInt(vertex);
  } else {
    std::unique_ptr<Value> value(new Value(ValueKind::Int, Format("A%02d", int(t))));
    value->makeInt(vertex);
    joint.vertexValues.push_back(&joint.mesh->values->append(std::move(value)));
  }
}

// A face number (counting from 1) as an index into a list of `size` entries:
// clamped to the list; nullopt-like false when the list is empty.
bool FaceIndex(int32_t number, size_t size, uint32_t& index) {
  if (size == 0) return false;
  int64_t i = int64_t(number) - 1;
  if (i < 0) i = 0;
  if (uint64_t(i) > size - 1) i = int64_t(size - 1);
  index = uint32_t(i);
  return true;
}

void TextSceneImporter::addFace(int count, bool named) {
  Mesh& mesh = *currentMesh_;
  const std::string* materialName = nullptr;
  if (named) {
    materialName = &fields_[9].text;
  } else if (count == 10 && !materialNames_.empty()) {
    int64_t i = int64_t(fields_[9].integer) - 1;
    if (i < 0) i = 0;
    if (uint64_t(i) >= materialNames_.size()) i = int64_t(materialNames_.size() - 1);
    materialName = &materialNames_[size_t(i)];
  }
  Face face;
  face.material = 0;
  face.attribute = 4;
  if (materialName) {
    auto found = meshMaterials_.find(*materialName);
    if (found == meshMaterials_.end()) {
      mesh.materials.push_back(materials_[*materialName]);
      found = meshMaterials_.emplace(*materialName, uint32_t(mesh.materials.size())).first;
    }
    face.material = found->second - 1;
  }
  bool complete = true;
  for (int corner = 0; corner < 3; ++corner) {
    complete = FaceIndex(fields_[corner].integer, mesh.vertices.size(), face.v[corner]) &&
               FaceIndex(fields_[3 + corner].integer, mesh.uvs.size(), face.uv[corner]) &&
               FaceIndex(fields_[6 + corner].integer, mesh.normals.size(), face.n[corner]) &&
               complete;
  }
  if (!complete) {
    say_.Trace("NOTE: Face refers to vertices, texture coordinates or normals not given yet in line %d, "
               "face skipped\n",
               lineNumber());
    return;
  }
  mesh.faces.push_back(face);
}

void TextSceneImporter::objectsSection() {
  for (; meshesIndexed_ < level_->meshes.size(); ++meshesIndexed_) {
    Mesh* mesh = level_->meshes[meshesIndexed_].get();
    meshesByName_[mesh->name] = mesh;
  }
  for (; !atSectionEnd(); advance()) {
    int count = scan(kObjectPattern);
    if (count < 9) count = scan(kObjectScalesPattern);
    addObject(count);
  }
}

void TextSceneImporter::addObject(int count) {
  const std::string& type = fields_[1].text;
  if (count < 9) {
    unrecognised();
    return;
  }
  const std::string& name = fields_[0].text;
  const Vector3 position(fields_[2].number, fields_[3].number, fields_[4].number);
  const Vector3 rotation(fields_[5].number * kDegreesToRadians, fields_[6].number * kDegreesToRadians,
                         fields_[7].number * kDegreesToRadians);
  const float scale = fields_[8].number;

  if (type[0] == '"') {
    std::string meshName = type.substr(1);
    if (!meshName.empty() && meshName.back() == '"') meshName.pop_back();
    auto found = meshesByName_.find(meshName);
    if (found == meshesByName_.end()) {
      say_.Trace("NOTE: No mesh '%s' defined before this objects section, object in line %d skipped\n",
                 meshName.c_str(), lineNumber());
      return;
    }
    std::unique_ptr<Instance> instance = PlaceInstance(name, found->second, position, rotation, scale);
    level_->instances.push_back(std::move(instance));
    return;
  }

  std::unique_ptr<Mesh> mesh;
  std::unique_ptr<Instance> instance;
  if (EqualsIgnoringCase(type, "sphere")) {
    instance = NewPlacedMesh(name, position, rotation, scale, mesh);
    BuildSphere(*mesh);
  } else if (EqualsIgnoringCase(type, "diamond")) {
    instance = NewPlacedMesh(name, position, rotation, scale, mesh);
    BuildDiamond(*mesh);
  } else if (EqualsIgnoringCase(type, "box")) {
    instance = NewPlacedMesh(name, position, rotation, 1.0f, mesh);
    if (count == 11) {
      BuildBox(*mesh, kBoxHalfSize * fields_[8].number, kBoxHalfSize * fields_[9].number,
               kBoxHalfSize * fields_[10].number);
    } else {
      say_.Trace("NOTE: Box y and z scale not found in line %d, using uniform scale\n", lineNumber());
      BuildBox(*mesh, kBoxHalfSize * scale, kBoxHalfSize * scale, kBoxHalfSize * scale);
    }
  } else {
    say_.Trace("NOTE: Unsupported object type in line %d\n", lineNumber());
    return;
  }
  appendMesh(std::move(mesh));
  level_->instances.push_back(std::move(instance));
}

void TextSceneImporter::valuesSection() {
  // The rest of the file, section headers included, is value-file text.
  std::string text;
  int laterHeader = 0;  // the line of the first section header taken in
  for (; haveLine_; advance()) {
    if (laterHeader == 0 && reader_.line()[0] == '[') laterHeader = lineNumber();
    text += reader_.line();
    text += '\n';
  }
  ValueIndex index;
  if (!ImportValues(index, reinterpret_cast<const uint8_t*>(text.data()), text.size(), path_, say_)) {
    sawError_ = true;
    if (laterHeader != 0)
      say_.Trace("NOTE: Section header in line %d is read as values: the values section must be the last\n",
                 laterHeader);
  }
  attachValues(index);
}

void TextSceneImporter::attachValues(ValueIndex& index) {
  // A level file keeps a mesh's values through the mesh's instances only.
  std::unordered_set<const Mesh*> placed;
  for (const std::unique_ptr<Instance>& instance : level_->instances)
    if (instance) placed.insert(instance->mesh);
  for (const std::unique_ptr<Mesh>& mesh : level_->meshes) {
    if (index.empty()) break;
    if (mesh->values) continue;
    auto found = index.find(mesh->name);
    if (found == index.end()) continue;
    mesh->values = std::move(found->second);
    index.erase(found);
    if (placed.count(mesh.get()) == 0)
      say_.Trace("NOTE: Values of mesh '%s' are not kept: no object places the mesh\n", mesh->name.c_str());
  }
  index.clear();
}

}  // namespace
}  // namespace textscene

namespace {

// The scene's text less a UTF-8 byte-order mark at its start.
std::string SceneText(const uint8_t* data, size_t size) {
  static const uint8_t kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
  const size_t start = size >= 3 && std::equal(kByteOrderMark, kByteOrderMark + 3, data) ? 3 : 0;
  return size > start ? std::string(reinterpret_cast<const char*>(data) + start, size - start) : std::string();
}

// Imports the scene's text, which it takes over (the only copy the import
// holds besides the values section's lines).
void ImportSceneText(std::string text, const std::string& name, std::unique_ptr<Level>& level, MessageSink& say,
                     bool* sawError) {
  // Plain ASCII reads the same either way; other text is converted only when
  // it is UTF-8 as a whole, without a copy of text that stays as it is.
  std::vector<size_t> replacedAt;
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
  if (!ascii && IsUtf8(text)) text = Utf8ToCp1252(text, &replacedAt);
  bool error = false;
  level = textscene::TextSceneImporter(text, replacedAt, name, say).run(error);
  if (sawError) *sawError = error;
}

}  // namespace

Status ParseTextScene(const uint8_t* data, size_t size, const std::string& name, std::unique_ptr<Level>& level,
                      MessageSink& say, bool* sawError) {
  level.reset();
  if (sawError) *sawError = false;
  ImportSceneText(SceneText(data, size), name, level, say, sawError);
  return Status();
}

Status ImportTextScene(const std::string& path, std::unique_ptr<Level>& level, MessageSink& say, bool* sawError) {
  level.reset();
  if (sawError) *sawError = false;
  std::string text;
  {
    std::vector<uint8_t> bytes;
    if (Status s = ReadFileBytes(path, bytes); !s) return s;
    text = SceneText(bytes.data(), bytes.size());
  }
  ImportSceneText(std::move(text), path, level, say, sawError);
  return Status();
}
