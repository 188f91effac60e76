// vmtool terrain ...: no verbs offered yet.
#include "Cli.h"

std::vector<Verb> TerrainVerbs() { return {}; }
