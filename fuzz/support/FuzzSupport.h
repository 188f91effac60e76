// What every fuzz target shares: a scratch folder of its own, files put in it,
// vmtool run in-process on them, and the small good files a target needs
// beside its input (made by the project's own writers).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// vmtool's main, compiled under this name for the fuzz targets.
int VmtoolMain(int argc, char** argv);

namespace fuzz {

// This process's scratch folder (made once under /tmp, removed at exit).
const std::string& Scratch();
// The path of `name` inside the scratch folder.
std::string PathOf(const std::string& name);
// Writes the bytes to the scratch file `name` and returns its path.
std::string Put(const std::string& name, const uint8_t* data, size_t size);
std::string Put(const std::string& name, const std::string& text);

// Runs `vmtool ARGS...` in this process and returns its exit code. A usage
// error (exit 2) is the target's own mistake and stops the run; any other
// code is the program's answer to the input.
int Vmtool(const std::vector<std::string>& args);

// Good companions, made on first use and kept for the whole run:
// a small 8-bit BMP (16 x 16, 256 colours);
std::string GoodBmp();
// a 16-bit mono PCM wave of a few hundred samples;
std::string GoodWave();
// a directory and page file holding GoodBmp() under kGoodKey (never written
// to by the targets: they copy them first);
constexpr const char* kGoodKey = "00001234";
std::string GoodPid();
std::string GoodSwp();
// a small level with a mesh, an instance and values, made from a text scene.
std::string GoodLevel();
// The text scene GoodLevel() is made of.
extern const char* const kGoodScene;

// Copies a scratch file to another scratch name; returns the new path.
std::string CopyTo(const std::string& from, const std::string& name);

}  // namespace fuzz
