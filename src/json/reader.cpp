/*
 * Parses JSON by hand for field readers that pull one value at a time. A record reader calls
 * begin_object, next_key and end_object around read_string, read_u32 and similar calls; read_value
 * or skip_value handle what a field does not map. Every failure throws ReadFailure, whose text
 * gets a line and column unless the text came from the program's own writer (Origin::ParsedValue).
 * That origin also turns off the depth limit. first_in_container_ keeps one flag per open
 * container, so that a comma is demanded between members and refused before the first one. Numbers
 * are built as a u64 significand and a decimal exponent, and turned into a double only at the end.
 */
#include "json/reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "json/reader_texts.h"
#include "util/text.h"
#include "util/utf8.h"

namespace launcher::json {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// True when a * 10 + b would exceed max.
template <class U>
bool overflows(U a, U b, U max) {
  // For u64, max/10 is 1844674407370955161 and max%10 is 5. So a = max/10 overflows only when b is
  // above 5, and any larger a always overflows.
  return a >= max / 10 && (a > max / 10 || b > max % 10);
}

// 1e0 ... 1e308, each the double nearest to its power of ten.
const std::array<double, 309>& powers_of_ten() {
  // Built once, by strtod on "1e0" through "1e308", so each entry is correctly rounded. 1e308 is
  // the largest power of ten a double holds.
  static const std::array<double, 309> table = [] {
    std::array<double, 309> t{};
    for (int i = 0; i < 309; ++i)
      t[static_cast<std::size_t>(i)] = std::strtod(("1e" + std::to_string(i)).c_str(), nullptr);
    return t;
  }();
  return table;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character that a one-letter escape (after the backslash) stands for; 0
// for a letter that is no escape.
char simple_escape(int letter) {
  switch (letter) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

// Bytes below 0x20 are refused inside strings. Bytes at or above 0x80 pass here and are checked as
// UTF-8 once the string ends.
bool needs_attention_in_string(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

std::int32_t saturate_i32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

Reader::Reader(std::string_view text, Origin origin) : text_(text), origin_(origin) {}

// ---- bytes and positions ----

int Reader::peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }

// Gives 0 at the end of the text, so digit and letter tests fail without a separate end check.
int Reader::peek_or_null() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : 0; }

int Reader::next_char() {
  if (pos_ >= text_.size()) return -1;
  return static_cast<unsigned char>(text_[pos_++]);
}

int Reader::parse_whitespace() {
  for (;;) {
    const int c = peek();
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      eat();
    } else {
      return c;
    }
  }
}

std::string Reader::located(std::string_view reason, std::size_t index) const {
  if (origin_ == Origin::ParsedValue) return std::string(reason);
  const std::string_view before = text_.substr(0, index);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  // The column is the index minus the start of its line. Since peek_error passes the position
  // after the offending byte, a bad first byte of a line reports column 1.
  const auto line = 1 + std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
  return std::string(reason) + " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
}

void Reader::error(std::string_view reason) const { throw ReadFailure{located(reason, pos_)}; }

// error reports at the current position, after bytes already taken. peek_error reports one past
// it, naming the byte not yet taken, and never beyond the end of the text.
void Reader::peek_error(std::string_view reason) const {
  throw ReadFailure{located(reason, std::min(text_.size(), pos_ + 1))};
}

void Reader::fail(std::string_view reason) { error(reason); }

char Reader::peek_after_whitespace() {
  const int c = parse_whitespace();
  return c < 0 ? '\0' : static_cast<char>(c);
}

char Reader::peek_value_start() {
  const int c = parse_whitespace();
  if (c < 0) peek_error(texts::kEofValue);
  return static_cast<char>(c);
}

void Reader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    const int c = next_char();
    if (c < 0) error(texts::kEofValue);
    if (c != static_cast<unsigned char>(expected)) error(texts::kExpectedIdent);
  }
}

void Reader::enter_nesting() {
  if (origin_ == Origin::ParsedValue) return;
  // The budget is decremented before the check, so the error fires on entering the container that
  // brings it to zero. leave_nesting gives the level back.
  if (--remaining_depth_ == 0) peek_error(texts::kRecursionLimit);
}

void Reader::leave_nesting() {
  if (origin_ == Origin::ParsedValue) return;
  ++remaining_depth_;
}

// ---- numbers ----

