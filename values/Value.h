// The typed, named properties of level objects.
//
// A mesh carries one value group: a Value of kind Group whose children are the
// mesh's properties ("Class", "Height", "Diffuse", ...), possibly nested.
// Names are byte strings compared exactly and case-sensitively; names inside
// one group need not be unique and every lookup returns the first match in
// `children` order.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The kind codes are stored as they are (the value table keeps their low 16
// bits), so they start at 257.
enum class ValueKind : int32_t {
  Bool = 257,    // scalar, first byte: 0 false, 1 true
  Empty = 258,   // carries nothing; no text form
  Int = 259,     // scalar as a signed 32-bit integer
  Float = 260,   // scalar as a 32-bit IEEE float
  String = 261,  // text
  Group = 262,   // children
};

// The numeric code of a kind (257..262).
inline int32_t KindCode(ValueKind kind) { return static_cast<int32_t>(kind); }

struct Value {
  ValueKind kind = ValueKind::Empty;  // set by the creator before anything reads it
  std::string name;                   // no zero byte inside
  std::string text;                   // payload of a String
  uint8_t scalar[4] = {0, 0, 0, 0};   // payload of Bool (first byte), Int, Float; little-endian
  std::vector<std::unique_ptr<Value>> children;  // members of a Group, in order
  int32_t tableIndex = -1;   // record index in the last value table written or read; -1 none
  int32_t nameOrdinal = -1;  // same-name values counted before this one when last written; -1 none

  Value() = default;
  Value(ValueKind k, std::string n) : kind(k), name(std::move(n)) {}
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  Value(Value&&) = default;
  Value& operator=(Value&&) = default;
  // Destroys the whole tree below, however deep, without deep recursion.
  ~Value();

  // The first direct child named `name`; nullptr when there is none or this
  // value is not a Group. Children's children are not searched.
  Value* find(const std::string& name);
  const Value* find(const std::string& name) const;

  // The first direct child named `name`; when there is none, a new value of
  // that name (kind still to be set by the caller) appended at the end.
  Value& child(const std::string& name);

  // child(name) becomes an Int / Float holding `number`; an existing child is
  // retyped in place (keeping its position), a new one is appended.
  void setInt(const std::string& name, int32_t number);
  void setFloat(const std::string& name, float number);

  // Scalar payload, read as each kind holds it.
  [[nodiscard]] bool boolValue() const { return scalar[0] != 0; }
  uint8_t boolByte() const { return scalar[0]; }
  int32_t intValue() const;
  float floatValue() const;
  uint32_t scalarBits() const;

  // Turn this value into the given kind with its payload (text and children of
  // other kinds are dropped so that only the kind's own payload remains).
  void makeBool(bool flag);
  void makeInt(int32_t number);
  void makeFloat(float number);
  void makeString(std::string newText);
  void makeGroup();
  void makeEmpty();
  // Sets the 4 scalar bytes from a 32-bit word (little-endian), kind unchanged.
  void setScalarBits(uint32_t bits);

  // Appends an owned child and returns it.
  Value& append(std::unique_ptr<Value> value);
};

// False when the group is absent; otherwise true when group->find(name) finds
// a value and either kind is 0 (any kind) or the found value's kind equals it.
[[nodiscard]] bool HasValue(const Value* group, const std::string& name, int32_t kind = 0);
[[nodiscard]] bool HasValue(const Value* group, const std::string& name, ValueKind kind);
// False when the group is absent; otherwise true exactly when the first child
// named `name` is an Int holding `number`.
[[nodiscard]] bool HasIntValue(const Value* group, const std::string& name, int32_t number);
// False when the group is absent; otherwise true exactly when the first child
// named `name` is a Bool whose byte equals `flag` (0 or 1).
[[nodiscard]] bool HasBoolValue(const Value* group, const std::string& name, int flag);

// The top-level values of one value file, in file order. The reader of the set
// takes each value over (into a ValueIndex, a mesh, or destruction).
using ValueSet = std::vector<std::unique_ptr<Value>>;

// Top-level values by name, unique keys, ordered by byte-wise comparison of
// unsigned bytes (a prefix first); equality is exact and case-sensitive.
// Its user takes over (or lets go of) the values still in it.
using ValueIndex = std::map<std::string, std::unique_ptr<Value>>;
