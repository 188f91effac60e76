// Any model file assimp reads, as meshes and instances of a level.
//
// Each node carrying meshes gives one instance; the set of model meshes it
// carries (the parts of one glTF mesh, say) gives one level mesh, shared by
// every node carrying the same set. Points stay in the mesh's own frame and
// are normalised as every import does; the instance is placed by the node's
// whole transform from the root: the position of the box centre, the
// rotation's Euler angles, the x scale times the mesh's import scale.
// Transforms are combined in double and rounded once when stored.
//
// Names: a node without a name is named after the file ("box", "box-1", ...
// for box.ply); a model mesh whose name is empty or only digits (assimp's 3DS
// reader numbers its meshes) takes the name of the node that carries it.
//
// assimp's readers recurse as deep as a file's nodes nest and trust the sizes
// and counts a file declares: the file's declared sizes that can be checked
// cheaply are checked first (a GLB's chunks, a PLY's or OFF's element counts
// against the bytes that follow their headers), and assimp runs on a thread
// with a stack of kModelReaderStack (a glTF whose nodes nest 100 000 deep
// takes about 64 MB of it).
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include "core/ByteCursor.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Messages.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "core/TextEncoding.h"
#include "gltf/Gltf.h"
#include "gltf/internal/GltfExtras.h"
#include "objects/Objects.h"

namespace {

using gltfextras::Matrix;  // [row][column]

Matrix FromAssimp(const aiMatrix4x4& a) {
  const float* v = &a.a1;  // row by row
  Matrix m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = v[4 * r + c];
  return m;
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) m[r][c] += a[r][k] * b[k][c];
  return m;
}

// assimp gives every model in its one Y-up frame (glTF is Y-up, its 3DS and
// COLLADA readers turn Z-up files): the inverse of the export's axes node
// takes it into the level's Z-up axes. (x, y, z) is level (x, -z, y).
Matrix YUpToLevelAxes() {
  Matrix m{};
  m[0][0] = 1.0;
  m[1][2] = -1.0;
  m[2][1] = 1.0;
  m[3][3] = 1.0;
  return m;
}

// A proper rotation matrix to a unit quaternion (x, y, z, w).
Quaternion RotationToQuaternion(const double r[3][3]) {
  double x, y, z, w;
  const double trace = r[0][0] + r[1][1] + r[2][2];
  if (trace > 0) {
    const double s = 2.0 * std::sqrt(trace + 1.0);
    w = 0.25 * s;
    x = (r[2][1] - r[1][2]) / s;
    y = (r[0][2] - r[2][0]) / s;
    z = (r[1][0] - r[0][1]) / s;
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
    w = (r[2][1] - r[1][2]) / s;
    x = 0.25 * s;
    y = (r[0][1] + r[1][0]) / s;
    z = (r[0][2] + r[2][0]) / s;
  } else if (r[1][1] > r[2][2]) {
    const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
    w = (r[0][2] - r[2][0]) / s;
    x = (r[0][1] + r[1][0]) / s;
    y = 0.25 * s;
    z = (r[1][2] + r[2][1]) / s;
  } else {
    const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
    w = (r[1][0] - r[0][1]) / s;
    x = (r[0][2] + r[2][0]) / s;
    y = (r[1][2] + r[2][1]) / s;
    z = 0.25 * s;
  }
  const double length = std::sqrt(x * x + y * y + z * z + w * w);
  if (!(length > 0) || !std::isfinite(length)) return Quaternion();
  return Quaternion(float(x / length), float(y / length), float(z / length), float(w / length));
}

// The path of a texture as the file gives it; an embedded texture ("*N") by
// the name it was stored with, or when it has none by its material's name.
std::string TexturePath(const aiScene& scene, const aiMaterial& material, aiTextureType type) {
  aiString path;
  if (material.GetTextureCount(type) == 0 || material.GetTexture(type, 0, &path) != AI_SUCCESS) return "";
  std::string text(path.C_Str());
  if (!text.empty() && text[0] == '*') {
    const aiTexture* embedded = scene.GetEmbeddedTexture(path.C_Str());
    text = embedded ? embedded->mFilename.C_Str() : "";
    if (embedded && text.empty()) text = material.GetName().C_Str();
  }
  return text;
}

// The file name of a texture path (after the last slash or backslash).
std::string TextureName(const aiScene& scene, const aiMaterial& material, aiTextureType type) {
  const std::string text = TexturePath(scene, material, type);
  const size_t slash = text.find_last_of("/\\");
  return Utf8ToCp1252(slash == std::string::npos ? text : text.substr(slash + 1));
}

// The image a material's texture (diffuse, else base colour) shows: embedded
// in the model, or a file named by a path relative to the model's folder, or
// by its file name alone beside the model. False, with the reason recorded,
// when no such image is there.
Status ImageOf(const aiScene& scene, const aiMaterial& material, const std::string& modelPath, ModelImage& image) {
  aiString path;
  aiTextureType type = material.GetTextureCount(aiTextureType_DIFFUSE) ? aiTextureType_DIFFUSE
                                                                       : aiTextureType_BASE_COLOR;
  if (material.GetTexture(type, 0, &path) != AI_SUCCESS) return Refuse(modelPath, "a texture without an image");
  if (const aiTexture* embedded = scene.GetEmbeddedTexture(path.C_Str())) {
    if (embedded->mHeight == 0) {
      const uint8_t* data = reinterpret_cast<const uint8_t*>(embedded->pcData);
      image.bytes.assign(data, data + embedded->mWidth);
      return Status();
    }
    DecodedImage& texels = image.texels;
    texels.width = embedded->mWidth;
    texels.height = embedded->mHeight;
    texels.pixels.resize(size_t(texels.width) * texels.height * 4);
    for (size_t i = 0; i < size_t(texels.width) * texels.height; ++i) {
      const aiTexel& t = embedded->pcData[i];
      texels.pixels[i * 4] = t.r, texels.pixels[i * 4 + 1] = t.g, texels.pixels[i * 4 + 2] = t.b;
      texels.pixels[i * 4 + 3] = t.a;
    }
    return Status();
  }
  std::string relative = path.C_Str();
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const size_t slash = modelPath.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : modelPath.substr(0, slash + 1);
  const size_t nameStart = relative.find_last_of('/');
  const std::string beside = folder + (nameStart == std::string::npos ? relative : relative.substr(nameStart + 1));
  for (const std::string& candidate : {relative.empty() || relative[0] == '/' ? relative : folder + relative, beside})
    if (!candidate.empty() && KindOfPath(candidate) == PathKind::kRegular) {
      image.file = candidate;
      return Status();
    }
  return Refuse(modelPath, "material \"" + std::string(material.GetName().C_Str()) + "\": its image \"" +
                               path.C_Str() + "\" is neither in the model nor a file beside it (" + beside + ")");
}

