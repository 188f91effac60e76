// vmtool bank ...: no verbs offered yet.
#include "Cli.h"

std::vector<Verb> BankVerbs() { return {}; }
