// What the sections of a text scene build in the level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "SceneTestSupport.h"
#include "textscene/internal/BuiltinShapes.h"

using scenetest::Imported;
using scenetest::ImportText;

namespace {

// Copies the four bytes of the float into an integer, so that a comparison sees the exact bit
// pattern. Two floats one rounding step apart differ here, and so do 0.0 and -0.0, which == takes
// as equal. The memcpy is the defined way to do this; reading the float through an integer pointer
// is not.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Kind, name and payload of the direct children of a group, e.g.
// "ext_GeometryType=1,Ratio=0.5".
std::string Children(const Value& group) {
  // Walks one level only: a child that is itself a group, or a bool, prints as "?". Floats go
  // through std::to_string and so carry six decimals, which is why the expected texts below say
  // Ratio=0.500000. Children appear in stored order, so comparing the text also checks the order
  // in which the import added them.
  std::string out;
  for (const auto& child : group.children) {
    if (!out.empty()) out += ",";
    out += child->name + "=";
    if (child->kind == ValueKind::Int) out += std::to_string(child->intValue());
    else if (child->kind == ValueKind::Float) out += std::to_string(child->floatValue());
    else if (child->kind == ValueKind::String) out += "\"" + child->text + "\"";
    else out += "?";
  }
  return out;
}

using SceneImport = scenetest::SceneTest;

TEST_F(SceneImport, JointLines) {
  struct Case {
    const char* line;
    std::string trace;
    std::string values;
  };
  const Case cases[] = {
      {"j = \"$JBody0\", (1, 2, 3)", "", "ext_GeometryType=1"},
      {"j = \"$JBody0\", (1, 2, 3), 7, 8",
       "NOTE: expected four values after joint position (line 2)\n",
       "ext_GeometryType=1,Anim00=7,Anim01=8,Ratio=0.500000,RotationRatio=0.500000"},
      {"j = \"$JBody0\", (1, 2, 3), 7, 8, 0.25, 0.75", "",
       "ext_GeometryType=1,Anim00=7,Anim01=8,Ratio=0.250000,RotationRatio=0.750000"},
      {"j = \"$JBody0\", (1, 2, 3), 7", "NOTE: expected four values after joint position (line 2)\n",
       "ext_GeometryType=1,Anim00=7,Anim01=1,Ratio=0.500000,RotationRatio=0.500000"},
  };
  for (const Case& c : cases) {
    Imported got = import(std::string("[joints]\n") + c.line + "\n");
    EXPECT_EQ(got.trace, c.trace) << c.line;
    // The size checks are assertions because the lines after them index element 0 of both lists;
    // on an empty list the test must stop here.
    ASSERT_EQ(got.level->meshes.size(), 1u) << c.line;
    ASSERT_EQ(got.level->instances.size(), 1u) << c.line;
    const Mesh& mesh = *got.level->meshes[0];
    const Instance& instance = *got.level->instances[0];
    EXPECT_EQ(mesh.format, MeshFormatIndexed);
    EXPECT_EQ(mesh.vertices.size(), 8u);
    EXPECT_EQ(mesh.vertices[0].x, 1.0f);
    EXPECT_EQ(instance.mesh, &mesh);
    EXPECT_EQ(instance.name, "$JBody0");
    // A joint line has no scale field, so this value comes from the import itself. It is compared
    // by its bits; as a number it is about 0.013407, which is what the region export in
    // SceneVerbsTest.cpp prints for a joint.
    EXPECT_EQ(Bits(instance.S), 0x3C5BA909u);
    EXPECT_EQ(instance.X, 1.0f);
    EXPECT_EQ(instance.Z, 3.0f);
    ASSERT_TRUE(mesh.values);
    EXPECT_EQ(mesh.values->kind, ValueKind::Group);
    EXPECT_EQ(mesh.values->name, "$JBody0");
    // The position went to the instance and the four optional numbers to the group on the mesh, so
    // the group must hold nothing of the position.
    EXPECT_EQ(Children(*mesh.values), c.values) << c.line;
  }
}

// One fault per line: a position of two numbers, an empty name, and an upper-case line letter.
// Each is refused as a whole, so neither a half-filled mesh nor a default position may appear, and
// the note carries the line number 2.
TEST_F(SceneImport, BadJointLinesAreNoted) {
  for (const char* line : {"j = \"A\", (1, 2)", "j = \"\", (1, 2, 3)", "J = \"A\", (1, 2, 3)"}) {
    Imported got = import(std::string("[joints]\n") + line + "\n");
    EXPECT_EQ(got.trace, "NOTE: Unrecognised data in line 2\n") << line;
    EXPECT_TRUE(got.level->meshes.empty()) << line;
  }
}

// Joints bound to the vertices of a mesh whose name starts their names.
TEST_F(SceneImport, AJointCommaMustFollowTheParenthesisAtOnce) {
  // The blank between ")" and "," ends the reading of the line after the position. The four values
  // are dropped without a note, and the joint is still made, with ext_GeometryType alone.
  // JointLines has the same form without the blank, where the values are taken.
  Imported got = import("[joints]\nj = \"A\", (1, 2, 3) , 4, 5, 0.1, 0.2\n");
  EXPECT_EQ(got.trace, "");
  ASSERT_EQ(got.level->meshes.size(), 1u);
  EXPECT_EQ(Children(*got.level->meshes[0]->values), "ext_GeometryType=1");
}

// The fourth number of a vertex line is a joint number. It binds the vertex to the joint named
// "$J", then the mesh name, then that number, and the joint's group gains A00, A01 and so on, each
// holding a zero-based vertex index. In the first case vertices 1 and 3 carry joint 3, so $JBody3
// gets A00=1 and A01=3; vertex 2 asks for a joint 2 that does not exist and leaves no trace.
TEST_F(SceneImport, JointBinding) {
  struct Case {
    const char* what;
    std::string joints;  // joint lines
    std::string mesh;    // mesh name
    std::string vertices;  // vertex lines
    std::string expected;  // joint name: its values after ext_GeometryType; ...
  };
  // What follows the mesh name in the joint name must read as a number. "Arm1" after "Body" does
  // not, so that joint stays unbound, while " +4x" reads as 4. "$JBody1" and "$JBody01" both read
  // as 1, and the later one gets the vertex. The number near two thousand million must be matched
  // by value; a table sized by it would need gigabytes.
  const Case cases[] = {
      {"bound by number", "j = \"$JBody3\", (0,0,0)\n", "Body",
       "v = 0,0,0\nv = 1,0,0,3\nv = 2,0,0,2\nv = 3,0,0,3\n", "$JBody3:A00=1,A01=3"},
      {"another mesh's prefix does not bind", "j = \"$JBodyArm1\", (0,0,0)\n", "Body", "v = 0,0,0,1\n",
       "$JBodyArm1:"},
      {"longer names bind to their own mesh", "j = \"$JBody23\", (0,0,0)\n", "Body2", "v = 0,0,0,3\n",
       "$JBody23:A00=0"},
      {"%d reading: blanks and a sign before the digits, text after them",
       "j = \"$JBody +4x\", (0,0,0)\n", "Body", "v = 0,0,0,4\nv = 0,0,0,4\n", "$JBody +4x:A00=0,A01=1"},
      {"a negative number is not bound", "j = \"$JBody-1\", (0,0,0)\n", "Body", "v = 0,0,0,-1\n",
       "$JBody-1:"},
      {"a later joint of the same number replaces an earlier one",
       "j = \"$JBody1\", (0,0,0)\nj = \"$JBody01\", (0,0,0)\n", "Body", "v = 0,0,0,1\n",
       "$JBody1:;$JBody01:A00=0"},
      {"a percent sign in the name is an ordinary character", "j = \"$J100%d5\", (0,0,0)\n", "100%d",
       "v = 0,0,0,5\n", "$J100%d5:A00=0"},
      {"huge joint numbers cost nothing", "j = \"$JBody 2000000000\", (0,0,0)\n", "Body",
       "v = 0,0,0,2000000000\nv = 0,0,0,1999999999\n", "$JBody 2000000000:A00=0"},
      {"a vertex without a joint number is plain", "j = \"$JBody0\", (0,0,0)\n", "Body", "v = 0,0,0\n",
       "$JBody0:"},
  };
  for (const Case& c : cases) {
    // The joints section stands first, so that the joints are already there when the vertex lines
    // name them.
    Imported got = import("[joints]\n" + c.joints + "[geometry]\nm = \"" + c.mesh +
                          "\", (0,0,0), (0,0,0)\n" + c.vertices);
    // The empty trace is part of the rule: a vertex whose joint number fits no joint is accepted
    // without a note.
    EXPECT_EQ(got.trace, "") << c.what;
    std::string seen;
    for (const auto& mesh : got.level->meshes) {
      // Joints are meshes in the same list as the geometry, so the "$J" at the start of the name
      // is what picks them out.
      if (mesh->name.compare(0, 2, "$J") != 0) continue;
      std::string values = Children(*mesh->values);
      // Each joint's text begins with the same ext_GeometryType=1, which is cut off together with
      // the comma after it: "ext_GeometryType=1,A00=1,A01=3" becomes "A00=1,A01=3". A joint with
      // no bound vertex leaves nothing after the colon.
      values.erase(0, std::string("ext_GeometryType=1").size());
      if (!values.empty()) values.erase(0, 1);
      seen += (seen.empty() ? "" : ";") + mesh->name + ":" + values;
    }
    EXPECT_EQ(seen, c.expected) << c.what;
  }
}

// The first Body binds three vertices: A00=0, A01=1, A02=2. The second Body binds only its vertex
// 1 and counts from zero again, so A00 is overwritten with 1. A01 and A02 are not removed and keep
// the values of the first mesh, which gives 1, 1, 2.
TEST_F(SceneImport, AJointBoundAgainStartsCountingAtZero) {
  Imported got = import(
      "[joints]\nj = \"$JBody0\", (0,0,0)\n"
      "[geometry]\nm = \"Body\", (0,0,0), (0,0,0)\nv = 0,0,0,0\nv = 0,0,0,0\nv = 0,0,0,0\n"
      "[geometry]\nm = \"Body\", (0,0,0), (0,0,0)\nv = 0,0,0\nv = 0,0,0,0\n");
  EXPECT_EQ(Children(*got.level->meshes[0]->values), "ext_GeometryType=1,A00=1,A01=1,A02=2");
}

// Numbers in face lines count from 1 and are stored from 0. Out-of-range ones are pulled to the
// nearest valid entry: with three vertices, 0, 9 and -4 become 0, 2 and 0, and with one texture
// coordinate, 5 becomes 0. Materials enter a mesh only when a face names them, in order of first
// use, so the material numbers of the faces follow the face lines and not the materials section.
TEST_F(SceneImport, MaterialsAndFaces) {
  Imported got = import(
      "[materials]\n"
      "m = \"Stone\", \"stone.bmp\", \"second\", \"unused\"\n"
      "m = \"Empty\", \"\", \"ignored\"\n"
      "m = \"Wood\", \"wood.bmp\"\n"
      "[geometry]\n"
      "m = \"Hut\", (1.5, 2, 3), (1, 258, -1)\n"
      "v = 0,0,0\nv = 1,0,0\nv = 0,1,0\n"
      "t = 0.5, 0.25\n"
      "n = 0, 0, 2\n"
      "f = 1,2,3, 1,1,1, 1,1,1, \"Wood\"\n"
      "f = 0,9,-4, 5,0,1, 1,1,1, \"Wood\"\n"
      "f = 1,2,3, 1,1,1, 1,1,1, \"Nowhere\"\n"
      "f = 1,2,3, 1,1,1, 1,1,1, 5\n"
      "f = 1,2,3, 1,1,1, 1,1,1, 0\n"
      "f = 1,2,3, 1,1,1, 1,1,1\n"
      "[geometry]\n"
      "m = \"Shed\", (0,0,0), (0,0,0)\n"
      "v = 0,0,0\nt = 0,0\nn = 0,0,1\n"
      "f = 1,1,1, 1,1,1, 1,1,1, \"Wood\"\n");
  EXPECT_EQ(got.trace, "");
  // Both meshes come from geometry sections; with no object line to place them, the instance list
  // stays empty.
  ASSERT_EQ(got.level->meshes.size(), 2u);
  EXPECT_TRUE(got.level->instances.empty());
  const Mesh& hut = *got.level->meshes[0];
  EXPECT_EQ(hut.format, MeshFormatWedged);
  // The second triple of the mesh line is kept as single bytes, taken modulo 256: 1 stays 1, 258
  // becomes 2 and -1 becomes 255.
  EXPECT_EQ(hut.headerBytes[0], 1);
  EXPECT_EQ(hut.headerBytes[1], 2);
  EXPECT_EQ(hut.headerBytes[2], 255);
  // The first triple of the mesh line, whose x is 1.5, does not reach this vector.
  EXPECT_EQ(hut.headerVector.x, 0.0f);
  ASSERT_EQ(hut.vertices.size(), 3u);
  EXPECT_EQ(hut.uvs[0].u, 0.5f);
  EXPECT_EQ(hut.normals[0].z, 2.0f) << "normals are kept as written";

  struct FaceCase {
    uint32_t v0, v1, v2, uv0, material;
  };
  // Expected vertex numbers, first texture coordinate and material, one entry for each face line
  // of Hut. The sixth face gives no material and gets number 0, which in this mesh is Wood because
  // the first face used it.
  const FaceCase faces[] = {{0, 1, 2, 0, 0}, {0, 2, 0, 0, 0}, {0, 1, 2, 0, 1}, {0, 1, 2, 0, 0},
                            {0, 1, 2, 0, 2}, {0, 1, 2, 0, 0}};
  ASSERT_EQ(hut.faces.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    const Face& face = hut.faces[i];
    EXPECT_EQ(face.v[0], faces[i].v0) << i;
    EXPECT_EQ(face.v[1], faces[i].v1) << i;
    EXPECT_EQ(face.v[2], faces[i].v2) << i;
    EXPECT_EQ(face.uv[0], faces[i].uv0) << i;
    EXPECT_EQ(face.material, faces[i].material) << i;
    EXPECT_EQ(face.attribute, 4u);
  }
  // Wood once for two faces; an undefined name as an empty material; number 5
  // of three lines is the third (Wood, already there); number 0 the first.
  ASSERT_EQ(hut.materials.size(), 3u);
  EXPECT_EQ(hut.materials[0].texture, "wood.bmp");
  EXPECT_EQ(hut.materials[1].texture, "");
  EXPECT_EQ(hut.materials[2].texture, "stone.bmp");
  EXPECT_EQ(hut.materials[2].map2, "second");
  // The fourth field of the Stone line is read past without being stored: "unused" must not turn
  // up here, though "second" did reach map2.
  EXPECT_EQ(hut.materials[2].bumpmap, "");

  const Mesh& shed = *got.level->meshes[1];
  ASSERT_EQ(shed.materials.size(), 1u) << "a second mesh gets its own copy";
  EXPECT_EQ(shed.materials[0].texture, "wood.bmp");
}

// The empty second field ends the reading, so "ignored" must not reach map2. The face with
// material number 1 is needed because a mesh takes over only materials that its faces use; without
// it there would be nothing to look at.
TEST_F(SceneImport, AnEmptyTextureFieldStopsTheMaterialLine) {
  Imported got = import(
      "[materials]\nm = \"Empty\", \"\", \"ignored\", \"x\"\n"
      "[geometry]\nm = \"M\", (0,0,0), (0,0,0)\nv = 0,0,0\nt = 0,0\nn = 0,0,1\nf = 1,1,1,1,1,1,1,1,1,1\n");
  ASSERT_EQ(got.level->meshes[0]->materials.size(), 1u);
  EXPECT_EQ(got.level->meshes[0]->materials[0].texture, "");
  EXPECT_EQ(got.level->meshes[0]->materials[0].map2, "");
}

// Each case compares the whole trace, so a line that is wrongly noted fails as surely as one whose
// note is absent. Where a line is refused, the mesh begun before it stays in the level.
TEST_F(SceneImport, GeometryNotes) {
  struct Case {
    const char* what;
    std::string body;
    std::string trace;
    size_t faces;
    size_t materials;
  };
  const std::string mesh = "m = \"M\", (0,0,0), (0,0,0)\n";
  // The second case has a vertex but no texture coordinates or normals, so there is nothing its
  // face numbers could be pulled to, and the face is skipped. Its material was looked up before
  // that, which is why one material remains with zero faces. In the fourth case the "t" line is
  // valid and must add no fourth note.
  const Case cases[] = {
      {"lines before the first mesh line", "v = 1,2,3\n" + mesh, "NOTE: Unrecognised data in line 2\n", 0, 0},
      {"a face on empty lists is dropped, its material stays",
       "[materials]\nm = \"Wood\", \"w\"\n[geometry]\n" + mesh + "v = 0,0,0\nf = 1,1,1,1,1,1,1,1,1,\"Wood\"\n",
       "NOTE: Face refers to vertices, texture coordinates or normals not given yet in line 6, face skipped\n", 0, 1},
      {"a mesh line needs all seven fields", mesh + "m = \"N\", (0,0,0), (0,0)\n", "NOTE: Unrecognised data in line 3\n", 0, 0},
      {"hexadecimal, inf and nan are not numbers",
       mesh + "v = 0x10, 1, 2\nv = inf, 1, 2\nv = 1, nan, 2\nt = 1, 2\n",
       "NOTE: Unrecognised data in line 3\nNOTE: Unrecognised data in line 4\nNOTE: Unrecognised data in line 5\n", 0, 0},
      {"a face needs nine numbers", mesh + "v = 0,0,0\nt = 0,0\nn = 0,0,1\nf = 1,1,1,1,1,1,1,1\n",
       "NOTE: Unrecognised data in line 6\n", 0, 0},
  };
  for (const Case& c : cases) {
    std::string scene = c.body.compare(0, 1, "[") == 0 ? c.body : "[geometry]\n" + c.body;
    Imported got = import(scene);
    EXPECT_EQ(got.trace, c.trace) << c.what;
    if (got.level->meshes.empty()) continue;
    EXPECT_EQ(got.level->meshes[0]->faces.size(), c.faces) << c.what;
    EXPECT_EQ(got.level->meshes[0]->materials.size(), c.materials) << c.what;
  }
}

// An unquoted third field is a built-in shape, matched without regard to case; a quoted one is the
// name of a mesh. The form of the line is checked before the mesh is looked up: "Nothing" without
// a scale gives "Unrecognised data" and not the note about an undefined mesh.
TEST_F(SceneImport, ObjectLines) {
  struct Case {
    const char* line;
    std::string trace;
    size_t vertices;  // 0: nothing added
    float s;
    float x;          // first vertex x
  };
  // Sphere and diamond keep their unit shape and put the size into the instance's S. A box puts
  // its size into the vertices and leaves S at 1: a width of 2 gives a first vertex at x = 1. If
  // the three box sizes are incomplete, as in "(2,4", the first number serves for all three and a
  // note says so; text after a complete triple is ignored.
  const Case cases[] = {
      {"o = \"Ball\", Sphere, (1,2,3), (0,0,0), 2", "", 14, 2.0f, 0.0f},
      {"o = \"Gem\", DIAMOND, (1,2,3), (0,0,0), 3", "", 6, 3.0f, 0.0f},
      {"o = \"Crate\", box, (1,2,3), (0,0,0), (2,4,6)", "", 8, 1.0f, 1.0f},
      {"o = \"Crate\", box, (1,2,3), (0,0,0), (2,4,6) trailing", "", 8, 1.0f, 1.0f},
      {"o = \"Crate\", box, (1,2,3), (0,0,0), 2", "NOTE: Box y and z scale not found in line 2, using uniform scale\n", 8, 1.0f, 1.0f},
      {"o = \"Crate\", box, (1,2,3), (0,0,0), (2,4", "NOTE: Box y and z scale not found in line 2, using uniform scale\n", 8, 1.0f, 1.0f},
      {"o = \"Tree\", cone, (1,2,3), (0,0,0), 1", "NOTE: Unsupported object type in line 2\n", 0, 0, 0},
      {"o = \"Tree\", sphere, (1,2,3), (0,0,0)", "NOTE: Unrecognised data in line 2\n", 0, 0, 0},
      {"o = \"Tree\", \"Nothing\", (1,2,3), (0,0,0), 1",
       "NOTE: No mesh 'Nothing' defined before this objects section, object in line 2 skipped\n", 0, 0, 0},
      {"o = \"Tree\", \"Nothing\", (1,2,3), (0,0,0)", "NOTE: Unrecognised data in line 2\n", 0, 0, 0},
  };
  for (const Case& c : cases) {
    Imported got = import(std::string("[objects]\n") + c.line + "\n");
    EXPECT_EQ(got.trace, c.trace) << c.line;
    if (c.vertices == 0) {
      EXPECT_TRUE(got.level->meshes.empty()) << c.line;
      EXPECT_TRUE(got.level->instances.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(got.level->meshes.size(), 1u) << c.line;
    ASSERT_EQ(got.level->instances.size(), 1u) << c.line;
    const Instance& instance = *got.level->instances[0];
    EXPECT_EQ(instance.mesh, got.level->meshes[0].get());
    // A built-in shape gets a mesh of its own that carries the object's name, so later objects and
    // values can refer to it by that name.
    EXPECT_EQ(instance.mesh->name, instance.name);
    EXPECT_EQ(instance.mesh->vertices.size(), c.vertices) << c.line;
    EXPECT_EQ(instance.mesh->vertices[0].x, c.x) << c.line;
    EXPECT_EQ(instance.S, c.s) << c.line;
    EXPECT_EQ(instance.X, 1.0f);
    EXPECT_EQ(instance.Y, 2.0f);
    EXPECT_EQ(instance.Z, 3.0f);
  }
}

// A character Windows-1252 lacks is noted with the line that holds it, once
// per line, wherever the line reader delivers it to a section (the values
// text too); one inside a comment reaches no level and gets no note.
TEST_F(SceneImport, ReplacedCharactersAreNotedByLine) {
  struct Case {
    const char* what;
    std::string text;
    std::string notes;
    std::string name;  // the first instance's name
  } cases[] = {
      {"two in one line", "[objects]\r\no = \"\xe4\xb8\xad\xe6\x96\x87\", sphere, (0,0,0), (0,0,0), 1\r\n",
       "NOTE: Character not in Windows-1252 replaced by '?' in line 2\n", "??"},
      {"in a comment only", "// \xe4\xb8\xad\n[objects]\no = \"B\xc3\xa4r\", sphere, (0,0,0), (0,0,0), 1 // \xe4\xb8\xad\n",
       "", "B\xe4r"},
      {"in the values text",
       "[objects]\no = \"B\", sphere, (0,0,0), (0,0,0), 1\n[values]\n\ngroup B = {\n string S = \"\xe2\x98\x83\"\n}\n",
       "NOTE: Character not in Windows-1252 replaced by '?' in line 6\n  Value: B\n", "B"},
  };
  for (const Case& c : cases) {
    Imported got = import(c.text);
    EXPECT_EQ(got.trace, c.notes) << c.what;
    ASSERT_FALSE(got.level->instances.empty()) << c.what;
    EXPECT_EQ(got.level->instances[0]->name, c.name) << c.what;
  }
}

// Sizes are full widths centred on the origin, so (2,4,6) puts the corners at 1, 2 and 3 on either
// side. Vertex 6 is the corner with three negative coordinates, and vertex 0 lies on the positive
// z side. Box B has the single size 2 and must come out as a cube reaching from -1 to 1.
TEST_F(SceneImport, BoxSizes) {
  Imported got = import("[objects]\no = \"A\", box, (0,0,0), (0,0,0), (2,4,6)\no = \"B\", box, (0,0,0), (0,0,0), 2\n");
  const Mesh& a = *got.level->meshes[0];
  const Mesh& b = *got.level->meshes[1];
  EXPECT_EQ(a.vertices[6].x, -1.0f);
  EXPECT_EQ(a.vertices[6].y, -2.0f);
  EXPECT_EQ(a.vertices[6].z, -3.0f);
  EXPECT_EQ(a.vertices[0].z, 3.0f);
  for (const Vector3& v : b.vertices) {
    EXPECT_EQ(std::fabs(v.x), 1.0f);
    EXPECT_EQ(std::fabs(v.y), 1.0f);
    EXPECT_EQ(std::fabs(v.z), 1.0f);
  }
}

// The product must be formed in float with this very constant. Working in double and rounding at
// the end can give another last bit, which the comparison by bits would show; 0.1 has no exact
// float and is a good probe for that.
TEST_F(SceneImport, RotationsAreDegreesTimesTheFloatConstant) {
  Imported got = import("[objects]\no = \"A\", sphere, (0,0,0), (90, -45, 0.1), 1\n");
  const Instance& a = *got.level->instances[0];
  EXPECT_EQ(a.RX, 1.5707964f);
  EXPECT_EQ(Bits(a.RX), Bits(90.0f * 0.017453292f));
  EXPECT_EQ(Bits(a.RY), Bits(-45.0f * 0.017453292f));
  EXPECT_EQ(Bits(a.RZ), Bits(0.1f * 0.017453292f));
}

TEST_F(SceneImport, MeshReferences) {
  Imported got = import(
      "[geometry]\nm = \"Rock\", (0,0,0), (0,0,0)\nm = \"Rock\", (0,0,0), (0,0,0)\nv = 1,1,1\n"
      "[objects]\n"
      "o = \"Rock-00\", \"Rock\", (1,2,3), (90,0,0), 2.5\n"
      "o = \"Rock-01\", \"Rock, (0,0,0), (0,0,0), 1\n"
      "o = \"Ball\", sphere, (0,0,0), (0,0,0), 1\n"
      "o = \"Ball-00\", \"Ball\", (0,0,0), (0,0,0), 1\n"
      "o = \"Late-00\", \"Late\", (0,0,0), (0,0,0), 1\n"
      "[geometry]\nm = \"Late\", (0,0,0), (0,0,0)\n"
      "[objects]\n"
      "o = \"Ball-01\", \"Ball\", (0,0,0), (0,0,0), 1\n");
  // A mesh made by the same objects section, or defined after it, is not
  // there yet: each such object is named in a note.
  EXPECT_EQ(got.trace,
            "NOTE: No mesh 'Ball' defined before this objects section, object in line 9 skipped\n"
            "NOTE: No mesh 'Late' defined before this objects section, object in line 10 skipped\n");
  // One string holds each placed object with its mesh in order, so a skipped, doubled or reordered
  // instance shows up in a single comparison.
  std::string placed;
  for (const auto& instance : got.level->instances) placed += instance->name + "->" + instance->mesh->name + ";";
  EXPECT_EQ(placed, "Rock-00->Rock;Rock-01->Rock;Ball->Ball;Ball-01->Ball;");
  const Instance& rock = *got.level->instances[0];
  EXPECT_EQ(rock.mesh, got.level->meshes[1].get()) << "of two meshes of one name, the later";
  EXPECT_EQ(rock.S, 2.5f);
  EXPECT_EQ(rock.RX, 1.5707964f);
  EXPECT_EQ(got.level->meshes.size(), 4u) << "references share the mesh";
}

TEST_F(SceneImport, BuiltInShapes) {
  struct Case {
    // A plain function pointer is enough because the lambda for the box captures nothing; it only
    // fixes the three sizes, so that the box can share the table with the shapes that take none.
    void (*build)(Mesh&);
    size_t vertices;
    size_t faces;
  };
  const Case cases[] = {{textscene::BuildSphere, 14, 24},
                        {textscene::BuildDiamond, 6, 8},
                        {[](Mesh& m) { textscene::BuildBox(m, 1, 2, 3); }, 8, 12}};
  for (const Case& c : cases) {
    Mesh mesh("Shape");
    // The mesh starts with two materials and 40 faces, more faces than any of the shapes has. The
    // builder must replace the old faces and leave the materials alone.
    mesh.materials.resize(2);
    mesh.faces.resize(40);
    c.build(mesh);
    ASSERT_EQ(mesh.vertices.size(), c.vertices);
    ASSERT_EQ(mesh.normals.size(), c.vertices);
    ASSERT_EQ(mesh.uvs.size(), 1u);
    ASSERT_EQ(mesh.faces.size(), c.faces);
    EXPECT_EQ(mesh.materials.size(), 2u) << "materials are kept";
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
      const Vector3& v = mesh.vertices[i];
      // Each normal is the direction from the origin to its vertex: the coordinate divided by the
      // length, worked out in double and rounded to float once. This holds for the box too, whose
      // normals point out through its corners and not straight out of its sides.
      double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
      EXPECT_EQ(mesh.normals[i].x, float(v.x / length));
      EXPECT_EQ(mesh.normals[i].z, float(v.z / length));
      // Eight vertices mark the box, whose corners do not lie on the unit sphere; the other two
      // shapes must.
      if (c.vertices != 8) {
        EXPECT_NEAR(length, 1.0, 1e-6) << "on the unit sphere";
      }
    }
    for (const Face& face : mesh.faces) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_LT(face.v[k], c.vertices);
        // Vertices and normals run in parallel, so a face uses one number for both, and its
        // corners share the only texture coordinate.
        EXPECT_EQ(face.n[k], face.v[k]);
        EXPECT_EQ(face.uv[k], 0u);
      }
      EXPECT_EQ(face.material, 0u);
      EXPECT_EQ(face.attribute, 4u);
    }
  }
}