// A material's names: those the file records (a glTF file's extras), else
// the texture from the material's name (the export names each material
// after its texture), then from the image's name without its extension.
Material MaterialOf(const aiScene& scene, unsigned index, const gltfextras::LevelRecord& record) {
  if (const Material* recorded = record.material(index)) return *recorded;
  const aiMaterial& material = *scene.mMaterials[index];
  Material out;
  std::string image = TexturePath(scene, material, aiTextureType_DIFFUSE);
  if (image.empty()) image = TexturePath(scene, material, aiTextureType_BASE_COLOR);
  aiString name;
  std::string materialName;
  if (material.Get(AI_MATKEY_NAME, name) == AI_SUCCESS && std::string(name.C_Str()) != AI_DEFAULT_MATERIAL_NAME)
    materialName = name.C_Str();
  out.texture = Utf8ToCp1252(gltfextras::TextureFromNames(materialName, image));
  out.map2 = TextureName(scene, material, aiTextureType_OPACITY);
  out.bumpmap = TextureName(scene, material, aiTextureType_HEIGHT);
  return out;
}

bool EmptyOrDigits(const std::string& name) {
  return name.find_first_not_of("0123456789") == std::string::npos;
}

// The level mesh's name: the model mesh's, or for parts that assimp named
// NAME-0, NAME-1, ... (the primitives of one glTF mesh) NAME; an empty or
// all-digit name gives the node's.
std::string MeshName(const aiScene& scene, const std::vector<unsigned>& parts, const std::string& nodeName) {
  std::string name = scene.mMeshes[parts[0]]->mName.C_Str();
  if (parts.size() > 1 && name.size() > 2 && name.compare(name.size() - 2, 2, "-0") == 0) {
    const std::string base = name.substr(0, name.size() - 2);
    bool numbered = true;
    for (size_t p = 0; p < parts.size() && numbered; ++p)
      numbered = scene.mMeshes[parts[p]]->mName.C_Str() == base + "-" + std::to_string(p);
    if (numbered) name = base;
  }
  return EmptyOrDigits(name) ? nodeName : Utf8ToCp1252(name);
}

// The names given to nodes without one: the file's name less its folders and
// extension, then the same with "-1", "-2", ...
class StemNames {
 public:
  explicit StemNames(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    stem_ = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = stem_.rfind('.');
    if (dot != std::string::npos && dot > 0) stem_.erase(dot);
    stem_ = Utf8ToCp1252(stem_);
  }
  std::string next() { return given_++ ? stem_ + "-" + std::to_string(given_ - 1) : stem_; }

 private:
  std::string stem_;
  int given_ = 0;
};

struct BuiltMesh {
  Mesh* mesh;
  std::array<double, 3> centre;  // box centre in the mesh's own frame
};

using Linear = std::array<double, 9>;  // a 3 x 3 matrix, row by row
constexpr Linear kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

Linear Times(const Linear& a, const Linear& b) {
  Linear m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) m[3 * r + c] += a[3 * r + k] * b[3 * k + c];
  return m;
}

// The transpose of the inverse (which turns normals as `m` turns points);
// the identity for a singular matrix.
Linear InverseTranspose(const Linear& m) {
  const Linear cofactors{m[4] * m[8] - m[5] * m[7], m[5] * m[6] - m[3] * m[8], m[3] * m[7] - m[4] * m[6],
                         m[2] * m[7] - m[1] * m[8], m[0] * m[8] - m[2] * m[6], m[1] * m[6] - m[0] * m[7],
                         m[1] * m[5] - m[2] * m[4], m[2] * m[3] - m[0] * m[5], m[0] * m[4] - m[1] * m[3]};
  const double det = m[0] * cofactors[0] + m[1] * cofactors[1] + m[2] * cofactors[2];
  if (!(std::fabs(det) > 0)) return kIdentity;
  Linear out;
  for (int i = 0; i < 9; ++i) out[i] = cofactors[i] / det;
  return out;
}

