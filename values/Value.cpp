/*
 * Keeps a value's kind and payload in step and takes value trees apart without recursion. The make
 * functions drop what the new kind does not use, then store numbers as four little-endian bytes
 * that the accessors read back without checking the kind. Children are owned by their parent, so
 * clearing them destroys whole subtrees through the destructor.
 */
#include "values/Value.h"

#include <cstring>
#include <utility>

#include "core/ByteCursor.h"
#include "core/Endian.h"

Value::~Value() {
  if (children.empty()) return;
  // Take the whole tree apart level by level so that destroying a deeply
  // nested tree never recurses: every value reaching the end of this
  // destructor through `all` has no children left.
  std::vector<std::unique_ptr<Value>> all = std::move(children);
  children.clear();
  // Indexed because push_back may reallocate `all`; `below` stays valid, as it lies in the value
  // and not in the vector.
  for (size_t i = 0; i < all.size(); ++i) {
    std::vector<std::unique_ptr<Value>>& below = all[i]->children;
    for (std::unique_ptr<Value>& c : below) all.push_back(std::move(c));
    below.clear();
  }
}

int32_t Value::intValue() const {
  int32_t v = 0;
  ByteCursor(scalar, sizeof scalar).i32(v);
  return v;
}
float Value::floatValue() const {
  float v = 0.0f;
  ByteCursor(scalar, sizeof scalar).f32(v);
  return v;
}
uint32_t Value::scalarBits() const {
  uint32_t v = 0;
  ByteCursor(scalar, sizeof scalar).u32(v);
  return v;
}
void Value::setScalarBits(uint32_t bits) { StoreU32(scalar, bits); }

namespace {
void DropPayload(Value& v) {
  v.text.clear();
  v.children.clear();
}
}  // namespace

void Value::makeBool(bool flag) {
  DropPayload(*this);
  kind = ValueKind::Bool;
  // Clears all four bytes first, so scalarBits() gives exactly 0 or 1.
  StoreU32(scalar, 0);
  scalar[0] = flag ? 1 : 0;
}

void Value::makeInt(int32_t number) {
  DropPayload(*this);
  kind = ValueKind::Int;
  StoreU32(scalar, uint32_t(number));
}

void Value::makeFloat(float number) {
  DropPayload(*this);
  kind = ValueKind::Float;
  StoreU32(scalar, FloatBits(number));
}

// Taking the text by value lets a caller pass a string held by this value or by a child about to
// be destroyed.
void Value::makeString(std::string newText) {
  children.clear();
  kind = ValueKind::String;
  text = std::move(newText);
}

// Children are kept, so calling this on a Group loses no members.
void Value::makeGroup() {
  text.clear();
  kind = ValueKind::Group;
}

void Value::makeEmpty() {
  DropPayload(*this);
  kind = ValueKind::Empty;
}

Value& Value::append(std::unique_ptr<Value> value) {
  children.push_back(std::move(value));
  return *children.back();
}
