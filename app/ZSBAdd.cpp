#include "app/ZSBAdd.h"

void ZSBAdd(int argc, char** argv) {}