// `bake` is applied to the model meshes' points (and, as normals turn, to
// their normals) before they become the level mesh's.
std::unique_ptr<Mesh> BuildMesh(const aiScene& scene, const std::vector<unsigned>& parts, const std::string& name,
                                const gltfextras::LevelRecord& record, const Linear& bake = kIdentity) {
  auto mesh = std::make_unique<Mesh>(name);
  const bool baked = bake != kIdentity;
  const Linear normalBake = InverseTranspose(bake);
  auto apply = [](const Linear& m, float x, float y, float z, bool unit) {
    double out[3];
    for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * x + m[3 * r + 1] * y + m[3 * r + 2] * z;
    const double length = unit ? std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]) : 1.0;
    if (!(length > 0)) return Vector3(0.0f, 0.0f, 0.0f);
    return Vector3(float(out[0] / length), float(out[1] / length), float(out[2] / length));
  };
  bool anyUvs = false;
  for (unsigned p : parts) anyUvs = anyUvs || scene.mMeshes[p]->HasTextureCoords(0);
  std::map<unsigned, uint32_t> materialOf;  // model material -> this mesh's index
  for (unsigned p : parts) {
    const aiMesh& part = *scene.mMeshes[p];
    const uint32_t base = uint32_t(mesh->vertices.size());
    for (unsigned i = 0; i < part.mNumVertices; ++i) {
      const aiVector3D& v = part.mVertices[i];
      if (baked) mesh->vertices.push_back(apply(bake, v.x, v.y, v.z, false));
      else mesh->vertices.emplace_back(v.x, v.y, v.z);
      if (!part.HasNormals()) mesh->normals.emplace_back(0.0f, 0.0f, 0.0f);
      else if (baked) mesh->normals.push_back(apply(normalBake, part.mNormals[i].x, part.mNormals[i].y, part.mNormals[i].z, true));
      else mesh->normals.emplace_back(part.mNormals[i].x, part.mNormals[i].y, part.mNormals[i].z);
      if (anyUvs) {
        if (part.HasTextureCoords(0)) mesh->uvs.emplace_back(part.mTextureCoords[0][i].x, part.mTextureCoords[0][i].y);
        else mesh->uvs.emplace_back(0.0f, 0.0f);
      }
    }
    auto known = materialOf.find(part.mMaterialIndex);
    if (known == materialOf.end()) {
      known = materialOf.emplace(part.mMaterialIndex, uint32_t(mesh->materials.size())).first;
      mesh->materials.push_back(part.mMaterialIndex < scene.mNumMaterials
                                    ? MaterialOf(scene, part.mMaterialIndex, record)
                                    : Material());
    }
    for (unsigned f = 0; f < part.mNumFaces; ++f) {
      const aiFace& from = part.mFaces[f];
      if (from.mNumIndices != 3) continue;  // points and lines are no faces of a level
      Face face;
      for (int k = 0; k < 3; ++k) face.v[k] = face.uv[k] = face.n[k] = base + from.mIndices[k];
      face.material = known->second;
      mesh->faces.push_back(face);
    }
  }
  mesh->SetHeaderBytes(100, 100, 100);
  return mesh;
}

// How a node's meshes come into the level: `bake` goes into the level
// mesh's points, `placed` (the node's whole transform less `bake`) places it.
// A mesh whose points are in assimp's Y-up frame (any node but those under
// a node turning Y-up into Z-up, as the export's axes node and assimp's own
// readers of Z-up formats do) is turned into the level's axes in its points,
// not by a stray rotation of its instance. A non-uniform scale or a shear,
// which an instance cannot hold, goes into the points too (`reshaped`,
// rounded to 6 digits, and `suffix` names it).
struct NodeFrame {
  Linear bake = kIdentity;
  Matrix placed;
  bool reshaped = false;
  std::string suffix;
};

NodeFrame FrameOf(const Matrix& world, const Matrix& parentWorld) {
  NodeFrame frame;
  frame.placed = world;
  // The parent's rotation: the identity when the points are in level axes.
  bool levelAxes = true;
  for (int c = 0; c < 3 && levelAxes; ++c) {
    const double length = std::sqrt(parentWorld[0][c] * parentWorld[0][c] + parentWorld[1][c] * parentWorld[1][c] +
                                    parentWorld[2][c] * parentWorld[2][c]);
    for (int r = 0; r < 3 && levelAxes; ++r)
      levelAxes = length > 0 && std::fabs(parentWorld[r][c] / length - (r == c ? 1.0 : 0.0)) < 1e-6;
  }
  Linear axes = kIdentity;  // the points' frame to the level's
  if (!levelAxes) {
    // Y-up points, or a node of its own turning Z-up points (an FBX file's
    // nodes): the points are taken as Y-up when that leaves the instance the
    // smaller rotation (the greater trace).
    const Matrix a = YUpToLevelAxes();
    double asIs = 0, turned = 0;
    for (int r = 0; r < 3; ++r) {
      const double length = std::sqrt(world[0][r] * world[0][r] + world[1][r] * world[1][r] + world[2][r] * world[2][r]);
      if (!(length > 0)) return frame;
      asIs += world[r][r] / length;
    }
    for (int r = 0; r < 3; ++r) {
      double entry = 0, length = 0;  // (world A^-1)[r][r], A^-1 = A^T
      for (int k = 0; k < 3; ++k) entry += world[r][k] * a[r][k];
      for (int k = 0; k < 3; ++k) {
        double e = 0;
        for (int j = 0; j < 3; ++j) e += world[k][j] * a[r][j];
        length += e * e;
      }
      turned += entry / std::sqrt(length);
    }
    if (turned > asIs + 1e-6)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) axes[3 * r + c] = a[r][c];
  }
  // The linear part less the axes turn (axes is a rotation: its inverse is
  // its transpose), in columns, orthogonalised: linear = Q U.
  double column[3][3], q[3][3];
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) {
      column[c][r] = 0;
      for (int k = 0; k < 3; ++k) column[c][r] += world[r][k] * axes[3 * c + k];
    }
  Linear u{};
  for (int c = 0; c < 3; ++c) {
    double v[3] = {column[c][0], column[c][1], column[c][2]};
    for (int k = 0; k < c; ++k) {
      u[3 * k + c] = q[k][0] * column[c][0] + q[k][1] * column[c][1] + q[k][2] * column[c][2];
      for (int r = 0; r < 3; ++r) v[r] -= u[3 * k + c] * q[k][r];
    }
    u[4 * c] = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int r = 0; r < 3; ++r) q[c][r] = u[4 * c] > 0 ? v[r] / u[4 * c] : 0.0;
  }
  const double largest = std::max({u[0], u[4], u[8]});
  const double tolerance = 1e-6 * largest;
  const bool uniform = std::fabs(u[0] - u[4]) <= tolerance && std::fabs(u[4] - u[8]) <= tolerance &&
                       std::fabs(u[1]) <= tolerance && std::fabs(u[2]) <= tolerance && std::fabs(u[5]) <= tolerance;
  const bool degenerate = !(u[0] > tolerance && u[4] > tolerance && u[8] > tolerance);
  if (uniform || degenerate || !std::isfinite(largest)) {
    if (axes != kIdentity) {
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) frame.placed[r][c] = column[c][r];
      frame.bake = axes;
    }
    return frame;
  }
  // A mirror stays in the points: Q a proper rotation.
  const double det = q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
                     q[1][0] * (q[0][1] * q[2][2] - q[0][2] * q[2][1]) +
                     q[2][0] * (q[0][1] * q[1][2] - q[0][2] * q[1][1]);
  if (det < 0) {
    for (int r = 0; r < 3; ++r) q[2][r] = -q[2][r];
    u[8] = -u[8];
  }
  // Six digits of the scale kept, so that float noise does not split one
  // scale into several meshes; a shear term within the tolerance of the
  // largest scale (noise of a turned node) is none.
  char text[64];
  for (int k : {1, 2, 5})
    if (std::fabs(u[size_t(k)]) <= tolerance) u[size_t(k)] = 0.0;
  for (double& value : u) {
    std::snprintf(text, sizeof text, "%.6g", value);
    value = std::strtod(text, nullptr);
  }
  frame.reshaped = true;
  frame.bake = Times(u, axes);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) frame.placed[r][c] = q[c][r];
  const bool sheared = u[1] != 0 || u[2] != 0 || u[5] != 0;
  std::snprintf(text, sizeof text, "-%gx%gx%g", u[0], u[4], u[8]);
  frame.suffix = std::string(text) + (sheared ? "-shear" : "");
  return frame;
}

