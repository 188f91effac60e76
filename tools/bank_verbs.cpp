// vmtool bank ...: sound banks (.zsb).

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Cli.h"
#include "core/Endian.h"
#include "core/FileIO.h"
#include "core/Platform.h"
#include "core/Status.h"
#include "level/LevelFile.h"
#include "sound/SoundBank.h"
#include "sound/SoundId.h"
#include "sound/SoundNames.h"
#include "sound/SoundPreview.h"
#include "sound/Wave.h"

namespace {

// A ZSBAdd failure line as a vmtool failure: no newline, no final period.
int FailWith(std::string line, const Status& why) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '.')) line.pop_back();
  // By this point the loop has cut any mix of newlines and periods from the end, so "bad wave.\n"
  // arrives as "bad wave". A line made only of those characters arrives empty.
  return Fail(line, why);
}

// Opens a bank for reading, without the editor's progress lines.
Status ReadBankFile(const std::string& path, SoundBank& bank) {
  // Folders are refused before fopen because on some systems opening a directory for reading
  // succeeds and only the first read fails. The EISDIR text keeps the message in the same form as
  // the errno one below.
  if (KindOfPath(path) == PathKind::kDirectory)
    return Refuse(path, std::string("cannot open the sound bank: ") + std::strerror(EISDIR));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Refuse(path, std::string("cannot open the sound bank: ") + std::strerror(errno));
  if (Status s = ReadSoundBank(file, bank, path); !s) {
    std::fclose(file);
    return s;
  }
  // The handle stays open after a successful read, since Export later passes bank.file on to get
  // at the block's sound data. On the failure path above it is closed here and never reaches the
  // bank.
  bank.file = file;
  return Status();
}

int Create(const ParsedArgs& args) {
  const std::string& path = args.positional[0];
  if (FileExists(path) && !args.flag("--force"))
    return Fail(path + " already exists (use --force to replace it)");
  std::vector<uint8_t> bytes;
  // The new bank is six 32-bit words, 24 bytes in all: the version, then five zeros.
  AppendU32(bytes, kSoundBankVersion);
  for (int i = 0; i < 5; ++i) AppendU32(bytes, 0);
  if (Status s = WriteFileBytes(path, bytes); !s) return Fail("cannot write " + path, s);
  return kExitOk;
}

// An unlisted value gives "unknown" rather than an error, so List can still print the bank's other
// blocks.
const char* CompressionName(uint8_t compression) {
  switch (compression) {
    case 0: return "pcm";
    case 1: return "adpcm";
    default: return "unknown";
  }
}

int List(const ParsedArgs& args) {
  const std::string& path = args.positional[0];
  const bool names = args.flag("--names");
  // The verb table sets no upper limit on the arguments of list, so this check has to catch levels
  // given without --names, which nothing would read.
  if (args.positional.size() > 1 && !names) return UsageError("levels are given only with --names");
  SoundBank bank;
  if (Status s = ReadBankFile(path, bank); !s) return Fail("cannot read " + path, s);
  // --names: the catalogue of the built-in names and the levels' names.
  SoundNameCatalogue catalogue;
  std::string failed;
  if (names) {
    // With only BANK given, the range from the second argument on is empty, and the catalogue is
    // filled without any level.
    if (Status s = FillSoundNameCatalogue(catalogue, {args.positional.begin() + 1, args.positional.end()}, failed,
                                          StandardMessages());
        !s)
      return Fail("cannot read level " + failed, s);
  }
  for (size_t i = 0; i < bank.blocks.size(); ++i) {
    const SoundBlock& b = *bank.blocks[i];
    // A null name, either without --names or for an identifier the catalogue lacks, makes the last
    // two fields of the line empty, so it ends after the bits per sample with no trailing space.
    const std::string* name = names ? catalogue.name(b.id) : nullptr;
    std::printf("%zu %s %" PRIu32 " %" PRIu32 " %s %" PRIu32 " %u %u%s%s\n", i, FormatKey(b.id).c_str(), b.offset,
                b.size, CompressionName(b.compression), b.sampleRate, unsigned(b.channels),
                unsigned(b.bitsPerSample), name ? " " : "", name ? name->c_str() : "");
  }
  return kExitOk;
}

int Add(const ParsedArgs& args) {
  std::string failure;
  if (Status s = AddSoundToBankFile(args.positional[0], args.positional[1], TypedName(args.positional[2]),
                                    args.flag("-c"), failure, StandardMessages());
      !s)
    return FailWith(failure, s);
  return kExitOk;
}

// Accepts "12" but not "", "-1" or "1a". Export uses it to choose between a block number and a
// sound name, so text made only of digits is always taken as a number there.
bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

