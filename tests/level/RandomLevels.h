// Levels made at random from a seed: both geometry encodings, materials
// with and without textures, nested values of every kind, shared strings,
// meshes without faces or instances; with `unusual` also placements that are
// no finite number.
#pragma once
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "level/Level.h"

namespace leveltest {

// Draws a whole level from one std::mt19937, so the seed and the `unusual` flag together settle
// what comes out. Each draw moves the generator on, so adding, dropping or reordering one changes
// everything after it for that seed. fill() makes the meshes first, since the instances point at
// them.
class RandomLevels {
 public:
  explicit RandomLevels(uint32_t seed, bool unusual = false) : rng_(seed), unusual_(unusual) {}

  // Gives 0 to n - 1; n must be at least 1, as the distribution needs a range that isn't empty.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Eighths from -125 to 125, which a float holds exactly: a draw of 1003 gives 3 / 8 = 0.375.
  float number() { return float(below(2001) - 1000) / 8.0f; }
  // Three numbers drawn z first (the order every compiler then keeps; the
  // levels of a seed are the same whoever builds the tests).
  Vector3 point() {
    const float z = number(), y = number(), x = number();
    return Vector3(x, y, z);
  }
  // Few distinct strings, so that names repeat across roles.
  std::string text() {
    static const char* const kWords[] = {"a", "B", "Tree", "tree", "$JTree", "Tree-00", "", "Rock", "\xC3\xA9t\xC3\xA9",
                                         ".geometry"};
    std::string word = kWords[below(10)];
    return below(2) ? word + std::to_string(below(4)) : word;
  }

  // Recurses through kind 5, which is drawn only while depth is above 0, so group(2) nests at most
  // three groups deep, itself included. Kind 1 has no branch and stays an Empty value.
  std::unique_ptr<Value> group(int depth) {
    auto value = std::make_unique<Value>(ValueKind::Group, text());
    for (int i = below(4); i > 0; --i) {
      int kind = below(depth > 0 ? 6 : 5);
      if (kind == 5) {
        value->append(group(depth - 1));
        continue;
      }
      auto child = std::make_unique<Value>(ValueKind::Empty, text());
      if (kind == 0) child->makeBool(below(2) != 0);
      if (kind == 2) child->makeInt(below(100) - 50);
      if (kind == 3) child->makeFloat(number());
      if (kind == 4) child->makeString(text());
      value->append(std::move(child));
    }
    return value;
  }

  void fill(Level& level) {
    for (int m = below(5); m > 0; --m) {
      auto mesh = std::make_unique<Mesh>(text());
      mesh->format = below(2) ? MeshFormatWedged : MeshFormatIndexed;
      // One count serves vertices, normals and uvs, so that each index drawn for a face below is
      // in range for its list.
      const int vertices = 1 + below(6);
      for (int i = 0; i < vertices; ++i) {
        mesh->vertices.push_back(point());
        mesh->normals.push_back(point());
        const float v = number(), u = number();
        mesh->uvs.push_back(Uv(u, v));
      }
      const int materials = below(3);
      const bool untextured = below(3) == 0;
      for (int i = 0; i < materials; ++i) mesh->materials.push_back({untextured ? "" : text(), text(), text()});
      for (int i = below(4); i > 0; --i) {
        Face face;
        for (int k = 0; k < 3; ++k) {
          face.v[k] = uint32_t(below(vertices));
          face.uv[k] = uint32_t(below(vertices));
          face.n[k] = uint32_t(below(vertices));
        }
        // Without materials the index is 0 and below(0) is not called.
        face.material = materials ? uint32_t(below(materials)) : 0;
        face.attribute = uint32_t(below(9));
        mesh->faces.push_back(face);
      }
      // Named locals fix the order of the draws; as call arguments they could be evaluated in any
      // order.
      const uint8_t c2 = uint8_t(below(256)), c1 = uint8_t(below(256)), c0 = uint8_t(below(256));
      mesh->SetHeaderBytes(c0, c1, c2);
      mesh->headerVector = point();
      if (below(3)) mesh->values = group(2);
      // The flag is tested first, so a level without it spends no draw here.
      if (unusual_ && mesh->values && below(6) == 0) {
        // Nested deeper than any text form spells out.
        Value* inner = mesh->values.get();
        for (int depth = 0; depth < 70; ++depth) inner = &inner->append(std::make_unique<Value>(ValueKind::Group, text()));
        // The counter runs on from 70, so each deep chain ends in a different integer.
        inner->append(std::make_unique<Value>(ValueKind::Empty, "deep")).makeInt(depth70_++);
      }
      level.meshes.push_back(std::move(mesh));
    }
    // An instance needs a mesh to point at, and below(0) has no valid range.
    if (level.meshes.empty()) return;
    for (int i = below(6); i > 0; --i) {
      auto instance = std::make_unique<Instance>();
      instance->name = text();
      // A plain pointer; the level's mesh list stays the owner.
      instance->mesh = level.meshes[size_t(below(int(level.meshes.size())))].get();
      instance->X = number();
      instance->RY = number();
      if (unusual_) {
        instance->Y = number(), instance->Z = number();
        instance->RX = number() / 64, instance->RZ = number() / 64;
      }
      instance->S = number();
      if (unusual_ && below(4) == 0) {
        const float odd[3] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
        (&instance->X)[below(7)] = odd[below(3)];
      }
      level.instances.push_back(std::move(instance));
    }
  }

 private:
  std::mt19937 rng_;
  bool unusual_;
  int depth70_ = 70;
};

}  // namespace leveltest