// After an optional minus sign that the caller has taken.
Value Reader::parse_number(bool positive) {
  // The minus sign was already eaten, so the start steps back one byte to include it. For
  // own-writer text, the whole span is then re-read by strtod in place of the value from
  // f64_from_parts.
  const std::size_t start = pos_ - (positive ? 0 : 1);
  Value number = parse_integer(positive);
  if (number.is_f64() && origin_ == Origin::ParsedValue) {
    // The text came from our own writer, which gives the shortest digits that
    // read back exactly; read them back exactly.
    const std::string digits(text_.substr(start, pos_ - start));
    return Value::from_f64(std::strtod(digits.c_str(), nullptr));
  }
  return number;
}

const char* Reader::end_inside_number() const {
  // While skipping, text that ends inside a number is reported as an invalid number, not as the
  // end of a value.
  return number_pass_ == NumberPass::Keep ? texts::kEofValue : texts::kInvalidNumber;
}

void Reader::skip_number(bool positive) {
  // GrammarOnly makes f64_from_parts return 0 and drops the range error on huge exponents, so a
  // skipped number is checked only for its form. The catch restores Keep before the failure is
  // rethrown.
  number_pass_ = NumberPass::GrammarOnly;
  try {
    parse_integer(positive);
  } catch (...) {
    number_pass_ = NumberPass::Keep;
    throw;
  }
  number_pass_ = NumberPass::Keep;
}

Value Reader::parse_integer(bool positive) {
  const int first = next_char();
  if (first < 0) error(end_inside_number());
  if (first == '0') {
    // A leading zero may not be followed by a digit: "01" fails, while "0.5" and "0e1" go on.
    if (is_digit(peek_or_null())) peek_error(texts::kInvalidNumber);
    return parse_after_significand(positive, 0);
  }
  if (first < '1' || first > '9') error(texts::kInvalidNumber);

  auto significand = static_cast<std::uint64_t>(first - '0');
  for (;;) {
    const int c = peek_or_null();
    if (!is_digit(c)) return parse_after_significand(positive, significand);
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Too large for u64: the number continues as a float.
    if (overflows<std::uint64_t>(significand, digit, std::numeric_limits<std::uint64_t>::max())) {
      return Value::from_f64(parse_long_integer(positive, significand));
    }
    eat();
    significand = significand * 10 + digit;
  }
}

Value Reader::parse_after_significand(bool positive, std::uint64_t significand) {
  const int c = peek_or_null();
  if (c == '.') return Value::from_f64(parse_decimal(positive, significand, 0));
  if (c == 'e' || c == 'E') return Value::from_f64(parse_exponent(positive, significand, 0));
  if (positive) return Value::from_u64(significand);
  // A negative integer; "-0" and values below the i64 range become floats.
  const auto negated = static_cast<std::int64_t>(std::uint64_t{0} - significand);
  if (negated >= 0) return Value::from_f64(-static_cast<double>(significand));
  return Value::from_i64(negated);
}

double Reader::parse_long_integer(bool positive, std::uint64_t significand) {
  std::int64_t exponent = 0;
  for (;;) {
    const int c = peek_or_null();
    if (is_digit(c)) {
      eat();
      // Each digit after the overflow adds one to the exponent instead of extending the
      // significand: 184467440737095516150 is read as 18446744073709551615 x 10^1.
      ++exponent;
    } else if (c == '.') {
      return parse_decimal(positive, significand, saturate_i32(exponent));
    } else if (c == 'e' || c == 'E') {
      return parse_exponent(positive, significand, saturate_i32(exponent));
    } else {
      return f64_from_parts(positive, significand, saturate_i32(exponent));
    }
  }
}

double Reader::parse_decimal(bool positive, std::uint64_t significand, std::int32_t exponent_before_point) {
  eat();  // '.'
  std::int64_t exponent_after_point = 0;
  for (int c = peek_or_null(); is_digit(c); c = peek_or_null()) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (overflows<std::uint64_t>(significand, digit, std::numeric_limits<std::uint64_t>::max())) {
      // Digits after the point that no longer fit are dropped along with their exponent steps, so
      // only the first 19 or 20 significant digits count.
      return parse_decimal_overflow(positive, significand, saturate_i32(exponent_before_point + exponent_after_point));
    }
    eat();
    significand = significand * 10 + digit;
    --exponent_after_point;
  }
  // No digit followed the point, as in "1." or "1.e5". The error is an invalid number if text goes
  // on, otherwise the end-of-text error for this pass.
  if (exponent_after_point == 0) {
    if (peek() >= 0) peek_error(texts::kInvalidNumber);
    peek_error(end_inside_number());
  }
  const std::int32_t exponent = saturate_i32(exponent_before_point + exponent_after_point);
  const int c = peek_or_null();
  if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent);
  return f64_from_parts(positive, significand, exponent);
}

