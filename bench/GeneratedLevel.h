// The meshes of the levels the benchmarks make: four triangles each, wedged
// and indexed in turn, two materials on two meshes of three, a value group
// on each. Shared with the tests that pin what the benchmarks measure.
#pragma once
#include <memory>
#include <string>

#include "level/Level.h"

inline void AddGeneratedMeshes(Level& level, int meshCount) {
  for (int m = 0; m < meshCount; ++m) {
    auto mesh = std::make_unique<Mesh>("Object" + std::to_string(m));
    mesh->format = (m % 2) ? MeshFormatIndexed : MeshFormatWedged;
    for (int v = 0; v < 6; ++v) {
      mesh->vertices.emplace_back(float(v), float(v * v % 5), float(m % 7));
      mesh->uvs.emplace_back(float(v) / 6, 1.0f - float(v) / 6);
      mesh->normals.emplace_back(0.0f, 0.0f, 1.0f);
    }
    for (uint32_t f = 0; f < 4; ++f) {
      Face face;
      uint32_t corners[3] = {0, f + 1, f + 2};
      for (int k = 0; k < 3; ++k) face.v[k] = face.uv[k] = face.n[k] = corners[k];
      face.material = (m % 3) ? f % 2 : 0;
      mesh->faces.push_back(face);
    }
    if (m % 3) {
      mesh->materials.push_back({"tex" + std::to_string(m % 50) + ".bmp", "", ""});
      mesh->materials.push_back({"rock.bmp", "", "bump.bmp"});
    }
    mesh->values = std::make_unique<Value>(ValueKind::Group, mesh->name);
    mesh->values->child("Class").makeString(m % 4 ? "CInstance" : "CAnimal");
    mesh->values->setInt("Height", m);
    mesh->values->setFloat("Diffuse", 0.5f);
    level.meshes.push_back(std::move(mesh));
  }
}