void NoteReshaped(const std::string& node, const std::string& mesh, MessageSink& say) {
  say.Trace("NOTE: node \"%s\" has a non-uniform scale or a shear, which an instance cannot hold: "
            "its mesh \"%s\" holds it\n",
            Cp1252ToUtf8(node).c_str(), Cp1252ToUtf8(mesh).c_str());
}

void Place(const Matrix& world, const BuiltMesh& built, Instance& instance) {
  double columns[3][3];  // the linear part's columns
  double scale[3];
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) columns[c][r] = world[r][c];
    scale[c] = std::sqrt(columns[c][0] * columns[c][0] + columns[c][1] * columns[c][1] + columns[c][2] * columns[c][2]);
  }
  const double det = columns[0][0] * (columns[1][1] * columns[2][2] - columns[1][2] * columns[2][1]) -
                     columns[1][0] * (columns[0][1] * columns[2][2] - columns[0][2] * columns[2][1]) +
                     columns[2][0] * (columns[0][1] * columns[1][2] - columns[0][2] * columns[1][1]);
  // A mirroring transform: a negative scale and a proper rotation.
  const double sign = det < 0 ? -1.0 : 1.0;
  Quaternion q;
  if (scale[0] > 0 && scale[1] > 0 && scale[2] > 0) {
    double rotation[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) rotation[r][c] = sign * columns[c][r] / scale[c];
    q = RotationToQuaternion(rotation);
  }
  const Vector3 euler = QuaternionToEuler(q);
  instance.RX = euler.x;
  instance.RY = euler.y;
  instance.RZ = euler.z;
  instance.S = float(sign * scale[0] * double(built.mesh->importScale));
  const std::array<double, 3>& c = built.centre;
  instance.X = float(world[0][0] * c[0] + world[0][1] * c[1] + world[0][2] * c[2] + world[0][3]);
  instance.Y = float(world[1][0] * c[0] + world[1][1] * c[1] + world[1][2] * c[2] + world[1][3]);
  instance.Z = float(world[2][0] * c[0] + world[2][1] * c[1] + world[2][2] * c[2] + world[2][3]);
}

// ---- declared sizes

bool StartsWith(const std::vector<uint8_t>& bytes, const char* text) {
  const size_t n = std::strlen(text);
  return bytes.size() >= n && std::memcmp(bytes.data(), text, n) == 0;
}

// A binary glTF: its header's length and each chunk's within the file.
Status CheckGlb(const std::vector<uint8_t>& bytes, const std::string& path) {
  ByteCursor in(bytes);
  uint32_t magic = 0, version = 0, length = 0;
  if (!in.u32(magic) || !in.u32(version) || !in.u32(length)) return Refuse(path, "GLB header cut short");
  if (length > bytes.size())
    return Refuse(path, "the GLB header claims " + std::to_string(length) + " bytes, the file holds " +
                            std::to_string(bytes.size()));
  ByteCursor chunks(bytes.data(), length);
  (void)chunks.skip(12);
  for (int index = 0; !chunks.atEnd(); ++index) {
    const size_t at = chunks.position();
    uint32_t chunkLength = 0, type = 0;
    if (!chunks.u32(chunkLength) || !chunks.u32(type))
      return Refuse(path, "GLB chunk " + std::to_string(index) + " at offset " + std::to_string(at) +
                              " has no room for its header");
    if (!chunks.skip(chunkLength))
      return Refuse(path, "GLB chunk " + std::to_string(index) + " at offset " + std::to_string(at) + " claims " +
                              std::to_string(chunkLength) + " bytes, " + std::to_string(chunks.remaining()) +
                              " remain");
  }
  return Status();
}