double Reader::parse_decimal_overflow(bool positive, std::uint64_t significand, std::int32_t exponent) {
  // Further digits cannot change the significand any more: they are dropped.
  while (is_digit(peek_or_null())) eat();
  const int c = peek_or_null();
  if (c == 'e' || c == 'E') return parse_exponent(positive, significand, exponent);
  return f64_from_parts(positive, significand, exponent);
}

double Reader::parse_exponent(bool positive, std::uint64_t significand, std::int32_t starting_exponent) {
  eat();  // 'e' or 'E'
  bool positive_exponent = true;
  if (peek_or_null() == '+') {
    eat();
  } else if (peek_or_null() == '-') {
    eat();
    positive_exponent = false;
  }
  const int first = next_char();
  if (first < 0) error(end_inside_number());
  if (!is_digit(first)) error(texts::kInvalidNumber);

  std::int32_t exponent = first - '0';
  for (int c = peek_or_null(); is_digit(c); c = peek_or_null()) {
    eat();
    const std::int32_t digit = c - '0';
    if (overflows<std::int32_t>(exponent, digit, std::numeric_limits<std::int32_t>::max())) {
      // An exponent beyond the i32 range ends the number. A zero significand or a negative
      // exponent gives zero; a positive one is out of range.
      return parse_exponent_overflow(positive, significand == 0, positive_exponent);
    }
    exponent = exponent * 10 + digit;
  }
  const std::int64_t final_exponent =
      positive_exponent ? std::int64_t{starting_exponent} + exponent : std::int64_t{starting_exponent} - exponent;
  return f64_from_parts(positive, significand, saturate_i32(final_exponent));
}

double Reader::parse_exponent_overflow(bool positive, bool zero_significand, bool positive_exponent) {
  // Only a kept, nonzero number with a huge positive exponent is an error. A huge negative
  // exponent rounds to zero, keeping the sign as -0.0.
  if (number_pass_ == NumberPass::Keep && !zero_significand && positive_exponent) error(texts::kNumberOutOfRange);
  while (is_digit(peek_or_null())) eat();
  return positive ? 0.0 : -0.0;
}

// significand x 10^exponent by plain multiplication or division with the
// nearest double of the power of ten.
double Reader::f64_from_parts(bool positive, std::uint64_t significand, std::int32_t exponent) {
  if (number_pass_ == NumberPass::GrammarOnly) return 0.0;
  const auto& pow10 = powers_of_ten();
  auto f = static_cast<double>(significand);
  for (;;) {
    const std::int64_t magnitude = exponent < 0 ? -std::int64_t{exponent} : std::int64_t{exponent};
    // Within the table, one step is enough. For 1e-400 the loop first divides by 1e308 and adds
    // 308, which leaves 1e-92 for the table.
    if (magnitude < static_cast<std::int64_t>(pow10.size())) {
      const double pow = pow10[static_cast<std::size_t>(magnitude)];
      if (exponent >= 0) {
        f *= pow;
        if (std::isinf(f)) error(texts::kNumberOutOfRange);
      } else {
        f /= pow;
      }
      break;
    }
    // A zero significand stays zero at any exponent, and repeated division may reach zero early;
    // both cases stop here.
    if (f == 0.0) break;
    // A positive exponent past 308 with a nonzero significand always exceeds the largest double.
    if (exponent >= 0) error(texts::kNumberOutOfRange);
    f /= 1e308;
    exponent += 308;
  }
  return positive ? f : -f;
}

// ---- strings ----

std::string Reader::parse_string_body() {
  std::string out;
  scan_string_body(&out);
  return out;
}

