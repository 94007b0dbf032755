/*
 * Wraps one JSON value in a variant and gives factory functions, type checks, accessors,
 * serialisation and error descriptions over it. Integers are kept in one form per sign:
 * non-negative in u64, negative in I64. Arrays and objects sit behind shared pointers, so copies
 * of a Value share their container. to_json walks the value recursively through a compact Writer.
 * describe feeds invalid_type, which gives value_as_string and value_as_bool their error texts,
 * and parse_value turns a Reader's thrown ReadFailure into an error result.
 */
#include "json/value.h"

#include "json/reader.h"
#include "json/writer.h"
#include "util/text.h"

namespace launcher::json {

Value Value::from_bool(bool b) {
  Value v;
  v.data_ = b;
  return v;
}

Value Value::from_u64(std::uint64_t n) {
  Value v;
  v.data_ = n;
  return v;
}

Value Value::from_i64(std::int64_t n) {
  // Non-negative input goes to the u64 form, so from_i64(5) and from_u64(5) hold the same
  // alternative and is_i64 is true only for negative numbers.
  if (n >= 0) return from_u64(static_cast<std::uint64_t>(n));
  Value v;
  v.data_ = I64{n};
  return v;
}

Value Value::from_f64(double d) {
  Value v;
  v.data_ = F64{d};
  return v;
}

Value Value::from_string(std::string s) {
  Value v;
  v.data_ = std::move(s);
  return v;
}

Value Value::from_array(Array a) {
  Value v;
  // Copying the resulting Value copies only the shared_ptr, so both copies see the same elements.
  v.data_ = std::make_shared<Array>(std::move(a));
  return v;
}

Value Value::from_object(Object o) {
  Value v;
  v.data_ = std::make_shared<Object>(std::move(o));
  return v;
}

bool Value::is_null() const { return std::holds_alternative<std::monostate>(data_); }
bool Value::is_bool() const { return std::holds_alternative<bool>(data_); }
bool Value::is_string() const { return std::holds_alternative<std::string>(data_); }
bool Value::is_array() const { return std::holds_alternative<std::shared_ptr<Array>>(data_); }
bool Value::is_object() const { return std::holds_alternative<std::shared_ptr<Object>>(data_); }
bool Value::is_number() const { return is_u64() || is_i64() || is_f64(); }
bool Value::is_u64() const { return std::holds_alternative<std::uint64_t>(data_); }
bool Value::is_i64() const { return std::holds_alternative<I64>(data_); }
bool Value::is_f64() const { return std::holds_alternative<F64>(data_); }

// std::get throws std::bad_variant_access when another alternative is held, so each as_ accessor
// needs its matching is_ check first.
bool Value::as_bool() const { return std::get<bool>(data_); }
const std::string& Value::as_string() const { return std::get<std::string>(data_); }
const Value::Array& Value::as_array() const { return *std::get<std::shared_ptr<Array>>(data_); }
const Value::Object& Value::as_object() const { return *std::get<std::shared_ptr<Object>>(data_); }
std::uint64_t Value::as_u64() const { return std::get<std::uint64_t>(data_); }
std::int64_t Value::as_i64() const { return std::get<I64>(data_).v; }
double Value::as_f64() const { return std::get<F64>(data_).v; }

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& members = as_object();
  // Object's std::map uses std::less<std::string>, which has no heterogeneous lookup, so the key
  // view must become a std::string to search.
  const auto it = members.find(std::string(key));
  return it == members.end() ? nullptr : &it->second;
}

namespace {

// Recursion depth follows the nesting depth of the value; the final else covers objects, the one
// alternative left after the seven checks.
void write_value(Writer& writer, const Value& value) {
  if (value.is_null()) {
    writer.null();
  } else if (value.is_bool()) {
    writer.boolean(value.as_bool());
  } else if (value.is_u64()) {
    writer.u64(value.as_u64());
  } else if (value.is_i64()) {
    writer.i64(value.as_i64());
  } else if (value.is_f64()) {
    writer.f64(value.as_f64());
  } else if (value.is_string()) {
    writer.string(value.as_string());
  } else if (value.is_array()) {
    writer.begin_array();
    for (const Value& item : value.as_array()) write_value(writer, item);
    writer.end_array();
  } else {
    writer.begin_object();
    for (const auto& [key, member] : value.as_object()) {
      writer.key(key);
      write_value(writer, member);
    }
    writer.end_object();
  }
}

}  // namespace

// A default Writer is compact, so the text has no spaces or line breaks, and members come out in
// the map's key order.
std::string Value::to_json() const {
  Writer writer;
  write_value(writer, *this);
  return writer.take();
}

std::string Value::describe() const {
  if (is_null()) return "null";
  if (is_bool()) return as_bool() ? "boolean `true`" : "boolean `false`";
  if (is_u64()) return "integer `" + std::to_string(as_u64()) + "`";
  if (is_i64()) return "integer `" + std::to_string(as_i64()) + "`";
  // This uses the writer's formatter, so 50.0 is described as `50.0`; NaN and the infinities get
  // text here although the writer writes them as null.
  if (is_f64()) return "floating point `" + format_f64(as_f64()) + "`";
  if (is_string()) return "string " + util::debug_quote(as_string());
  if (is_array()) return "sequence";
  return "map";
}

util::Result<Value> parse_value(std::string_view text) {
  Reader reader(text);
  try {
    // A value is returned only when finish also returns without throwing after read_value.
    Value value = reader.read_value();
    reader.finish();
    return value;
  } catch (const ReadFailure& failure) {
    // Only ReadFailure is turned into an error result; any other exception passes to the caller.
    return util::fail(failure.message);
  }
}

namespace {

util::Error invalid_type(const Value& value, std::string_view expecting) {
  // For example, value_as_bool on from_f64(1.5) yields "invalid type: floating point `1.5`,
  // expected a boolean".
  return util::fail("invalid type: " + value.describe() + ", expected " + std::string(expecting));
}

}  // namespace

util::Result<std::string> value_as_string(const Value& value) {
  // Returns a copy of the held string; the Value keeps its own.
  if (value.is_string()) return value.as_string();
  return invalid_type(value, "a string");
}

util::Result<bool> value_as_bool(const Value& value) {
  if (value.is_bool()) return value.as_bool();
  return invalid_type(value, "a boolean");
}

}  // namespace launcher::json
