#pragma once
// A parsed JSON value, as the command bridge receives the page's arguments.
// Objects keep one value per key (the last one given) in the byte order of the keys.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.h"

namespace launcher::json {

class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::map<std::string, Value>;

  Value() = default;  // null
  static Value from_bool(bool b);
  static Value from_u64(std::uint64_t n);
  static Value from_i64(std::int64_t n);  // negative integers
  static Value from_f64(double d);
  static Value from_string(std::string s);
  static Value from_array(Array a);
  static Value from_object(Object o);

  bool is_null() const;
  bool is_bool() const;
  bool is_string() const;
  bool is_array() const;
  bool is_object() const;
  bool is_number() const;

  bool as_bool() const;
  const std::string& as_string() const;
  const Array& as_array() const;
  const Object& as_object() const;
  // Number forms as read: a non-negative integer, a negative integer, or a float.
  bool is_u64() const;
  bool is_i64() const;
  bool is_f64() const;
  std::uint64_t as_u64() const;
  std::int64_t as_i64() const;
  double as_f64() const;

  // Member by exact key, or nullptr (also when this is not an object).
  const Value* find(std::string_view key) const;

  // Compact JSON text (objects in key order).
  std::string to_json() const;

  // "null", "boolean `true`", "integer `5`", "floating point `1.5`",
  // "string \"x\"", "sequence", "map": the description used in error texts.
  std::string describe() const;

 private:
  struct F64 {
    double v;
  };
  struct I64 {
    std::int64_t v;
  };
  std::variant<std::monostate, bool, std::uint64_t, I64, F64, std::string, std::shared_ptr<Array>,
               std::shared_ptr<Object>>
      data_;
};

// Parses one JSON value; errors carry " at line {} column {}".
util::Result<Value> parse_value(std::string_view text);

// Typed reads of a parsed value with the reader's texts, without a position:
// "invalid type: integer `5`, expected a string".
util::Result<std::string> value_as_string(const Value& value);
util::Result<bool> value_as_bool(const Value& value);

}  // namespace launcher::json
