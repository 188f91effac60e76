// Reading a whole value file: its top-level definitions, in file order.
#include <memory>

#include "values/ValueFile.h"
#include "values/ValueText.h"

bool ReadValueFile(ValueSet& set, std::FILE* stream) {
  set.clear();
  if (!stream) return false;
  for (;;) {
    int c = valuetext::SkipSpace(stream);
    if (c == EOF) return true;
    ungetc(c, stream);
    std::unique_ptr<Value> value(new Value);
    if (!ParseValue(stream, *value, nullptr)) return false;
    set.push_back(std::move(value));
  }
}