// Vertices 1 to 6 form a ring at z = 0.5 and 7 to 12 one at z = -0.5. The ring radius is the sine
// of about 60 degrees, 0.866, and 0.866 squared plus 0.5 squared gives 1, so the rings lie on the
// unit sphere.
TEST_F(SceneImport, SphereAndBoxVerticesExactly) {
  Mesh sphere("S");
  textscene::BuildSphere(sphere);
  const float r = float(std::sin(1.0471975803375244));
  EXPECT_EQ(textscene::SphereRingRadius(), r);
  for (int i = 0; i < 6; ++i) {
    // The angle is multiplied in float and only then widened to double for the cosine and sine.
    // Keeping this order matters, since the results are compared bit by bit.
    float a = float(i) * 1.0471976f;
    EXPECT_EQ(Bits(sphere.vertices[1 + i].x), Bits(float(double(r) * std::cos(double(a))))) << i;
    EXPECT_EQ(Bits(sphere.vertices[7 + i].y), Bits(float(double(r) * std::sin(double(a))))) << i;
    EXPECT_EQ(sphere.vertices[1 + i].z, 0.5f);
    EXPECT_EQ(sphere.vertices[7 + i].z, -0.5f);
  }
  // The last face closes the lower ring: it joins vertex 13 with 7, the first of the ring, and 12,
  // the last. Face 7 lies between the rings, with 1 and 2 from the upper one and 8 from the lower.
  EXPECT_EQ(sphere.faces[23].v[0], 13u);
  EXPECT_EQ(sphere.faces[23].v[1], 7u);
  EXPECT_EQ(sphere.faces[23].v[2], 12u);
  EXPECT_EQ(sphere.faces[7].v[0], 1u);
  EXPECT_EQ(sphere.faces[7].v[1], 8u);
  EXPECT_EQ(sphere.faces[7].v[2], 2u);

  Mesh box("B");
  textscene::BuildBox(box, 1, 2, 3);
  // Two triangles in a row make one side of the box, such as 0, 1, 2 and 0, 2, 3. The order of the
  // corners is checked as well, since it decides which way a triangle faces.
  const uint32_t expected[12][3] = {{0, 1, 2}, {0, 2, 3}, {0, 4, 5}, {0, 5, 1}, {1, 5, 6}, {1, 6, 2},
                                    {2, 6, 7}, {2, 7, 3}, {3, 7, 4}, {3, 4, 0}, {4, 7, 6}, {4, 6, 5}};
  for (int f = 0; f < 12; ++f)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(box.faces[f].v[k], expected[f][k]) << f;
}

