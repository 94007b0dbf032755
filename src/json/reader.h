#pragma once
// Streaming JSON reader for typed records. Every failure carries the reader's
// message completed with " at line {} column {}".
//
// The texts and the place where each failure is reported follow one fixed
// convention: a failure found at a byte that was only looked at ("peeked")
// reports the column just after that byte; a failure found once a value or a
// character was taken reports the column where reading stopped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace launcher::json {

// Thrown by the reader; the public entry points turn it into an error text.
struct ReadFailure {
  std::string message;  // already completed with " at line {} column {}"
};

// Thrown by a field reader that has read its value completely but cannot accept
// it (a package size that is not a number, a missing or repeated field). It has
// no position yet: the enclosing record, list or map finishes its own closing
// bracket the way it would have without the failure, and reports the failure
// where reading then stands.
struct FieldFailure {
  std::string reason;
};

class Reader {
 public:
  // Text: a document; failures carry their position.
  // ParsedValue: the compact text of an already parsed Value (see
  // record_from_value): failures carry no position, there is no nesting limit,
  // and an array form longer than its record fails with
  // "invalid length {}, expected fewer elements in array".
  enum class Origin { Text, ParsedValue };

  explicit Reader(std::string_view text, Origin origin = Origin::Text);

  // Primitives for field readers. Each reads one whole JSON value (leading
  // whitespace skipped) and throws ReadFailure with the exact texts of the
  // record conventions ("invalid type: {}, expected {}" and the syntax errors).
  std::string read_string();                          // expecting "a string"
  bool read_bool();                                   // expecting "a boolean"
  std::uint32_t read_u32();                           // expecting "u32"
  std::uint64_t read_u64();                           // expecting "u64"
  std::optional<std::string> read_optional_string();  // null gives none
  // Reads and discards one well-formed value of any depth (no recursion limit).
  void skip_value();
  // Reads one whole value of any kind (nesting limited like records).
  Value read_value();

  // Structure, for record, list and map readers.
  char peek_after_whitespace();  // '\0' at the end of the text
  // Like peek_after_whitespace, but the end of the text fails with
  // "EOF while parsing a value": the start of a value that must be there.
  char peek_value_start();
  // Reads the next value only to fail on it: "invalid type: <description>, expected <expecting>".
  [[noreturn]] void fail_invalid_type(std::string_view expecting);
  [[noreturn]] void fail(std::string_view reason);  // at the current position
  void enter_nesting();                             // "recursion limit exceeded" at the 128th level
  void leave_nesting();

  // Object walking (the caller has peeked '{'). begin_object enters one level
  // of nesting; end_object consumes the closing brace and leaves it.
  void begin_object();
  // Next member key with its colon, or none when the closing brace is next.
  // Handles commas, "trailing comma", "expected `,` or `}`", "key must be a
  // string", "expected `:`".
  std::optional<std::string> next_key();
  // The same without the colon: record readers check for a repeated field
  // before they read on.
  std::optional<std::string> next_key_before_colon();
  void expect_colon();
  void end_object();

  // Array walking (the caller has peeked '['). True when another element
  // follows (its comma consumed); false when the closing bracket is next.
  void begin_array();
  bool next_element();
  // Consumes the closing bracket; anything else after the last wanted element
  // fails with "trailing comma" or "trailing characters".
  void end_array();

  // After a FieldFailure inside an object or array: move over what the
  // closing step would have consumed (its failures are ignored), so that the
  // failure is reported where reading then stands.
  void end_object_after_failure();
  void end_array_after_failure();

  // After the top-level value: only whitespace, else "trailing characters".
  void finish();

  std::size_t position() const { return pos_; }
  bool from_parsed_value() const { return origin_ == Origin::ParsedValue; }

 private:
  int peek() const;  // -1 at the end
  int peek_or_null() const;
  void eat() { ++pos_; }
  int next_char();  // -1 at the end
  int parse_whitespace();

  std::string located(std::string_view reason, std::size_t index) const;
  [[noreturn]] void error(std::string_view reason) const;       // where reading stopped
  [[noreturn]] void peek_error(std::string_view reason) const;  // just after the peeked byte

  // Moves to the next key or element of the open container: over its comma, or
  // none before the first. None when the closing bracket is next; else the byte
  // that starts it, peeked (a closing bracket there follows a trailing comma).
  std::optional<int> to_next_in_container(int close, const char* expected_comma, const char* end_of_text);
  void parse_ident(std::string_view rest);
  std::uint64_t read_unsigned(std::uint64_t max, std::string_view expecting);
  Value parse_number(bool positive);
  Value parse_integer(bool positive);
  Value parse_after_significand(bool positive, std::uint64_t significand);
  double parse_long_integer(bool positive, std::uint64_t significand);
  double parse_decimal(bool positive, std::uint64_t significand, std::int32_t exponent_before_point);
  double parse_decimal_overflow(bool positive, std::uint64_t significand, std::int32_t exponent);
  double parse_exponent(bool positive, std::uint64_t significand, std::int32_t starting_exponent);
  double parse_exponent_overflow(bool positive, bool zero_significand, bool positive_exponent);
  double f64_from_parts(bool positive, std::uint64_t significand, std::int32_t exponent);
  // One number grammar serves values that are kept and values that are skipped
  // (skip_number). A skipped number is checked for its grammar only: it never
  // fails as out of range, and the end of the text inside it reads "invalid
  // number" where a kept one reads "EOF while parsing a value".
  enum class NumberPass { Keep, GrammarOnly };
  void skip_number(bool positive);
  const char* end_inside_number() const;

  // A string after its opening quotation mark. Kept (out given): its text is
  // decoded and must be valid UTF-8 with paired surrogates. Skipped (out null):
  // only its grammar is checked, as for any skipped value.
  std::string parse_string_body();
  void scan_string_body(std::string* out);
  void scan_escape(std::string* out);  // after the backslash
  void parse_unicode_escape(std::string& out);
  std::uint16_t decode_hex_escape();

  std::string_view text_;
  Origin origin_;
  std::size_t pos_ = 0;
  int remaining_depth_ = 128;
  NumberPass number_pass_ = NumberPass::Keep;
  // One entry per open object or array: true until its first element or key.
  std::vector<bool> first_in_container_;
};

}  // namespace launcher::json
