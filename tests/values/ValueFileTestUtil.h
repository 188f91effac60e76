// Helpers of the value file tests: streams over texts, and a compact dump of
// value trees for comparing them.
#pragma once
#include <cstdio>
#include <string>

#include "values/Value.h"

namespace valuetest {

// A temporary stdio file holding `text`, positioned at its start.
std::FILE* StreamOf(const std::string& text);

// The whole content of a stream, from its start.
std::string ContentOf(std::FILE* stream);

// Kind, name and payload of a tree, e.g. G(Crate){I(Mass)=5,S(Class)="CInstance"}
std::string Dump(const Value& value);
std::string Dump(const ValueSet& set);

// What WriteValue gives for one value at a depth.
std::string Written(const Value& value, int depth);

}  // namespace valuetest
