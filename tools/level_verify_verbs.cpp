// vmtool level verify ...: no verbs offered yet.
#include "Cli.h"

std::vector<Verb> LevelVerifyVerbs() { return {}; }