// The words of the first `lines` lines of a text header, each line ended by
// a "\n" word, up to the line starting with `last` when it is given; `rest`
// gets the offset after them. Empty when `last` is given and not found.
std::vector<std::string> HeaderWords(const std::vector<uint8_t>& bytes, const std::string& last, size_t lines,
                                     size_t& rest) {
  std::vector<std::string> words;
  size_t at = 0;
  for (size_t line = 0; line < lines && at < bytes.size(); ++line) {
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(bytes.data() + at, '\n', bytes.size() - at));
    const size_t next = end ? size_t(end - bytes.data()) + 1 : bytes.size();
    std::istringstream text(std::string(reinterpret_cast<const char*>(bytes.data() + at), next - at));
    at = next;
    const size_t first = words.size();
    std::string word;
    while (text >> word) words.push_back(word);
    words.push_back("\n");
    if (!last.empty() && words[first] == last) {
      rest = at;
      return words;
    }
  }
  rest = at;
  return last.empty() ? words : std::vector<std::string>();
}

uint64_t PlyTypeSize(const std::string& type) {
  if (type == "char" || type == "uchar" || type == "int8" || type == "uint8") return 1;
  if (type == "short" || type == "ushort" || type == "int16" || type == "uint16") return 2;
  if (type == "double" || type == "float64") return 8;
  return 4;  // int, uint, float and their sized names
}

bool ParseCount(const std::string& text, uint64_t& count) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  count = std::stoull(text);
  return true;
}

bool PlyType(const std::string& type) {
  for (const char* known : {"char", "uchar", "int8", "uint8", "short", "ushort", "int16", "uint16", "int", "uint",
                            "int32", "uint32", "float", "float32", "double", "float64"})
    if (type == known) return true;
  return false;
}

// A PLY file: its header must be whole and well formed (assimp's reader reads
// past its buffer on some malformed headers), and every element takes at
// least a byte a property in text, its properties' sizes in binary (a list at
// least its count), so its elements must fit the bytes after the header.
Status CheckPly(const std::vector<uint8_t>& bytes, const std::string& path) {
  size_t rest = 0;
  const std::vector<std::string> words = HeaderWords(bytes, "end_header", 4096, rest);
  if (words.empty()) return Refuse(path, "the PLY header has no end_header line");
  bool binary = false;
  uint64_t needed = 0, count = 0, each = 0;
  auto close = [&] { needed += count * std::max<uint64_t>(each, 1); };
  size_t lineNumber = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    // One line: words[i] up to the next "\n".
    size_t end = i;
    while (words[end] != "\n") ++end;
    const std::vector<std::string> line(words.begin() + long(i), words.begin() + long(end));
    i = end;
    ++lineNumber;
    auto malformed = [&] { return Refuse(path, "PLY header line " + std::to_string(lineNumber) + " is malformed"); };
    if (line.empty()) return malformed();
    const std::string& keyword = line[0];
    if (lineNumber == 1) {
      if (line.size() != 1 || keyword != "ply") return malformed();
    } else if (keyword == "format") {
      if (line.size() != 3 || (line[1] != "ascii" && line[1] != "binary_little_endian" &&
                               line[1] != "binary_big_endian"))
        return malformed();
      binary = line[1] != "ascii";
    } else if (keyword == "element") {
      uint64_t next = 0;
      if (line.size() != 3 || !ParseCount(line[2], next)) return malformed();
      close();
      count = next;
      each = 0;
    } else if (keyword == "property") {
      if (line.size() == 3 && PlyType(line[1])) {
        each += binary ? PlyTypeSize(line[1]) : 1;
      } else if (line.size() == 5 && line[1] == "list" && PlyType(line[2]) && PlyType(line[3])) {
        each += binary ? PlyTypeSize(line[2]) : 1;
      } else {
        return malformed();
      }
    } else if (keyword != "comment" && keyword != "obj_info" && keyword != "end_header") {
      return malformed();
    }
    if (needed > bytes.size()) break;  // refused below, before any sum can overflow
  }
  close();
  if (needed > bytes.size() - rest)
    return Refuse(path, "the PLY header declares elements of at least " + std::to_string(needed) + " bytes, " +
                            std::to_string(bytes.size() - rest) + " follow it");
  return Status();
}

// An OFF file: its point and face counts against the numbers that follow
// (at least three a point and one a face, each a character and a separator).
Status CheckOff(const std::vector<uint8_t>& bytes, const std::string& path) {
  size_t rest = 0;
  const std::vector<std::string> words = HeaderWords(bytes, "", 3, rest);
  std::vector<std::string> numbers;
  for (const std::string& word : words)
    if (word != "\n" && word.find("OFF") == std::string::npos) numbers.push_back(word);
  uint64_t points = 0, faces = 0;
  if (numbers.size() < 2) return Status();  // assimp's reader gives the reason
  // assimp takes a count from the digits a word starts with, whatever follows.
  for (int i = 0; i < 2; ++i) {
    const std::string digits = numbers[i].substr(0, numbers[i].find_first_not_of("0123456789"));
    if (digits.empty()) return Status();
    if (!ParseCount(digits, i ? faces : points))
      return Refuse(path, "the OFF header's count " + digits.substr(0, 24) + (digits.size() > 24 ? "..." : "") +
                              " is too large");
  }
  if (2 * (3 * points + faces) > uint64_t(bytes.size()) + 1)
    return Refuse(path, "the OFF header declares " + std::to_string(points) + " points and " +
                            std::to_string(faces) + " faces, more than the file's " + std::to_string(bytes.size()) +
                            " bytes hold");
  return Status();
}

