// vmtool scene ...: no verbs offered yet.
#include "Cli.h"

std::vector<Verb> SceneVerbs() { return {}; }
