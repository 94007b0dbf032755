/*
 * Tests parse_value and Value. A failing parse gives a message followed by the line and column
 * where reading stopped, and nesting deeper than 127 levels fails. Numbers keep their kind, an
 * integer while it fits u64 or i64 and a float otherwise. Objects keep the last value of a
 * repeated key and order members by key bytes, and to_json text parses back to an equal value.
 * describe() gives the found-value wording seen in the reader and record failures, and
 * value_as_string and value_as_bool give those texts without a position.
 */
#include "json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace launcher::json {
namespace {

// A text that must fail to parse and its full expected message.
struct SyntaxCase {
  std::string text;
  std::string message;
};

class ParseValueErrorTest : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(ParseValueErrorTest, GivesTheTextAndWhereReadingStopped) {
  const auto result = parse_value(GetParam().text);
  ASSERT_FALSE(result.ok()) << GetParam().text;
  EXPECT_EQ(result.error(), GetParam().message) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, ParseValueErrorTest,
    ::testing::Values(SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
                      SyntaxCase{"   ", "EOF while parsing a value at line 1 column 3"},
                      SyntaxCase{"[1,2", "EOF while parsing a list at line 1 column 4"},
                      SyntaxCase{"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
                      SyntaxCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
                      SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
                      SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
                      SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
                      SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
                      SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3"},
                      SyntaxCase{"nulx", "expected ident at line 1 column 4"},
                      SyntaxCase{"tru", "EOF while parsing a value at line 1 column 3"},
                      SyntaxCase{"x", "expected value at line 1 column 1"},
                      SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
                      SyntaxCase{"{\"a\":1,}", "trailing comma at line 1 column 8"},
                      SyntaxCase{"{1:2}", "key must be a string at line 1 column 2"},
                      SyntaxCase{"[1] x", "trailing characters at line 1 column 5"},
                      SyntaxCase{"\"\\x\"", "invalid escape at line 1 column 3"},
                      SyntaxCase{"\"\\u12G4\"", "invalid escape at line 1 column 7"},
                      SyntaxCase{"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
                      SyntaxCase{"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
                      SyntaxCase{"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
                      SyntaxCase{"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
                      SyntaxCase{"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
                      SyntaxCase{std::string("\"a\x01\""),
                                 "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
                      SyntaxCase{"\"\xff\"", "invalid unicode code point at line 1 column 3"},
                      SyntaxCase{"01", "invalid number at line 1 column 2"},
                      SyntaxCase{"-", "EOF while parsing a value at line 1 column 1"},
                      SyntaxCase{"-x", "invalid number at line 1 column 2"},
                      SyntaxCase{"1.", "EOF while parsing a value at line 1 column 2"},
                      SyntaxCase{"1.x", "invalid number at line 1 column 3"},
                      SyntaxCase{"1e", "EOF while parsing a value at line 1 column 2"},
                      SyntaxCase{"1e+x", "invalid number at line 1 column 4"},
                      SyntaxCase{"1e400", "number out of range at line 1 column 5"},
                      SyntaxCase{"1e99999999999", "number out of range at line 1 column 12"},
                      SyntaxCase{"{\n  \"a\": x\n}", "expected value at line 2 column 8"},
                      SyntaxCase{"[\n1,\n2,\n]", "trailing comma at line 4 column 1"},
                      SyntaxCase{std::string(128, '['), "recursion limit exceeded at line 1 column 128"}));

TEST(ParseValueTest, NestingUpTo127LevelsIsAccepted) {
  // 127 levels is the deepest accepted; the 128-bracket case above is the first to fail.
  const std::string text = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_value(text).ok());
}

TEST(ParseValueTest, NumbersKeepTheirKind) {
  // Input number and the describe() text its parsed kind must give.
  struct Case {
    const char* text;
    const char* description;
  };
  for (const Case& c : {
           // Integers span -2^63 to 2^64-1; one past either end becomes a float, so
           // -9223372036854775809 describes as -9.223372036854776e18. Float text is the shortest
           // form with ".0" on integral values, and 1e-400 underflows to 0.0 instead of failing
           // like 1e400.
           Case{"0", "integer `0`"},
           Case{"18446744073709551615", "integer `18446744073709551615`"},
           Case{"-5", "integer `-5`"},
           Case{"-9223372036854775808", "integer `-9223372036854775808`"},
           // Beyond the integer ranges, and negative zero, a number is a float.
           Case{"18446744073709551616", "floating point `1.8446744073709552e19`"},
           Case{"-9223372036854775809", "floating point `-9.223372036854776e18`"},
           Case{"-0", "floating point `-0.0`"},
           Case{"1.5", "floating point `1.5`"},
           Case{"100.0", "floating point `100.0`"},
           Case{"1E2", "floating point `100.0`"},
           Case{"1e300", "floating point `1e300`"},
           Case{"2.5e-3", "floating point `0.0025`"},
           Case{"1e-400", "floating point `0.0`"},
           Case{"0.1", "floating point `0.1`"},
       }) {
    const auto v = parse_value(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
    EXPECT_TRUE(v->is_number());
    EXPECT_EQ(v->describe(), c.description) << c.text;
  }
}

TEST(ParseValueTest, ObjectsKeepTheLastValueInKeyByteOrder) {
  // Worked order: "Z" (0x5A) sorts before "a" and "b", and "é", whose UTF-8 begins with 0xC3,
  // sorts last; the repeated "b" keeps 2. find gives nullptr for an absent key and for a lookup on
  // an array.
  const auto v = parse_value(R"({"b":1,"a":[true,null,"x"],"b":2,"\u00e9":{},"Z":-1.5})");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v->to_json(), R"({"Z":-1.5,"a":[true,null,"x"],"b":2,"é":{}})");
  ASSERT_NE(v->find("b"), nullptr);
  EXPECT_EQ(v->find("b")->as_u64(), 2u);
  EXPECT_EQ(v->find("c"), nullptr);
  EXPECT_EQ(v->find("a")->find("x"), nullptr);
}

TEST(ParseValueTest, StringsDecodeEscapesAndSurrogatePairs) {
  const auto v = parse_value(R"("q\"b\\s\/n\nt\tu\u00e9\ud83d\ude00")");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v->as_string(), "q\"b\\s/n\nt\tué😀");
}

TEST(ValueTest, DescribeNamesEveryKind) {
  EXPECT_EQ(Value().describe(), "null");
  EXPECT_EQ(Value::from_bool(true).describe(), "boolean `true`");
  EXPECT_EQ(Value::from_bool(false).describe(), "boolean `false`");
  EXPECT_EQ(Value::from_u64(5).describe(), "integer `5`");
  EXPECT_EQ(Value::from_i64(-5).describe(), "integer `-5`");
  EXPECT_EQ(Value::from_f64(1.5).describe(), "floating point `1.5`");
  EXPECT_EQ(Value::from_string("x").describe(), "string \"x\"");
  EXPECT_EQ(Value::from_string("a\"b\\c\nd\x1b").describe(), "string \"a\\\"b\\\\c\\nd\\u{1b}\"");
  EXPECT_EQ(Value::from_array({}).describe(), "sequence");
  EXPECT_EQ(Value::from_object({}).describe(), "map");
}

// A value's text reads back as the same value; a float that JSON cannot hold
// (NaN, the infinities) reads back as null.
TEST(ValueTest, ItsTextReadsBackAsTheSameValue) {
  for (const char* text : {R"({"a":[1,-2,1.5,"x\n\u0001",true,null,{}],"b":18446744073709551615,"c":-0.0})", "[]",
                           R"("é😀")", "1e300", "-9223372036854775808"}) {
    const auto first = parse_value(text);
    ASSERT_TRUE(first.ok()) << text << ": " << first.error();
    const auto again = parse_value(first->to_json());
    ASSERT_TRUE(again.ok()) << first->to_json() << ": " << again.error();
    EXPECT_EQ(again->to_json(), first->to_json()) << text;
    EXPECT_EQ(again->describe(), first->describe()) << text;
  }
  // Writing a non-finite double yields text that parses back as null.
  for (const double unwritable : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()}) {
    const auto back = parse_value(Value::from_f64(unwritable).to_json());
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(back->is_null()) << unwritable;
  }
}

TEST(ValueTest, TypedReadsGiveTheReaderTextsWithoutPosition) {
  // The error texts match the reader's "invalid type" messages without the position suffix.
  EXPECT_EQ(*value_as_string(Value::from_string("x")), "x");
  EXPECT_EQ(value_as_string(Value::from_u64(5)).error(), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(value_as_string(Value()).error(), "invalid type: null, expected a string");
  EXPECT_EQ(*value_as_bool(Value::from_bool(false)), false);
  EXPECT_EQ(value_as_bool(Value::from_string("true")).error(), "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(value_as_bool(Value::from_f64(1.0)).error(), "invalid type: floating point `1.0`, expected a boolean");
}

}  // namespace
}  // namespace launcher::json
