// Levels made at random (a fixed seed): both geometry encodings, materials
// with and without textures, nested values of every kind, shared strings.
// Each file written must have the container's layout, name every string
// once with its number of uses, read back as the level written, and give
// the same bytes when read and written again.
#include <gtest/gtest.h>

#include <map>

#include "LevelTestFiles.h"
#include "RandomLevels.h"
#include "TestSupport.h"
#include "core/Status.h"
#include "level/LevelFile.h"

using namespace leveltest;
using testsupport::FileTest;
using testsupport::ReadBytes;

namespace {

uint32_t U(const std::vector<uint8_t>& bytes, size_t at) { return LoadU32(bytes.data() + at); }

// How often the writer registers each string of the level.
std::map<std::string, uint32_t> ExpectedUses(const Level& level) {
  std::map<std::string, uint32_t> uses = {{".header", 1}, {".region", 1}, {".valuetable", 1}};
  for (const auto& mesh : level.meshes) {
    ++uses[".geometry"];
    ++uses[mesh->name];
    if (mesh->materials.empty()) continue;
    ++uses[".mapping"];
    ++uses[".material"];
    for (const Material& m : mesh->materials) {
      ++uses[m.texture];
      ++uses[m.map2];
      ++uses[m.bumpmap];
    }
  }
  for (const auto& instance : level.instances) ++uses[instance->name];
  return uses;
}

// The container's layout, checked field by field; returns the name table.
std::map<uint32_t, std::string> CheckLayout(const std::vector<uint8_t>& bytes, const Level& level) {
  std::map<uint32_t, std::string> names;
  EXPECT_EQ(U(bytes, 0), 0x0ACEBABEu);
  EXPECT_EQ(U(bytes, 4), bytes.size());
  const uint32_t sections = U(bytes, 8), nameCount = U(bytes, 12), tableSize = U(bytes, 16), tableAt = U(bytes, 20);
  const uint32_t fixed[6] = {0, 12, 10, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(U(bytes, 24 + 4 * i), fixed[i]);
  EXPECT_EQ(uint64_t(tableAt) + tableSize, bytes.size());

  std::map<std::string, uint32_t> uses;
  size_t at = tableAt;
  std::string previous;
  for (uint32_t i = 0; i < nameCount; ++i) {
    EXPECT_EQ(U(bytes, at), 0x00A00000u + i);
    uint32_t length = U(bytes, at + 4);
    std::string text(reinterpret_cast<const char*>(bytes.data() + at + 12), length - 1);
    EXPECT_EQ(bytes[at + 12 + length - 1], 0);
    if (i > 0) {
      EXPECT_LT(previous, text);
    }
    uses[text] = U(bytes, at + 8);
    names[0x00A00000u + i] = previous = text;
    at += 12 + length;
  }
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(uses, ExpectedUses(level));

  // Directory: ids, zero words, sections back to back in the writing order.
  std::vector<DirectoryEntry> dir = ReadDirectory(bytes);
  EXPECT_EQ(dir.size(), sections);
  uint64_t next = 48 + 32 * uint64_t(sections);
  for (size_t i = 0; i < dir.size(); ++i) {
    const size_t e = 48 + 32 * i;
    EXPECT_EQ(U(bytes, e + 4) | U(bytes, e + 16) | U(bytes, e + 20), 0u);
    EXPECT_EQ(U(bytes, e + 28), uint32_t(i) | 0x80000000u);
    EXPECT_EQ(U(bytes, e + 8), next) << "section " << i;
    next = U(bytes, e + 8) + uint64_t(U(bytes, e + 12));
  }
  EXPECT_EQ(next, tableAt);
  std::vector<std::pair<std::string, uint32_t>> order = {{".header", 0x1}, {".region", 0x2}};
  for (const auto& mesh : level.meshes) {
    order.push_back({mesh->name, 0x4});
    order.push_back({".geometry", 0x8});
    if (mesh->materials.empty()) continue;
    order.push_back({".mapping", 0x10});
    order.push_back({".material", 0x20});
  }
  order.push_back({".valuetable", 0x2000});
  EXPECT_EQ(dir.size(), order.size());
  for (size_t i = 0; i < dir.size() && i < order.size(); ++i) {
    EXPECT_EQ(names[U(bytes, 48 + 32 * i)], order[i].first) << "section " << i;
    EXPECT_EQ(U(bytes, 48 + 32 * i + 24), order[i].second) << "section " << i;
  }
  return names;
}

}  // namespace

class LevelRandomRoundTrip : public FileTest {};

TEST_F(LevelRandomRoundTrip, WrittenLevelsHaveTheLayoutReadBackAndRewriteTheSameBytes) {
  RandomLevels random(20261215);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Level level;
    random.fill(level);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(Succeeded(WriteLevel(level, file("a.grf"), SilentMessages())));
    Level back;
    const Status read = ReadLevel(file("a.grf"), back, SilentMessages());
    const Status rewritten = WriteLevel(back, file("b.grf"), SilentMessages());
    Level again;
    const Status reread = ReadLevel(file("b.grf"), again, SilentMessages());
    const Status thirdWrite = WriteLevel(again, file("c.grf"), SilentMessages());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(read && rewritten && reread && thirdWrite);

    const std::vector<uint8_t> bytes = ReadBytes(file("a.grf"));
    CheckLayout(bytes, level);

    // Material names column by column, and the model read back.
    ASSERT_EQ(back.meshes.size(), level.meshes.size());
    for (size_t m = 0; m < level.meshes.size(); ++m) {
      const Mesh& written = *level.meshes[m];
      const Mesh& read = *back.meshes[m];
      EXPECT_EQ(read.name, written.name);
      EXPECT_EQ(read.format, written.format);
      EXPECT_EQ(read.faces.size(), written.faces.size());
      EXPECT_EQ(std::vector<uint8_t>(read.headerBytes, read.headerBytes + 3),
                std::vector<uint8_t>(written.headerBytes, written.headerBytes + 3));
      ASSERT_EQ(read.materials.size(), written.materials.size());
      for (size_t i = 0; i < written.materials.size(); ++i) {
        EXPECT_EQ(read.materials[i].texture, written.materials[i].texture);
        EXPECT_EQ(read.materials[i].map2, written.materials[i].map2);
        EXPECT_EQ(read.materials[i].bumpmap, written.materials[i].bumpmap);
      }
    }
    ASSERT_EQ(back.instances.size(), level.instances.size());
    for (size_t i = 0; i < level.instances.size(); ++i) {
      ASSERT_TRUE(back.instances[i]);
      EXPECT_EQ(back.instances[i]->name, level.instances[i]->name);
      EXPECT_EQ(back.instances[i]->mesh->name, level.instances[i]->mesh->name);
      EXPECT_EQ(FloatBits(back.instances[i]->S), FloatBits(level.instances[i]->S));
    }
    // A level read from a file writes back byte for byte.
    EXPECT_EQ(ReadBytes(file("c.grf")), ReadBytes(file("b.grf")));
  }
}
