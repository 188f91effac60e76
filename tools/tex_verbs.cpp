// vmtool tex ...: no verbs offered yet.
#include "Cli.h"

std::vector<Verb> TexVerbs() { return {}; }