// Values find their mesh by name. The meshes stand in the order $JHut0, Hut, Ball, as their
// sections do. Hut gets a group, Ball a bare int, and Nobody fits no mesh. The joint already has a
// group from its joint line, so the Anim00 = 9 given here does not reach it.
TEST_F(SceneImport, ValuesAttachToMeshes) {
  Imported got = import(
      "[joints]\nj = \"$JHut0\", (0,0,0)\n"
      "[geometry]\nm = \"Hut\", (0,0,0), (0,0,0)\n"
      "[objects]\no = \"Ball\", sphere, (0,0,0), (0,0,0), 1\n"
      "[values]\n"
      "group Hut = {\n  int Mass = 5 // heavy\n  string Class = \"CInstance\"\n}\n"
      "int Ball = 3\n"
      "group $JHut0 = { int Anim00 = 9 }\n"
      "group Nobody = { }\n");
  const Level& level = *got.level;
  ASSERT_TRUE(level.meshes[1]->values);
  EXPECT_EQ(Children(*level.meshes[1]->values), "Mass=5,Class=\"CInstance\"");
  ASSERT_TRUE(level.meshes[2]->values);
  EXPECT_EQ(level.meshes[2]->values->kind, ValueKind::Int) << "whatever its kind";
  EXPECT_EQ(Children(*level.meshes[0]->values), "ext_GeometryType=1") << "a joint keeps its own group";
}

