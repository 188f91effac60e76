// vmtool sound ...: no verbs offered yet.
#include "Cli.h"

std::vector<Verb> SoundVerbs() { return {}; }