int Rename(const ParsedArgs& args) {
  const std::string& number = args.positional[1];
  if (!AllDigits(number)) return UsageError("block number '" + number + "' is not a whole number");
  int32_t block = -1;
  // A number such as 99999999999 passes AllDigits but does not fit an int32_t. It goes on as -1,
  // whatever the failed parse left in block, and the rename call reports the failure instead of a
  // usage error.
  if (!ParseSoundBlockNumber(number, block)) block = -1;  // too large: names no block
  std::string failure;
  if (Status s =
          RenameSoundInBankFile(args.positional[0], block, TypedName(args.positional[2]), failure, StandardMessages());
      !s)
    return FailWith(failure, s);
  return kExitOk;
}

int Export(const ParsedArgs& args) {
  const std::string& path = args.positional[0];
  const std::string& which = args.positional[1];
  const std::string& out = args.positional[2];
  // The bank is still open for reading while the wave is written, so writing over it would destroy
  // the data being exported.
  if (int rc = RefuseOutputOverInput(out, {path})) return rc;
  SoundBank bank;
  if (Status s = ReadBankFile(path, bank); !s) return Fail("cannot read " + path, s);
  const SoundBlock* block = nullptr;
  if (AllDigits(which)) {
    int32_t number = -1;
    // The sign is no concern in the cast, as AllDigits has ruled out a minus. In a bank of 3
    // blocks, "2" picks the last one and "3" fails. The index relies on blocks holding at least
    // blockCount entries.
    if (ParseSoundBlockNumber(which, number) && uint32_t(number) < bank.blockCount)
      block = bank.blocks[size_t(number)].get();
    else
      return Fail("no block " + which + " in " + path + " (it has " + std::to_string(bank.blockCount) + " blocks)");
  } else {
    // The identifier is computed from the converted name, while the message below shows the name
    // as typed next to that identifier.
    uint32_t id = SoundNameId(TypedName(which));
    block = FindSoundBlock(bank, id);
    if (!block) return Fail("no sound \"" + which + "\" (" + FormatKey(id) + ") in " + path);
  }
  if (Status s =
          ExportBlockAsWave(bank.file, *block, out, args.flag("--decode"), args.flag("--encode"), StandardMessages());
      !s)
    return Fail("cannot export to " + out, s);
  return kExitOk;
}

// Loads the banks in order (a bank that cannot be opened or read is skipped,
// with the open operation's line and, on standard error, the reason: "Is a
// directory" for a folder), plays the sound and waits until it has finished.
int Play(const ParsedArgs& args) {
  // Messages show the name as typed; the banks are searched for its
  // Windows-1252 form.
  const std::string& name = args.positional[0];
  const std::string soundName = TypedName(name);
  SoundPreview preview(StandardMessages());
  for (size_t i = 1; i < args.positional.size(); ++i) {
    const Status loaded = preview.loadBank(args.positional[i]);
    // A failure without a message has nothing to add on standard error. Either way the loop goes
    // on, so one bad bank does not keep the others from being searched.
    if (loaded || loaded.message().empty()) continue;
    std::fflush(stdout);
    std::fprintf(stderr, "vmtool: %s; skipped\n", loaded.message().c_str());
  }

  bool playing = false;
  Status why;
  switch (preview.play(soundName, &playing, &why)) {
    case kSoundNotFound:
      return Fail("no loaded bank holds the sound \"" + name + "\" (" + FormatKey(SoundNameId(soundName)) + ")");
    case kSoundPreviewNotWritten:
      return Fail("cannot write the preview of \"" + name + "\"", why);
    default:
      break;
  }
  // Results other than the two cases above still count as failures unless play has set playing.
  if (!playing) return Fail("cannot play \"" + name + "\"", why);
  // The preview is a local object, destroyed on return, so the wait has to come before the return.
  preview.wait();
  return kExitOk;
}

}  // namespace

// The two numbers after each help text are the fewest and most positional arguments, -1 meaning no
// upper limit. The handlers index args.positional without checking its size, so the minimum must
// cover the highest index they use: Rename reads positional[2] and needs 3. The 0 beside an option
// marks a flag without a value.
std::vector<Verb> BankVerbs() {
  return {
      {"create", "BANK [--force]", "write a new empty bank (version 336, no blocks)", 1, 1, {{"--force", 0}},
       Create},
      {"list", "BANK [--names [GRF...]]",
       "one line per block: number, identifier, offset, size, pcm/adpcm, sample rate, channels, bits per sample; "
       "--names adds the name the catalogue knows (built-in names and the levels' names)",
       1, -1, {{"--names", 0}}, List},
      {"add", "[-c] BANK WAVE NAME",
       "add the wave as the sound NAME, or replace the sound of that name (-c: compress 16-bit PCM to IMA ADPCM)", 3,
       3, {{"-c", 0}}, Add},
      {"rename", "BANK NUMBER NAME", "give block NUMBER the identifier of NAME", 3, 3, {}, Rename},
      {"export", "BANK BLOCK OUT.wav [--decode] [--encode]",
       "write one block (a number, or a sound name) as a wave file; --decode expands ADPCM, --encode compresses PCM",
       3, 3, {{"--decode", 0}, {"--encode", 0}}, Export},
      {"play", "NAME BANK...", "load the banks in order, play the sound of that name and wait until it has finished",
       2, -1, {}, Play},
  };
}