Status CheckDeclaredSizes(const std::vector<uint8_t>& bytes, const std::string& path) {
  if (StartsWith(bytes, "glTF")) return CheckGlb(bytes, path);
  if (StartsWith(bytes, "ply")) return CheckPly(bytes, path);  // as assimp tells a PLY file
  if (StartsWith(bytes, "OFF") || StartsWith(bytes, "COFF") || StartsWith(bytes, "NOFF")) return CheckOff(bytes, path);
  return Status();
}

// The level meshes and instances of an assimp scene, appended to `level`.
// A glTF file's level record (gltf/internal/GltfExtras.h) gives back what the file
// records for its untouched parts: recorded meshes in their order with their
// bytes, recorded instances in their order with their placement words; what
// the file does not record, or records but changed, is imported as any model.
// `images` (when given) gets the image of every texture the model's
// materials name and show (see ImportModel).
Status ConvertScene(const aiScene& scene, const std::string& path, Level& level, std::vector<ModelImage>* images,
                    MessageSink& say) {
  const Matrix axes = YUpToLevelAxes();
  if (!scene.mRootNode) return Refuse(path, "the model holds no mesh");
  gltfextras::LevelRecord record;
  record.read(path, scene);
  // A level's file may hold no mesh with faces; any other model must.
  if (scene.mNumMeshes == 0 && !record.active()) return Refuse(path, "the model holds no mesh");

  Level added;
  StemNames stemNames(path);
  std::map<std::pair<std::vector<unsigned>, Linear>, BuiltMesh> meshOfParts;  // by parts and bake
  // With a record: the recorded meshes by position (made when first used),
  // meshes rebuilt from changed geometry by position and parts, and the
  // recorded instances with their order.
  std::vector<std::unique_ptr<Mesh>> recordedMeshes(record.meshCount());
  std::map<std::tuple<size_t, std::vector<unsigned>, Linear>, BuiltMesh> rebuilt;
  std::vector<std::pair<size_t, std::unique_ptr<Instance>>> recordedInstances;
  // Each node with its whole transform and its parent's.
  std::vector<std::tuple<const aiNode*, Matrix, Matrix>> work{
      {scene.mRootNode, Multiply(axes, FromAssimp(scene.mRootNode->mTransformation)), axes}};
  // Depth first, children in order, without recursion.
  while (!work.empty()) {
    const auto [node, world, parentWorld] = work.back();
    work.pop_back();
    for (unsigned i = node->mNumChildren; i-- > 0;)
      work.emplace_back(node->mChildren[i], Multiply(world, FromAssimp(node->mChildren[i]->mTransformation)), world);
    const NodeFrame frame = FrameOf(world, parentWorld);
    const gltfextras::RecordedInstance* recorded = record.active() ? record.instanceOf(node) : nullptr;
    if (recorded) {
      if (recorded->mesh < 0) continue;  // its mesh was not the level's: no instance a level can hold
      const size_t position = size_t(recorded->mesh);
      auto instance = std::make_unique<Instance>();
      instance->name = gltfextras::InstanceName(node->mName.C_Str(), *recorded);
      BuiltMesh built{nullptr, {0.0, 0.0, 0.0}};
      // A non-uniform scale goes into a mesh of its own, made from the glTF
      // geometry.
      const bool exact = node->mNumMeshes == 0 || (record.geometryUnchanged(node, *recorded) && !frame.reshaped);
      if (exact) {
        if (!recordedMeshes[position]) recordedMeshes[position] = record.exactMesh(position);
        built.mesh = recordedMeshes[position].get();
      } else {
        // Edited geometry: the node's model meshes, normalised as any
        // import, under the recorded mesh's name and values.
        std::vector<unsigned> parts(node->mMeshes, node->mMeshes + node->mNumMeshes);
        auto found = rebuilt.find({position, parts, frame.bake});
        if (found == rebuilt.end()) {
          auto mesh = BuildMesh(scene, parts, "", record, frame.bake);
          const std::array<double, 3> centre = NormaliseMeshVertices(*mesh);
          record.recordedFields(position, *mesh);
          if (frame.reshaped) mesh->name += frame.suffix;
          found = rebuilt.emplace(std::make_tuple(position, parts, frame.bake), BuiltMesh{mesh.get(), centre}).first;
          if (frame.reshaped) NoteReshaped(recorded->name, mesh->name, say);
          if (!recordedMeshes[position]) recordedMeshes[position] = std::move(mesh);
          else added.meshes.push_back(std::move(mesh));
        }
        built = found->second;
      }
      instance->mesh = built.mesh;
      if (exact && record.placementUnchanged(world, *recorded)) {
        float* numbers[7] = {&instance->X, &instance->Y, &instance->Z, &instance->RX, &instance->RY, &instance->RZ,
                             &instance->S};
        for (int k = 0; k < 7; ++k) *numbers[k] = BitsFloat(recorded->words[k]);
      } else {
        Place(exact ? world : frame.placed, built, *instance);
      }
      recordedInstances.emplace_back(recorded->order, std::move(instance));
      continue;
    }
    if (node->mNumMeshes == 0) continue;
    std::string nodeName = Utf8ToCp1252(node->mName.C_Str());
    if (nodeName.empty()) nodeName = stemNames.next();
    std::vector<unsigned> parts(node->mMeshes, node->mMeshes + node->mNumMeshes);
    auto found = meshOfParts.find({parts, frame.bake});
    if (found == meshOfParts.end()) {
      std::string name = MeshName(scene, parts, nodeName);
      if (frame.reshaped) name += frame.suffix;
      auto mesh = BuildMesh(scene, parts, name, record, frame.bake);
      const std::array<double, 3> centre = NormaliseMeshVertices(*mesh);
      found = meshOfParts.emplace(std::make_pair(parts, frame.bake), BuiltMesh{mesh.get(), centre}).first;
      added.meshes.push_back(std::move(mesh));
    }
    if (frame.reshaped) NoteReshaped(nodeName, found->second.mesh->name, say);
    auto instance = std::make_unique<Instance>();
    instance->name = nodeName;
    instance->mesh = found->second.mesh;
    Place(frame.placed, found->second, *instance);
    added.instances.push_back(std::move(instance));
  }
  if (images) {
    std::set<unsigned> used;  // model materials, in order
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) used.insert(scene.mMeshes[m]->mMaterialIndex);
    std::set<std::string> named;
    std::vector<ModelImage> found;
    for (unsigned m : used) {
      if (m >= scene.mNumMaterials) continue;
      const aiMaterial& material = *scene.mMaterials[m];
      if (!material.GetTextureCount(aiTextureType_DIFFUSE) && !material.GetTextureCount(aiTextureType_BASE_COLOR))
        continue;  // no image to add
      ModelImage image;
      image.texture = MaterialOf(scene, m, record).texture;
      if (image.texture.empty() || !named.insert(image.texture).second) continue;
      if (Status s = ImageOf(scene, material, path, image); !s) return s;
      found.push_back(std::move(image));
    }
    for (ModelImage& image : found) images->push_back(std::move(image));
  }
  if (record.active()) {
    // The recorded meshes first, in their order (those no node uses too),
    // then the recorded instances in theirs; new ones follow.
    for (size_t p = 0; p < recordedMeshes.size(); ++p)
      level.meshes.push_back(recordedMeshes[p] ? std::move(recordedMeshes[p]) : record.exactMesh(p));
    std::stable_sort(recordedInstances.begin(), recordedInstances.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [order, instance] : recordedInstances) level.instances.push_back(std::move(instance));
  }
  for (auto& mesh : added.meshes) level.meshes.push_back(std::move(mesh));
  for (auto& instance : added.instances) level.instances.push_back(std::move(instance));
  return Status();
}

