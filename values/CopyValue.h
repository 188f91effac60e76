// Copying value trees.
#pragma once
#include <memory>

#include "values/Value.h"

// A deep copy of a value tree (kind, name, payload, children, and the table
// positions last written or read), walked without recursion.
std::unique_ptr<Value> CopyValue(const Value& source);
