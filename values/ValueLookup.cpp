// Look-ups by name among a group's direct children: exact, case-sensitive,
// first match in children order.
#include "values/Value.h"

const Value* Value::find(const std::string& wanted) const {
  // Children hanging from a value of another kind are not found, whereas child() searches them
  // whatever the kind.
  if (kind != ValueKind::Group) return nullptr;
  for (const std::unique_ptr<Value>& c : children)
    if (c->name == wanted) return c.get();
  return nullptr;
}

Value* Value::find(const std::string& wanted) {
  // Casting const away is sound because this overload runs only on a non-const value.
  return const_cast<Value*>(static_cast<const Value*>(this)->find(wanted));
}

Value& Value::child(const std::string& wanted) {
  for (std::unique_ptr<Value>& c : children)
    if (c->name == wanted) return *c;
  // The new value stays Empty until the caller gives it a kind.
  std::unique_ptr<Value> added(new Value);
  added->name = wanted;
  children.push_back(std::move(added));
  return *children.back();
}

// If several children share the name, only the first is retyped, losing its text and children.
void Value::setInt(const std::string& wanted, int32_t number) { child(wanted).makeInt(number); }

void Value::setFloat(const std::string& wanted, float number) { child(wanted).makeFloat(number); }

bool HasValue(const Value* group, const std::string& name, int32_t kind) {
  if (!group) return false;
  const Value* found = group->find(name);
  // Kind codes start at 257, so 0 is free to mean any kind.
  return found && (kind == 0 || KindCode(found->kind) == kind);
}

bool HasValue(const Value* group, const std::string& name, ValueKind kind) {
  return HasValue(group, name, KindCode(kind));
}

bool HasIntValue(const Value* group, const std::string& name, int32_t number) {
  if (!group) return false;
  const Value* found = group->find(name);
  // The kind is checked first because other kinds share the bytes: Float 1.0 would read as
  // 1065353216.
  return found && found->kind == ValueKind::Int && found->intValue() == number;
}

bool HasBoolValue(const Value* group, const std::string& name, int flag) {
  if (!group) return false;
  const Value* found = group->find(name);
  // Compares the raw byte, so a stored 2 matches neither 0 nor 1, though boolValue() calls it
  // true.
  return found && found->kind == ValueKind::Bool && int(found->boolByte()) == flag;
}
