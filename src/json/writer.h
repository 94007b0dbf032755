#pragma once
// JSON writer: compact (command results, event payloads) or pretty (files we
// write: two-blank indent, an empty array on its key's line, no final newline).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::json {

class Writer {
 public:
  enum class Style { Compact, Pretty };
  explicit Writer(Style style = Style::Compact);

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& string(std::string_view text);
  Writer& u64(std::uint64_t number);
  Writer& i64(std::int64_t number);
  Writer& boolean(bool value);
  Writer& null();
  // Shortest text that reads back as the same double; a whole value keeps one
  // fractional digit ("50.0"), below 1e-5 or from 1e16 on exponent form ("1e-6");
  // NaN and infinities are written as null.
  Writer& f64(double number);
  // A value that is already JSON text (compact), inserted as it stands.
  Writer& raw(std::string_view json_text);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();
  void open(char bracket);
  void close(char bracket);

  Style style_;
  std::string out_;
  // One entry per open object or array: whether it has no member or element yet.
  std::vector<bool> open_is_empty_;
  bool after_key_ = false;
};

// A JSON string literal: quotation mark and reverse solidus escaped, control
// characters as \b \t \n \f \r or \u00xx, everything else as UTF-8 (a part
// that is not valid UTF-8 as U+FFFD).
std::string quote(std::string_view text);

// The text of a finite double as the writer puts it (and as error texts describe a
// floating point value): the shortest digits that read back as the same double, in
// plain form from 1e-5 up to below 1e16 with at least one fractional digit
// ("50.0", "0.00001", "33.33333333333333"), else in exponent form ("1e-6",
// "1e16", "1.5e300"). NaN gives "NaN" and the infinities "inf" and "-inf".
std::string format_f64(double number);

}  // namespace launcher::json