void Reader::scan_string_body(std::string* out) {
  std::size_t start = pos_;
  for (;;) {
    while (pos_ < text_.size() && !needs_attention_in_string(text_[pos_])) ++pos_;
    if (pos_ == text_.size()) error(texts::kEofString);
    const char c = text_[pos_];
    if (out != nullptr) out->append(text_.substr(start, pos_ - start));
    if (c == '"') {
      ++pos_;
      // The raw bytes are checked as UTF-8 once the whole string is in hand. A skipped string is
      // never checked.
      if (out != nullptr && !util::is_valid_utf8(*out)) error(texts::kInvalidCodePoint);
      return;
    }
    if (c != '\\') {
      // Position rule: a kept string reports a control character after it, a
      // skipped one at it.
      if (out != nullptr) ++pos_;
      error(texts::kControlCharacter);
    }
    ++pos_;
    scan_escape(out);
    start = pos_;
  }
}

void Reader::scan_escape(std::string* out) {
  const int c = next_char();
  if (c == -1) error(texts::kEofString);
  if (c == 'u') {
    if (out != nullptr) {
      parse_unicode_escape(*out);
    } else {
      decode_hex_escape();
    }
    return;
  }
  const char stands_for = simple_escape(c);
  if (stands_for == 0) error(texts::kInvalidEscape);
  if (out != nullptr) *out += stands_for;
}

void Reader::parse_unicode_escape(std::string& out) {
  const std::uint16_t first = decode_hex_escape();
  // A trailing surrogate cannot start a pair. Anything outside D800 to DBFF is a whole code point
  // on its own.
  if (first >= 0xDC00 && first <= 0xDFFF) error(texts::kLoneSurrogate);
  if (first < 0xD800 || first > 0xDBFF) {
    util::append_utf8(out, first);
    return;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  for (const char expected : {'\\', 'u'}) {
    const int c = peek();
    if (c < 0) error(texts::kEofString);
    eat();
    if (c != expected) error(texts::kUnexpectedEndOfHexEscape);
  }
  const std::uint16_t second = decode_hex_escape();
  if (second < 0xDC00 || second > 0xDFFF) error(texts::kLoneSurrogate);
  util::append_utf8(out, ((static_cast<char32_t>(first - 0xD800) << 10) | (second - 0xDC00)) + 0x10000);
}

std::uint16_t Reader::decode_hex_escape() {
  // With fewer than four bytes left, the position moves to the end so the failure is reported
  // there.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    error(texts::kEofString);
  }
  int value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(text_[pos_ + static_cast<std::size_t>(i)]);
    valid = valid && digit >= 0;
    // All four digits are consumed before a bad one is reported, so the error position lies after
    // the escape.
    value = value * 16 + std::max(digit, 0);
  }
  pos_ += 4;
  if (!valid) error(texts::kInvalidEscape);
  return static_cast<std::uint16_t>(value);
}

// ---- values for field readers ----

std::string Reader::read_string() {
  const char c = peek_value_start();
  if (c != '"') fail_invalid_type("a string");
  eat();
  return parse_string_body();
}

bool Reader::read_bool() {
  const char c = peek_value_start();
  if (c == 't') {
    eat();
    parse_ident("rue");
    return true;
  }
  if (c == 'f') {
    eat();
    parse_ident("alse");
    return false;
  }
  fail_invalid_type("a boolean");
}

// An unsigned integer no larger than max: a number with a fraction or an
// exponent fails as a wrong type, one out of range as a wrong value.
std::uint64_t Reader::read_unsigned(std::uint64_t max, std::string_view expecting) {
  const char c = peek_value_start();
  // A minus sign is accepted and parsed, so a negative value fails naming the number instead of as
  // a wrong type.
  if (c != '-' && !is_digit(c)) fail_invalid_type(expecting);
  if (c == '-') eat();
  const Value number = parse_number(c != '-');
  if (number.is_u64() && number.as_u64() <= max) return number.as_u64();
  // For example, 1.5 for u32 fails as an invalid type, while 4294967296 or -1 fails as an invalid
  // value.
  const char* kind = number.is_f64() ? "invalid type: " : "invalid value: ";
  error(kind + number.describe() + ", expected " + std::string(expecting));
}

std::uint32_t Reader::read_u32() {
  return static_cast<std::uint32_t>(read_unsigned(std::numeric_limits<std::uint32_t>::max(), "u32"));
}