// In a process of its own: the model library reads the file and works on
// it; the scene comes back as the library's own binary dump of it.
Status ReadSceneDump(const std::string& path, std::vector<uint8_t>& dump) {
  Assimp::Importer importer;
  // The scene is validated before any other step works on it: assimp's
  // triangulation asserts (ending the process) on a face without corners,
  // which its validation lets through.
  const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
  if (!scene) return Refuse(path, importer.GetErrorString());
  for (unsigned m = 0; m < scene->mNumMeshes; ++m)
    for (unsigned f = 0; f < scene->mMeshes[m]->mNumFaces; ++f)
      if (scene->mMeshes[m]->mFaces[f].mNumIndices == 0)
        return Refuse(path, "model mesh " + std::to_string(m) + ": face " + std::to_string(f) + " has no corners");
  // GlobalScale applies the file's own unit (FBX: centimetres times its UnitScaleFactor)
  // as assimp converts it to metres, the unit of glTF and of the levels.
  scene = importer.ApplyPostProcessing(aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_GlobalScale);
  if (!scene) return Refuse(path, importer.GetErrorString());
  if (!scene->mRootNode) return Refuse(path, "the model holds no mesh");
  // The metadata stays behind: the import reads none of it (a glTF file's
  // extras are read from its JSON), and assimp cannot copy what its glTF
  // reader makes of nested extras (it asserts, ending the process).
  std::unique_ptr<aiScene> owned(importer.GetOrphanedScene());
  delete owned->mMetaData;
  owned->mMetaData = nullptr;
  // The node tree goes in front of the dump, node by node in depth-first
  // order (assimp's copy and dump of it recurse once a level, and copy each
  // subtree again at every level above it: a chain 100 000 deep took
  // minutes); the dump gets a root without children.
  auto appendName = [&](const aiString& name) {
    AppendU32(dump, name.length);
    AppendBytes(dump, name.data, name.length);
  };
  std::vector<uint8_t> tree;
  uint32_t nodeCount = 0;
  for (std::vector<aiNode*> nodes{owned->mRootNode}; !nodes.empty(); ++nodeCount) {
    aiNode* node = nodes.back();
    nodes.pop_back();
    delete node->mMetaData;
    node->mMetaData = nullptr;
    AppendU32(tree, node->mName.length);
    AppendBytes(tree, node->mName.data, node->mName.length);
    const float* m = &node->mTransformation.a1;
    for (int i = 0; i < 16; ++i) AppendF32(tree, m[i]);
    AppendU32(tree, node->mNumMeshes);
    for (unsigned i = 0; i < node->mNumMeshes; ++i) AppendU32(tree, node->mMeshes[i]);
    AppendU32(tree, node->mNumChildren);
    for (unsigned i = node->mNumChildren; i-- > 0;) nodes.push_back(node->mChildren[i]);
  }
  aiNode* root = owned->mRootNode;
  aiNode** children = root->mChildren;
  const unsigned childCount = root->mNumChildren;
  root->mChildren = nullptr;
  root->mNumChildren = 0;
  Assimp::Exporter exporter;
  const aiExportDataBlob* blob = exporter.ExportToBlob(owned.get(), "assbin");
  root->mChildren = children;
  root->mNumChildren = childCount;
  scene = owned.get();
  if (!blob || !blob->data)
    return Refuse(path, std::string("the model library cannot hand the scene over: ") + exporter.GetErrorString());
  // The dump leaves out the meshes' names and the embedded images' file
  // names: they go in front of it too.
  AppendU32(dump, nodeCount);
  AppendBytes(dump, tree.data(), tree.size());
  AppendU32(dump, scene->mNumMeshes);
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) appendName(scene->mMeshes[m]->mName);
  AppendU32(dump, scene->mNumTextures);
  for (unsigned t = 0; t < scene->mNumTextures; ++t) appendName(scene->mTextures[t]->mFilename);
  AppendBytes(dump, blob->data, blob->size);
  return Status();
}

