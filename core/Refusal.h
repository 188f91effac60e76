// How a refused file's reason reaches the user.
//
// The library's operations report failure by their result (a boolean, an empty
// result), as the file formats' callers expect. When an operation refuses a file
// it also records why, once, here: "<file>: <problem>". Front ends that talk to a
// user (vmtool, ZSBAdd) show LastRefusal() when an operation fails.
// One process-wide slot: the program is single-threaded.
#pragma once
#include <string>

// Records "<file>: <problem>" (or just the problem when file is empty) and
// returns false, so a reader can write `return Refuse(path, "...");`.
bool Refuse(const std::string& file, const std::string& problem);

// The reason recorded by the last refusal, or "" when none since ClearRefusal().
const std::string& LastRefusal();

void ClearRefusal();