std::uint64_t Reader::read_u64() { return read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64"); }

std::optional<std::string> Reader::read_optional_string() {
  // Only null maps to none. Any other start goes to read_string, which reports a wrong type.
  if (parse_whitespace() == 'n') {
    eat();
    parse_ident("ull");
    return std::nullopt;
  }
  return read_string();
}

Value Reader::read_value() {
  const char c = peek_value_start();
  switch (c) {
    case 'n':
      eat();
      parse_ident("ull");
      return Value();
    case 't':
      eat();
      parse_ident("rue");
      return Value::from_bool(true);
    case 'f':
      eat();
      parse_ident("alse");
      return Value::from_bool(false);
    case '-':
      eat();
      return parse_number(false);
    case '"':
      eat();
      return Value::from_string(parse_string_body());
    case '[': {
      begin_array();
      Value::Array items;
      while (next_element()) items.push_back(read_value());
      end_array();
      return Value::from_array(std::move(items));
    }
    case '{': {
      begin_object();
      Value::Object members;
      while (auto key = next_key()) members.insert_or_assign(std::move(*key), read_value());
      end_object();
      return Value::from_object(std::move(members));
    }
    default:
      if (is_digit(c)) return parse_number(true);
      peek_error(texts::kExpectedValue);
  }
}

void Reader::skip_value() {
  // Iterative, so that the depth of a skipped value is not limited by the stack.
  std::string open;  // the brackets of the containers around the current one
  // The bracket of the container whose member is being read, not yet pushed onto open. It is
  // pushed only when another container opens inside it.
  char enclosing = 0;
  // Each round reads one value. An opening bracket only sets frame; the loop below then closes
  // every container that ends here, and frame decides whether an object key comes next.
  for (;;) {
    const int start = parse_whitespace();
    char frame = 0;
    switch (start) {
      case -1:
        peek_error(texts::kEofValue);
      case 'n':
        eat();
        parse_ident("ull");
        break;
      case 't':
        eat();
        parse_ident("rue");
        break;
      case 'f':
        eat();
        parse_ident("alse");
        break;
      case '-':
        eat();
        skip_number(false);
        break;
      case '"':
        eat();
        scan_string_body(nullptr);
        break;
      case '[':
      case '{':
        // The enclosing container is pushed only now, so containers that hold only scalars never
        // touch open.
        if (enclosing != 0) open += enclosing;
        enclosing = 0;
        eat();
        frame = static_cast<char>(start);
        break;
      default:
        if (!is_digit(start)) peek_error(texts::kExpectedValue);
        skip_number(true);
    }

    bool accept_comma = false;
    // frame 0 means a scalar was read. Its container is the one in enclosing or on top of open,
    // and a comma may follow; with no container, the skipped value was a top-level scalar.
    if (frame == 0) {
      if (enclosing != 0) {
        frame = enclosing;
        enclosing = 0;
      } else if (!open.empty()) {
        frame = open.back();
        open.pop_back();
      } else {
        return;
      }
      accept_comma = true;
    }

    // Close every container that ends here.
    for (;;) {
      const int c = parse_whitespace();
      // A comma ends this round so the next member can be read. Right after an opening bracket
      // accept_comma is false, so "[," falls through and the next round fails with an expected
      // value.
      if (c == ',' && accept_comma) {
        eat();
        break;
      }
      const bool closes = (c == ']' && frame == '[') || (c == '}' && frame == '{');
      if (!closes) {
        if (c < 0) peek_error(frame == '[' ? texts::kEofList : texts::kEofObject);
        if (accept_comma) peek_error(frame == '[' ? texts::kExpectedCommaOrBracket : texts::kExpectedCommaOrBrace);
        // Nothing closes and no comma was allowed: this is the first member of a container just
        // opened.
        break;
      }
      eat();
      // Closing the outermost container ends the skip.
      if (open.empty()) return;
      frame = open.back();
      open.pop_back();
      accept_comma = true;
    }

    if (frame == '{') {
      const int quote = parse_whitespace();
      if (quote < 0) peek_error(texts::kEofObject);
      if (quote != '"') peek_error(texts::kKeyMustBeString);
      eat();
      scan_string_body(nullptr);
      const int colon = parse_whitespace();
      if (colon < 0) peek_error(texts::kEofObject);
      if (colon != ':') peek_error(texts::kExpectedColon);
      eat();
    }
    enclosing = frame;
  }
}

// Consumes the offending value when it is a scalar, so the message can name it, as in: invalid
// type: string "x", expected u32. Containers are named without being read.
void Reader::fail_invalid_type(std::string_view expecting) {
  parse_whitespace();
  std::string found;
  const int c = peek_or_null();
  switch (c) {
    case 'n':
      eat();
      parse_ident("ull");
      found = "null";
      break;
    case 't':
      eat();
      parse_ident("rue");
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      parse_ident("alse");
      found = "boolean `false`";
      break;
    case '-':
      eat();
      found = parse_number(false).describe();
      break;
    case '"':
      eat();
      found = "string " + util::debug_quote(parse_string_body());
      break;
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (!is_digit(c)) peek_error(texts::kExpectedValue);
      found = parse_number(true).describe();
  }
  error("invalid type: " + found + ", expected " + std::string(expecting));
}

// ---- structure ----

void Reader::begin_object() {
  enter_nesting();
  eat();
  first_in_container_.push_back(true);
}

std::optional<int> Reader::to_next_in_container(int close, const char* expected_comma, const char* end_of_text) {
  const int c = parse_whitespace();
  if (c == close) return std::nullopt;
  // A comma is taken only after a member. Before the first one it falls through and is returned as
  // the member's start, where the callers reject it as a bad key or value.
  if (c == ',' && !first_in_container_.back()) {
    eat();
    return parse_whitespace();
  }
  if (c < 0) peek_error(end_of_text);
  if (!first_in_container_.back()) peek_error(expected_comma);
  first_in_container_.back() = false;
  return c;
}

std::optional<std::string> Reader::next_key_before_colon() {
  const std::optional<int> next = to_next_in_container('}', texts::kExpectedCommaOrBrace, texts::kEofObject);
  if (!next) return std::nullopt;
  const int c = *next;
  if (c == '"') {
    eat();
    return parse_string_body();
  }
  // Reachable only after a comma, since a close byte met at once already returned none.
  if (c == '}') peek_error(texts::kTrailingComma);
  if (c >= 0) peek_error(texts::kKeyMustBeString);
  peek_error(texts::kEofValue);
}

void Reader::expect_colon() {
  const int c = parse_whitespace();
  if (c == ':') {
    eat();
    return;
  }
  peek_error(c < 0 ? texts::kEofObject : texts::kExpectedColon);
}

std::optional<std::string> Reader::next_key() {
  auto key = next_key_before_colon();
  if (key) expect_colon();
  return key;
}

void Reader::end_object() {
  const int c = parse_whitespace();
  if (c < 0) peek_error(texts::kEofObject);
  if (c == ',') peek_error(texts::kTrailingComma);
  if (c != '}') peek_error(texts::kTrailingCharacters);
  eat();
  first_in_container_.pop_back();
  leave_nesting();
}

void Reader::begin_array() {
  enter_nesting();
  eat();
  first_in_container_.push_back(true);
}

bool Reader::next_element() {
  const std::optional<int> next = to_next_in_container(']', texts::kExpectedCommaOrBracket, texts::kEofList);
  if (!next) return false;
  const int c = *next;
  if (c == ']') peek_error(texts::kTrailingComma);
  if (c < 0) peek_error(texts::kEofValue);
  return true;
}

void Reader::end_array() {
  const int c = parse_whitespace();
  if (c < 0) peek_error(texts::kEofList);
  if (c == ',') {
    eat();
    // The byte after the comma decides the message: a close bracket is a trailing comma, anything
    // else counts as trailing characters.
    peek_error(parse_whitespace() == ']' ? texts::kTrailingComma : texts::kTrailingCharacters);
  }
  if (c != ']') peek_error(texts::kTrailingCharacters);
  eat();
  first_in_container_.pop_back();
  leave_nesting();
}

// Tries to close the container after a field failed, so the depth budget and first_in_container_
// stay balanced. Any failure of its own is dropped.
void Reader::end_object_after_failure() {
  try {
    end_object();
  } catch (const ReadFailure&) {
  }
}

void Reader::end_array_after_failure() {
  try {
    end_array();
  } catch (const ReadFailure&) {
  }
}

void Reader::finish() {
  // Any non-whitespace byte after the top value fails; the end of the text passes.
  if (parse_whitespace() >= 0) peek_error(texts::kTrailingCharacters);
}

}  // namespace launcher::json