// The scene that ReadSceneDump handed over; null, with the reason recorded,
// when it cannot be read back.
aiScene* SceneFromDump(Assimp::Importer& importer, const std::vector<uint8_t>& dump, const std::string& path,
                       Status& why) {
  ByteCursor in(dump);
  auto readNames = [&](std::vector<aiString>& names) {
    uint32_t count = 0, length = 0;
    if (!in.u32(count) || !in.has(uint64_t(count) * 4)) return false;
    names.resize(count);
    for (aiString& name : names) {
      std::string text;
      if (!in.u32(length) || length >= MAXLEN || !in.has(length)) return false;
      text.assign(reinterpret_cast<const char*>(in.here()), length);
      name.Set(text);
      if (!in.skip(length)) return false;
    }
    return true;
  };
  // The node tree, rebuilt without recursion: each node's children follow
  // it, depth first.
  // The node tree, rebuilt without recursion: each node's children follow
  // it, depth first.
  auto readTree = [&](std::unique_ptr<aiNode>& root) {
    uint32_t count = 0;
    if (!in.u32(count) || !in.has(uint64_t(count) * 76)) return false;
    struct Open {
      aiNode* node;
      unsigned children;
    };
    std::vector<Open> open;  // nodes whose children are still to come
    for (uint32_t n = 0; n < count; ++n) {
      uint32_t length = 0, meshes = 0, children = 0;
      if (!in.u32(length) || length >= MAXLEN || !in.has(length)) return false;
      auto node = std::make_unique<aiNode>(std::string(reinterpret_cast<const char*>(in.here()), length));
      if (!in.skip(length)) return false;
      float* m = &node->mTransformation.a1;
      for (int i = 0; i < 16; ++i)
        if (!in.f32(m[i])) return false;
      if (!in.u32(meshes) || !in.has(uint64_t(meshes) * 4)) return false;
      if (meshes) {
        node->mMeshes = new unsigned[meshes];
        node->mNumMeshes = meshes;
        for (unsigned i = 0; i < meshes; ++i)
          if (!in.u32(node->mMeshes[i])) return false;
      }
      if (!in.u32(children) || children > count) return false;
      if (children) node->mChildren = new aiNode*[children]();
      aiNode* placed = node.get();
      if (open.empty()) {
        if (root) return false;
        root = std::move(node);
      } else {
        Open& parent = open.back();
        placed->mParent = parent.node;
        parent.node->mChildren[parent.node->mNumChildren++] = node.release();
        if (parent.node->mNumChildren == parent.children) open.pop_back();
      }
      if (children) open.push_back({placed, children});
    }
    return root && open.empty();
  };
  std::vector<aiString> meshNames, imageNames;
  std::unique_ptr<aiNode> tree;
  const aiScene* read = nullptr;
  if (readTree(tree) && readNames(meshNames) && readNames(imageNames))
    read = importer.ReadFileFromMemory(in.here(), in.remaining(), 0, "assbin");
  if (!read || read->mNumMeshes != meshNames.size() || read->mNumTextures != imageNames.size()) {
    why = Refuse(path, std::string("the model library's copy of the scene cannot be read back: ") +
                           importer.GetErrorString());
    return nullptr;
  }
  aiScene* scene = importer.GetOrphanedScene();
  delete scene->mRootNode;
  scene->mRootNode = tree.release();
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) scene->mMeshes[m]->mName = meshNames[m];
  for (unsigned t = 0; t < scene->mNumTextures; ++t) scene->mTextures[t]->mFilename = imageNames[t];
  return scene;
}

// Adds the scene that ReadSceneDump handed over to `level`, and to `images`
// (when given) the image of every texture its meshes' materials show.
Status ImportSceneDump(Level& level, const std::vector<uint8_t>& dump, const std::string& path,
                       std::vector<ModelImage>* images, MessageSink& say) {
  Assimp::Importer importer;
  Status why;
  std::unique_ptr<const aiScene> owned(SceneFromDump(importer, dump, path, why));
  if (!owned) return why.ok() ? Status::Failed() : why;
  return ConvertScene(*owned, path, level, images, say);
}

}  // namespace

Status ImportModel(Level& level, const std::string& path, MessageSink& say) {
  return ImportModel(level, path, nullptr, say);
}

Status ImportModel(Level& level, const std::string& path, std::vector<ModelImage>* images, MessageSink& say) {
  // assimp reads through its own file layer; a path that is no readable file
  // is refused first with the system's reason, a file whose declared sizes
  // exceed what it holds before assimp sees it.
  {
    std::vector<uint8_t> bytes;
    if (Status s = ReadFileBytes(path, bytes, uint64_t(1) << 31); !s) return s;
    if (Status s = CheckDeclaredSizes(bytes, path); !s) return s;
  }
  // assimp reads in a process of its own, so that a fault inside it on a
  // damaged file is a refusal of the file, not the end of this program. Its
  // reader and the scene's own copying and freeing recurse as deep as the
  // file nests: both sides work on a thread with a large stack.
  std::vector<uint8_t> dump;
  auto readDump = [&](std::vector<uint8_t>& out) {
    Status read;
    if (Status s = RunWithStack(path, kModelReaderStack, [&] { read = ReadSceneDump(path, out); }); !s) return s;
    return read;
  };
  if (Status s = RunIsolated(path, "the model library", readDump, dump); !s) return s;
  Status imported;
  if (Status s = RunWithStack(path, kModelReaderStack,
                              [&] { imported = ImportSceneDump(level, dump, path, images, say); });
      !s)
    return s;
  return imported;
}
