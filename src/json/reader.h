#pragma once
// Streaming JSON reader for typed records. Every failure carries the reader's
// message completed with " at line {} column {}".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::json {

// Thrown by the reader; the public entry points turn it into an error text.
struct ReadFailure {
  std::string message;  // already completed with " at line {} column {}"
};

class Reader {
 public:
  explicit Reader(std::string_view text);

  // Primitives for field readers. Each reads one whole JSON value (leading
  // whitespace skipped) and throws ReadFailure with the exact texts of the
  // record conventions ("invalid type: {}, expected {}" and the syntax errors).
  std::string read_string();                          // expecting "a string"
  bool read_bool();                                   // expecting "a boolean"
  std::uint32_t read_u32();                           // expecting "u32"
  std::uint64_t read_u64();                           // expecting "u64"
  std::optional<std::string> read_optional_string();  // null gives none
  // package_size: a JSON integer or a string of decimal digits.
  std::uint64_t read_string_or_u64();
  // Reads and discards one well-formed value of any depth (no recursion limit).
  void skip_value();

  // Structure, for record, list and map readers.
  char peek_after_whitespace();  // '\0' at the end of the text
  // Reads the next value only to fail on it: "invalid type: <description>, expected <expecting>".
  [[noreturn]] void fail_invalid_type(std::string_view expecting);
  [[noreturn]] void fail(std::string_view reason);  // at the current position
  void enter_nesting();  // "recursion limit exceeded" at the 128th level
  void leave_nesting();

  // Object and array walking (the caller has peeked '{' or '[').
  void begin_object();
  // Next member key, or none after the closing brace. Handles commas, "trailing comma",
  // "expected `,` or `}`", "key must be a string", "expected `:`".
  std::optional<std::string> next_key();
  void begin_array();
  // True when another element follows; false after the closing bracket.
  bool next_element();

  // After the top-level value: only whitespace, else "trailing characters".
  void finish();

  std::size_t position() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool first_in_container_ = false;
};

}  // namespace launcher::json
