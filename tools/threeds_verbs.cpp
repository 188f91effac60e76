// vmtool 3ds ...: no verbs offered yet.
#include "Cli.h"

std::vector<Verb> ThreeDsVerbs() { return {}; }