// The two tails fail in different ways. A section header inside the values text makes the whole
// text invalid, so not even the correct Hut group before it is attached. A group given twice is
// valid text: the first is attached and only the second is refused.
TEST_F(SceneImport, ValuesThatDoNotParseImportNothing) {
  for (const char* tail : {"group Hut = { int Mass = 5 }\n[objects]\no = \"B\", sphere, (0,0,0), (0,0,0), 1\n",
                           "group Hut = { int Mass = 5 }\ngroup Hut = { int Mass = 6 }\n"}) {
    Imported got = import(std::string("[geometry]\nm = \"Hut\", (0,0,0), (0,0,0)\n[values]\n") + tail);
    ASSERT_EQ(got.level->meshes.size(), 1u) << "nothing after the values header is a section";
    // The tail with a header in it is the one that does not parse; this tells which of the two
    // outcomes to expect.
    if (std::string(tail).find("[objects]") != std::string::npos) {
      EXPECT_FALSE(got.level->meshes[0]->values) << tail;
      EXPECT_NE(got.trace.find("is not a valid value file"), std::string::npos) << got.trace;
    } else {
      ASSERT_TRUE(got.level->meshes[0]->values);
      EXPECT_EQ(Children(*got.level->meshes[0]->values), "Mass=5") << "the second group is refused";
      EXPECT_NE(got.trace.find("has already been imported"), std::string::npos) << got.trace;
    }
  }
}

}  // namespace
