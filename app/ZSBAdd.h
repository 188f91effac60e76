// The sound-bank editor's command line.
#pragma once

// Runs the editor on the program's arguments (argv[0] is the program name).
void ZSBAdd(int argc, char** argv);
