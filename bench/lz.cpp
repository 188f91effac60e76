// Throughput of the LZ ("SZDD") expansion.
//
//   bench_lz                      Google Benchmark runs over a file made here
//                                 (text-like content compressed with mscompress)
//   bench_lz --expand IN OUT      expands IN into OUT once, as bench/lz.sh uses
//                                 it to time against msexpand on the same file
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ByteStream.h"
#include "core/FileIO.h"
#include "core/LzExpand.h"
#include "core/Lzss.h"
#include "core/Status.h"

namespace {

// Makes a compressed file once, then times three ways of expanding it: the whole file into a new
// buffer, the decoder alone on bytes already in memory, and a reader that delivers small pieces.
// The path and expanded size are shared by all three, so the input must be made before the
// benchmarks run. A separate mode expands one given file and needs none of this setup.
std::string g_compressed;  // path of the compressed input
size_t g_expandedSize = 0;

// Runs the program with one argument in a child process and waits for it. The result is true only
// for a normal exit with status 0; a failed fork, a signal or the 127 used when the program cannot
// be started all give false.
bool RunProgram(const char* program, const std::string& argument) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    ::execlp(program, program, argument.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Words of a level file's text, so that references of all lengths occur.
bool MakeInput(size_t size) {
  static const char* const words[] = {"grf ", "scn ", "texture ", "instance-00 ", "\n", "Class ",
                                      "mesh ", "CTerrainObj ", "$Jdoor ", "0.5 ", "Diffuse ", "x"};
  // The fixed seed gives the same content on every run, so timings can be compared.
  std::mt19937 rng(42);
  std::string content;
  content.reserve(size + 16);
  while (content.size() < size) {
    // About one step in eight adds a random byte, which breaks up the repeated words.
    if (rng() % 8 == 0) {
      content.push_back(char(rng()));
    } else {
      content += words[rng() % 12];
    }
  }
  // The last word can run past the size by up to 11 bytes, which the 16 spare bytes reserved above
  // cover; the excess is cut here.
  content.resize(size);
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/bench_lzXXXXXX";
  if (!::mkdtemp(folder)) return false;
  std::string plain = std::string(folder) + "/content.bin";
  std::FILE* f = std::fopen(plain.c_str(), "wb");
  if (!f) return false;
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  if (!RunProgram("mscompress", plain)) return false;
  // The compressed file is expected beside the plain one with an underscore added, as
  // content.bin_; main removes that character to find the plain file again.
  g_compressed = plain + "_";
  g_expandedSize = size;
  return true;
}

void ExpandWhole(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<uint8_t> out;
    if (Status s = ReadExpandedFile(g_compressed, out); !s) state.SkipWithError(s.message().c_str());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_expandedSize));
}
BENCHMARK(ExpandWhole)->Unit(benchmark::kMillisecond);

// The decoder alone over the compressed bytes, into one buffer reused by every
// iteration (fresh memory costs several ms per MB on the build machines).
void ExpandIntoReusedBuffer(benchmark::State& state) {
  std::vector<uint8_t> compressed;
  // Without the size test, a file shorter than the header would make the subtraction below wrap to
  // a huge length.
  if (!ReadFileBytes(g_compressed, compressed) || compressed.size() < kSzddHeaderSize)
    return state.SkipWithError("cannot read the compressed input");
  std::vector<uint8_t> out(g_expandedSize);
  for (auto _ : state) {
    // A new decoder per pass starts again at the first byte after the header.
    LzssDecoder decoder(kSzddLzss, compressed.data() + kSzddHeaderSize, compressed.size() - kSzddHeaderSize);
    if (decoder.expand(out.data(), out.size()) != g_expandedSize) return state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the buffer's contents as used, so the writes are not optimised
    // away.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_expandedSize));
}
BENCHMARK(ExpandIntoReusedBuffer)->Unit(benchmark::kMillisecond);

// Includes opening the file in each pass, then reads pieces of up to 4096 bytes until none are
// left.
void ReadThroughLzFileReader(benchmark::State& state) {
  std::vector<uint8_t> piece(4096);
  for (auto _ : state) {
    LzFileReader lz;
    if (Status s = lz.open(g_compressed); !s) state.SkipWithError(s.message().c_str());
    while (lz.readAvailable(piece.data(), uint32_t(piece.size())) > 0) benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_expandedSize));
}
BENCHMARK(ReadThroughLzFileReader)->Unit(benchmark::kMillisecond);

int ExpandOnce(const char* in, const char* outPath) {
  std::vector<uint8_t> out;
  // Expansion comes before the output is opened, so a failure here leaves an existing output file
  // untouched.
  if (Status s = ReadExpandedFile(in, out); !s) {
    std::fprintf(stderr, "%s\n", s.message().c_str());
    return 1;
  }
  std::FILE* f = std::fopen(outPath, "wb");
  if (!f) return 1;
  bool ok = out.empty() || std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // Buffered data may reach the disk only on closing, so the result of fclose counts too. It is
  // tested first, which closes the file even after a short write.
  return (std::fclose(f) == 0 && ok) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--expand") == 0) return ExpandOnce(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  // The input is 8 MiB, that is 8388608 bytes before compression.
  if (!MakeInput(8u << 20)) {
    std::fprintf(stderr, "bench_lz: cannot make the compressed input (is mscompress installed?)\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(g_compressed.c_str());
  std::string plain = g_compressed.substr(0, g_compressed.size() - 1);
  std::remove(plain.c_str());
  // The folder goes last, because it can be removed only once both files in it are gone.
  std::remove(plain.substr(0, plain.rfind('/')).c_str());
  return 0;
}
