// ZSBAdd: adds (or replaces) one sound of a bank from a wave file, or gives a
// block a new sound identifier. Everything it says goes to standard output.
#include "app/ZSBAdd.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/Platform.h"
#include "sound/SoundBank.h"

namespace {

// Splits the arguments into options and three positional values, then hands them to one of two
// bank-file operations. The second positional value alone decides which: text that parses as a
// block number leads to a rename, and other text is taken as the path of a wave file to add. Wrong
// argument counts end early with a message and a wait for a key.
void PrintUsage() {
  static const char* const kLines[] = {
      "ZSBAdd v0.0\n",
      " Utility to add sound data to Veldmark audio (.zsb) files.\n",
      "\nCommand Line Usage:\n",
      " To Add/Replace wave:  ZSBAdd [-c] \"zsbfile.zsb\" \"wavefile.wav\" \"SOUND ID\"\n",
      " To Rename ZSB block:  ZSBAdd \"zsbfile.zsb\" blocknumber \"SOUND ID\"\n",
      "\nNotes:\n",
      " - Square brackets denote optional parameters.\n",
      " - If a parameter doesn't contain a space, the quotes are optional.\n",
      " - Wave file format must be Windows PCM, or 4-bit IMA/DVI ADPCM\n",
      "   Compressed (4:1) (not Microsoft ADPCM).\n",
      " - Block numbers start at zero (0).\n",
      " - [Experimental] For Add/Replace, can specify '-c' to compress 16 bit\n",
      "   wave files that are not already in ADPCM compressed format.\n",
      "\nPress any key to exit.\n",
  };
  for (const char* line : kLines) std::fputs(line, stdout);
}

}  // namespace

void ZSBAdd(int argc, char** argv) {
  // argc counts the program name, so three or four arguments pass this test.
  if (argc != 4 && argc != 5) {
    PrintUsage();
    WaitForKey();
    return;
  }

  std::string bankPath, second, soundName;
  bool compress = false;
  unsigned positional = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // An option may stand anywhere among the arguments. Other text that begins with a dash is
    // skipped as well and does not count as positional.
    if (arg[0] == '-') {
      if (arg[1] == 'c' || arg[1] == 'C') compress = true;
      continue;
    }
    if (positional == 0) bankPath = arg;
    else if (positional == 1) second = arg;
    else if (positional == 2) soundName = arg;
    // Counting goes on past three, so four plain arguments give 4 and are rejected below, as are
    // two plain arguments with -c.
    ++positional;
  }
  if (positional != 3) {
    std::fputs("Invalid arguments.\n", stdout);
    std::fputs("\nPress any key to exit.\n", stdout);
    WaitForKey();
    return;
  }

  std::string failure;
  int32_t blockNumber = 0;
  const Status saved = ParseSoundBlockNumber(second, blockNumber)
                   ? RenameSoundInBankFile(bankPath, blockNumber, soundName, failure, StandardMessages())
                   : AddSoundToBankFile(bankPath, second, soundName, compress, failure, StandardMessages());
  if (!saved) std::fputs(failure.c_str(), stdout);
  std::fflush(stdout);
}
