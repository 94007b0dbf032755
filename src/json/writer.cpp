/*
 * Builds JSON text by appending to one string as calls arrive, with commas and indentation decided
 * from a stack of open containers. Each entry of open_is_empty_ records whether its container has
 * content yet, and after_key_ lets the value that follows a key skip separators the key has
 * already written. Callers must pair each begin with an end and put a key before every object
 * member. take then moves the finished text out. quote and format_f64 also stand alone, and the
 * value layer reuses format_f64 in its error descriptions.
 */
#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "util/utf8.h"

namespace launcher::json {

// Reserving 128 bytes up front avoids several early reallocations for small outputs.
Writer::Writer(Style style) : style_(style) { out_.reserve(128); }

void Writer::newline_indent() {
  out_ += '\n';
  // Two spaces per open container: inside two nested containers a line starts with four spaces.
  out_.append(2 * open_is_empty_.size(), ' ');
}

// Separators and indentation before a value (an array element, a member's value
// or the top-level value).
void Writer::before_value() {
  // The key already wrote the comma, newline and colon, so the value right after it adds nothing.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value has no container and so needs no separator.
  if (open_is_empty_.empty()) return;
  // Only elements after the first get a comma.
  if (!open_is_empty_.back()) out_ += ',';
  if (style_ == Style::Pretty) newline_indent();
  open_is_empty_.back() = false;
}

void Writer::open(char bracket) {
  before_value();
  out_ += bracket;
  // A new container starts empty, so its first element gets no comma.
  open_is_empty_.push_back(true);
}

void Writer::close(char bracket) {
  // An empty container closes right after its opening bracket, giving [] or {} even in Pretty
  // style. Otherwise the entry is popped first, so the closing bracket lines up at the parent's
  // indentation.
  const bool empty = open_is_empty_.back();
  open_is_empty_.pop_back();
  if (style_ == Style::Pretty && !empty) newline_indent();
  out_ += bracket;
}

Writer& Writer::begin_object() {
  open('{');
  return *this;
}

Writer& Writer::end_object() {
  close('}');
  return *this;
}

Writer& Writer::begin_array() {
  open('[');
  return *this;
}

Writer& Writer::end_array() {
  close(']');
  return *this;
}

Writer& Writer::key(std::string_view name) {
  // Must be called inside an open object, since it reads the top entry of the stack.
  if (!open_is_empty_.back()) out_ += ',';
  if (style_ == Style::Pretty) newline_indent();
  open_is_empty_.back() = false;
  out_ += quote(name);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  before_value();
  out_ += quote(text);
  return *this;
}

Writer& Writer::u64(std::uint64_t number) {
  before_value();
  out_ += std::to_string(number);
  return *this;
}

Writer& Writer::i64(std::int64_t number) {
  before_value();
  out_ += std::to_string(number);
  return *this;
}

Writer& Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::f64(double number) {
  before_value();
  // JSON has no literal for NaN or infinity, so null is written in their place.
  out_ += std::isfinite(number) ? format_f64(number) : "null";
  return *this;
}

Writer& Writer::raw(std::string_view json_text) {
  // Goes through before_value so that commas and indentation stay right; the inserted text itself
  // is not checked.
  before_value();
  out_ += json_text;
  return *this;
}

std::string quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const char ch = text[i];
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x80) {
      // Text that is not valid UTF-8 would make the whole output unreadable:
      // each invalid part becomes U+FFFD.
      const util::Utf8Step step = util::decode_utf8(text.substr(i));
      if (step.valid) {
        out.append(text.substr(i, step.length));
      } else {
        util::append_utf8(out, 0xFFFD);
      }
      // Advances by the step's length whether the sequence was valid or not.
      i += step.length;
      continue;
    }
    ++i;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string format_f64(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  // Zero is handled before to_chars so that its sign survives: negative zero gives "-0.0".
  if (number == 0) return std::signbit(number) ? "-0.0" : "0.0";

  // The shortest round-trip digits come from to_chars in scientific form:
  // "d.ddde[+-]xx". Split them into the digit string and the decimal exponent.
  char buffer[64];
  // to_chars without a precision writes the shortest digits that read back as the same double.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e_at = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_at);
  // The text after 'e' holds the exponent: for 150, the text "1.5e+02" gives 2.
  const int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());

  std::string out;
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  const int length = static_cast<int>(digits.size());
  // The value is 0.d1d2d3... x 10^point.
  const int point = exponent + 1;

  // Worked example: 150 gives digits "15" (length 2) and point 3, so one zero is added: "150.0".
  if (length <= point && point <= 16) {
    // Whole number below 1e16: digits, zeros, ".0".
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (0 < point && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (-5 < point && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    // Worked example: 1e16 gives point 17 and prints "1e16"; the exponent written, point - 1, is
    // the one from to_chars.
    out += digits.substr(0, 1);
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

}  // namespace launcher::json
