/*
 * Gives the fuzz targets a private scratch folder, a way to write files into it, and the
 * in-process call of vmtool. The first path asked for creates the folder, and its removal is
 * registered at the same moment. The good companion files are function-local statics built on
 * first use through these same helpers, so asking for a texture file first makes the folder, then
 * the bitmap, then the pair. A setup step that fails aborts the process, since results against a
 * broken companion would mean nothing.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "core/FileIO.h"
#include "core/Messages.h"
#include "core/Status.h"

namespace fuzz {

namespace {

// In memory when the machine offers it: every output is written safely
// (flushed to disk), which on a disk would bound the run to a few inputs a
// second.
std::string MakeScratch() {
  char pattern[] = "/dev/shm/vmfuzz.XXXXXX";
  char fallback[] = "/tmp/vmfuzz.XXXXXX";
  // mkdtemp writes the generated name over the X's, so both patterns must be writable arrays and
  // the folder name is read back from the one that succeeded.
  const bool inMemory = mkdtemp(pattern) != nullptr;
  if (!inMemory && !mkdtemp(fallback)) {
    std::perror("vmfuzz: cannot make a scratch folder");
    std::abort();
  }
  std::string folder = inMemory ? pattern : fallback;
  // The exit handler cannot capture, so the command lives in a static. It is constructed before
  // atexit is called, which makes the handler run before the string is destroyed.
  static std::string removal;
  removal = "rm -rf '" + folder + "'";
  std::atexit([] { (void)std::system(removal.c_str()); });
  return folder;
}

void Require(bool made, const char* what) {
  if (made) return;
  std::fprintf(stderr, "vmfuzz: cannot make %s\n", what);
  std::abort();
}

void Require(const Status& made, const char* what) {
  if (made) return;
  std::fprintf(stderr, "vmfuzz: cannot make %s: %s\n", what, made.message().c_str());
  std::abort();
}

}  // namespace

// The values target cuts this text right after the "[values]" line and appends its input, so that
// heading must stay as it is and its section must stay last.
const char* const kGoodScene =
    "[file info]\n"
    "fileversion = \"0.21\"\n"
    "[materials]\n"
    "m = \"stone\", \"stone_tex\", \"\", \"\"\n"
    "[geometry]\n"
    "m = \"rock\", (1, 1, 1), (0, 0, 0)\n"
    "v = 0, 0, 0\nv = 1, 0, 0\nv = 0, 1, 0\n"
    "t = 0, 0\nt = 1, 0\nt = 0, 1\n"
    "n = 0, 0, 1\n"
    "f = 1, 2, 3, 1, 2, 3, 1, 1, 1, \"stone\"\n"
    "[objects]\n"
    "o = \"rock1\", \"rock, (0, 0, 0), (0, 0, 0), 1\n"
    "o = \"crate\", box, (2, 0, 0), (0, 0, 0), 1\n"
    "[values]\n"
    "group rock = {\n"
    "  int mass = 10\n"
    "  string name = \"heavy\"\n"
    "  bool solid = true\n"
    "  float friction = 0.5\n"
    "  group inner = {\n"
    "    float x = 1.5\n"
    "  }\n"
    "}\n";

const std::string& Scratch() {
  static const std::string folder = MakeScratch();
  return folder;
}

std::string PathOf(const std::string& name) { return Scratch() + "/" + name; }

std::string Put(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = PathOf(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  Require(f != nullptr, path.c_str());
  // Empty input may come with a null pointer, so nothing is written and the file is left empty.
  if (size > 0) Require(std::fwrite(data, 1, size, f) == size, path.c_str());
  // Buffered bytes may reach the file only here, so a full disk can first show up as a failed
  // close.
  Require(std::fclose(f) == 0, path.c_str());
  return path;
}

std::string Put(const std::string& name, const std::string& text) {
  return Put(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

int Vmtool(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"vmtool"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into the strings of words, which must not grow or change from here until
  // the call returns.
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  int code = VmtoolMain(int(words.size()), argv.data());
  if (code == 2) {
    std::fprintf(stderr, "vmfuzz: usage error from the target's own command:");
    for (const std::string& w : words) std::fprintf(stderr, " %s", w.c_str());
    std::fprintf(stderr, "\n");
    std::abort();
  }
  return code;
}

std::string CopyTo(const std::string& from, const std::string& name) {
  std::vector<uint8_t> bytes;
  Require(ReadFileBytes(from, bytes), from.c_str());
  return Put(name, bytes.data(), bytes.size());
}

std::string GoodBmp() {
  static const std::string path = [] {
    std::string p = PathOf("good.bmp");
    BmpInfo info;
    info.width = 16;
    info.height = 16;
    info.paletteCount = 256;
    std::vector<uint8_t> pixels(256);
    // Since 7 is odd, the products modulo 256 take each palette index exactly once; pixel 37 gives
    // 259, stored as 3.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
    Require(WriteGreyBmp8(p, info, pixels, SilentMessages()), "good.bmp");
    return p;
  }();
  return path;
}

std::string GoodWave() {
  static const std::string path = [] {
    const uint32_t samples = 300;
    std::vector<uint8_t> w;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { w.push_back(uint8_t(v)); w.push_back(uint8_t(v >> 8)); };
    auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
    // The RIFF size leaves out its own 8-byte header: 36 + 600 = 636 for a file of 644 bytes.
    tag("RIFF"); u32(36 + 2 * samples); tag("WAVE");
    tag("fmt "); u32(16); u16(1); u16(1); u32(22050); u32(44100); u16(2); u16(16);
    tag("data"); u32(2 * samples);
    // The subtraction wraps in unsigned arithmetic and the cast to 16 bits restores the sign:
    // sample 0 becomes -10000, sample 11 becomes 967.
    for (uint32_t i = 0; i < samples; ++i) u16(uint16_t(int16_t((i * 997) % 20000 - 10000)));
    return Put("good.wav", w.data(), w.size());
  }();
  return path;
}

namespace {
struct TexturePair {
  std::string pid, swp;
};
const TexturePair& GoodTextures() {
  static const TexturePair pair = [] {
    TexturePair p{PathOf("good.pid"), PathOf("good.swp")};
    // The empty pair has to exist before the image is added to it.
    Require(Vmtool({"tex", "new", p.pid, p.swp, "--force"}) == 0, "good.pid");
    Require(Vmtool({"tex", "add", p.pid, p.swp, GoodBmp(), "--key", kGoodKey, "--mips"}) == 0, "good.swp");
    return p;
  }();
  return pair;
}
}  // namespace

std::string GoodPid() { return GoodTextures().pid; }
std::string GoodSwp() { return GoodTextures().swp; }

std::string GoodLevel() {
  static const std::string path = [] {
    std::string scene = Put("good.txt", kGoodScene);
    std::string level = PathOf("good.grf");
    Require(Vmtool({"scene", "import", scene, level}) == 0, "good.grf");
    return level;
  }();
  return path;
}

}  // namespace fuzz
