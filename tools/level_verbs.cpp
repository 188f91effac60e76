// vmtool level ...: no verbs offered yet.
#include "Cli.h"

std::vector<Verb> LevelVerbs() { return {}; }
