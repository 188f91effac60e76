// Writing values in their text form.
//
// Groups are written with an explicit stack so that very deep trees cannot
// exhaust the call stack.
#include <utility>
#include <vector>

#include "values/ValueFile.h"

namespace {

void Put(std::FILE* stream, const std::string& bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

void Indent(std::FILE* stream, int depth) {
  for (int i = 0; i < depth; ++i) std::fputs("    ", stream);
}

// Everything of a value up to its children (for a group, the opening line).
void WriteHead(const Value& value, std::FILE* stream, int depth) {
  std::fputc('\n', stream);
  Indent(stream, depth);
  switch (value.kind) {
    case ValueKind::Bool:
      std::fputs("bool ", stream);
      Put(stream, value.name);
      std::fputs(value.boolValue() ? " = true" : " = false", stream);
      break;
    case ValueKind::Int:
      std::fputs("int ", stream);
      Put(stream, value.name);
      std::fprintf(stream, " = %d", int(value.intValue()));
      break;
    case ValueKind::Float:
      std::fputs("float ", stream);
      Put(stream, value.name);
      std::fprintf(stream, " = %f", double(value.floatValue()));
      break;
    case ValueKind::String:
      std::fputs("string ", stream);
      Put(stream, value.name);
      std::fputs(" = \"", stream);
      Put(stream, value.text);
      std::fputc('"', stream);
      break;
    case ValueKind::Group:
      std::fputs("group ", stream);
      Put(stream, value.name);
      std::fputs(" = {", stream);
      break;
    default:  // Empty: nothing after the indentation
      break;
  }
}

}  // namespace

void WriteValue(const Value& value, std::FILE* stream, int depth) {
  if (!stream) return;
  WriteHead(value, stream, depth);
  if (value.kind != ValueKind::Group) return;

  // Each open group with the index of its next child to write.
  std::vector<std::pair<const Value*, size_t>> open;
  open.emplace_back(&value, 0);
  while (!open.empty()) {
    std::pair<const Value*, size_t>& top = open.back();
    int level = depth + int(open.size()) - 1;
    if (top.second == top.first->children.size()) {
      std::fputc('\n', stream);
      Indent(stream, level);
      std::fputc('}', stream);
      open.pop_back();
      continue;
    }
    const Value& child = *top.first->children[top.second++];
    WriteHead(child, stream, level + 1);
    if (child.kind == ValueKind::Group) open.emplace_back(&child, 0);
  }
}
