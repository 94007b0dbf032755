// Record reading in both forms, with the failure texts and positions, from text
// and from an already parsed value.
#include "json/record.h"

#include <gtest/gtest.h>

#include <string>

#include "config/package_size.h"
#include "json/fields.h"

namespace launcher::json {
namespace {

// One field per reading path: a required string, an optional string, a size read by the
// package-size reader, a u32 and a bool; declaration order is also the element order of the
// five-element array form.
struct Sample {
  std::string name;
  std::optional<std::string> note;
  std::uint64_t size = 0;
  std::uint32_t count = 0;
  bool flag = false;
};

// Most fields come from the helper factories; size is spelled out with its own read and write
// lambdas, so it reads through config::read_package_size but is always written back as a plain
// u64. note uses WhenNone::Omit, so an absent note leaves no key in the written text.
const RecordSpec<Sample>& sample_spec() {
  static const RecordSpec<Sample> spec{
      "Sample",
      {
          string_field("name", &Sample::name),
          optional_string_field("note", &Sample::note, WhenNone::Omit),
          {"size", true, [](Reader& r, Sample& s) { s.size = config::read_package_size(r); },
           [](Writer& w, const Sample& s) { w.u64(s.size); }},
          u32_field("count", &Sample::count),
          bool_field("flag", &Sample::flag),
      }};
  return spec;
}

TEST(RecordTest, ObjectAndArrayFormReadAlikeAndWriteAsObject) {
  // Keys come in any order, the unknown "extra" is skipped with its whole nested value, and the
  // string "+0042" reads as size 42; the written text puts fields in declaration order and leaves
  // out the absent note.
  const auto from_object = parse_record(
      R"( {"flag":true,"count":7,"size":"+0042","extra":{"deep":[1,{"x":null}]},"name":"n"} )", sample_spec());
  ASSERT_TRUE(from_object.ok()) << from_object.error();
  EXPECT_EQ(to_json(sample_spec(), *from_object), R"({"name":"n","size":42,"count":7,"flag":true})");

  // In the array form elements are matched by position, so the second element fills note and the
  // plain integer 42 fills size.
  const auto from_array = parse_record(R"(["n", "a note", 42, 7, true])", sample_spec());
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  EXPECT_EQ(to_json(sample_spec(), *from_array), R"({"name":"n","note":"a note","size":42,"count":7,"flag":true})");
  // Pretty style puts each field on its own line, indented by two spaces, with ": " between key
  // and value.
  EXPECT_EQ(to_json(sample_spec(), *from_array, Writer::Style::Pretty),
            "{\n  \"name\": \"n\",\n  \"note\": \"a note\",\n  \"size\": 42,\n  \"count\": 7,\n  \"flag\": true\n}");
}

TEST(RecordTest, KeysMatchByExactBytesAfterDecoding) {
  const auto r = parse_record(R"({"Note":"skipped","n\u0061me":"n","size":1,"count":1,"flag":false})", sample_spec());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->name, "n");
  EXPECT_FALSE(r->note.has_value());
}

TEST(RecordTest, SkippedValuesMayNestDeeperThanTheLimit) {
  // 5000 nested arrays under an unknown key are accepted, while a kept size nested 127 deep fails
  // with "recursion limit exceeded" in the cases below.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  const auto r = parse_record(R"({"extra":)" + deep + R"(,"name":"n","size":1,"count":1,"flag":false})", sample_spec());
  EXPECT_TRUE(r.ok()) << r.error();
}

// A record text that must fail, with the full expected message including its line and column.
struct FailureCase {
  std::string text;
  std::string message;
};

class RecordFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RecordFailureTest, GivesTheTextAndWhereReadingStopped) {
  const auto r = parse_record(GetParam().text, sample_spec());
  // The text is streamed into the failure message so a failing case names its input.
  ASSERT_FALSE(r.ok()) << GetParam().text;
  EXPECT_EQ(r.error(), GetParam().message) << GetParam().text;
}

// Columns count bytes read on the line. In {"name":"a","count":1,"flag":true} the closing brace is
// byte 34, so the missing size is found there; a repeated key fails at column 18 in
// {"name":"a","name":"b"}, right after the second "name", and at 20 once a blank follows it. In
// ["a",null,1,2] four elements are counted against five and the failure is given after the bracket
// at column 14.
INSTANTIATE_TEST_SUITE_P(
    Texts, RecordFailureTest,
    ::testing::Values(
        // Missing fields: the first required one in declaration order, after the closing brace.
        FailureCase{R"({"name":"a","count":1,"flag":true})", "missing field `size` at line 1 column 34"},
        FailureCase{R"({"flag":true})", "missing field `name` at line 1 column 13"},
        // A repeated field fails right after its key (and the blanks after it).
        FailureCase{R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
        FailureCase{R"({"name":"a", "name" :"b"})", "duplicate field `name` at line 1 column 20"},
        FailureCase{R"({"note":null,"note":null})", "duplicate field `note` at line 1 column 19"},
        // Array form.
        FailureCase{R"(["a",null,1,2])",
                    "invalid length 4, expected struct Sample with 5 elements at line 1 column 14"},
        FailureCase{R"([])", "invalid length 0, expected struct Sample with 5 elements at line 1 column 2"},
        FailureCase{R"(["a",null,1,2,true,3])", "trailing characters at line 1 column 20"},
        FailureCase{R"(["a",null,1,2,true 3])", "trailing characters at line 1 column 20"},
        FailureCase{R"(["a",null,1,2,true,])", "trailing comma at line 1 column 20"},
        FailureCase{R"(["a",1,2,true])", "invalid type: integer `1`, expected a string at line 1 column 6"},
        // Field types.
        FailureCase{R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        FailureCase{R"({"count":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 12"},
        FailureCase{R"({"count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
        FailureCase{R"({"count":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
        FailureCase{R"({"count":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 12"},
        FailureCase{R"({"count":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 11"},
        FailureCase{R"({"count":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 12"},
        FailureCase{R"({"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
        FailureCase{R"({"flag":[true]})", "invalid type: sequence, expected a boolean at line 1 column 8"},
        FailureCase{R"({"flag":{}})", "invalid type: map, expected a boolean at line 1 column 8"},
        FailureCase{R"({"flag":null})", "invalid type: null, expected a boolean at line 1 column 12"},
        FailureCase{R"({"note":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        FailureCase{R"({"note":nul})", "expected ident at line 1 column 12"},
        FailureCase{R"({"note":nope})", "expected ident at line 1 column 10"},
        FailureCase{R"({"note":)", "EOF while parsing a value at line 1 column 8"},
        // The record itself.
        FailureCase{R"("abc")", "invalid type: string \"abc\", expected struct Sample at line 1 column 5"},
        FailureCase{"5 ", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
        FailureCase{"null", "invalid type: null, expected struct Sample at line 1 column 4"},
        FailureCase{"", "EOF while parsing a value at line 1 column 0"},
        FailureCase{R"(["a",null,1,2,true] x)", "trailing characters at line 1 column 21"},
        FailureCase{R"({"zzz":[1,})", "expected value at line 1 column 11"},
        FailureCase{R"({"zzz":"a)", "EOF while parsing a string at line 1 column 9"},
        // package_size: the failure is reported where the record stands after the value.
        FailureCase{R"({"name":"a","size":"x","count":1})", "invalid digit found in string at line 1 column 22"},
        FailureCase{R"({"name":"a","size":-1})",
                    "data did not match any variant of untagged enum StringOrU64 at line 1 column 22"},
        FailureCase{R"({"size":"1" })", "missing field `name` at line 1 column 13"},
        FailureCase{R"(["a",null,"x", 1,true])", "invalid digit found in string at line 1 column 15"},
        FailureCase{R"(["a",null,"x"])", "invalid digit found in string at line 1 column 14"},
        FailureCase{R"({"size":)" + std::string(127, '['), "recursion limit exceeded at line 1 column 135"},
        FailureCase{R"({"size":)" + std::string(126, '[') + std::string(126, ']') + "}",
                    "data did not match any variant of untagged enum StringOrU64 at line 1 column 261"},
        FailureCase{"{\n  \"name\": \"a\",\n  \"count\": true\n}",
                    "invalid type: boolean `true`, expected u32 at line 3 column 15"}));

// A field the record does not know is skipped: its value is checked for its
// grammar only, and its failures point where the reading of a kept value would
// not (a control character at itself, the end of the text inside a number as
// "invalid number"). Each pair: the kept field "note"/"count" and an unknown one
// of the same length.
TEST(RecordTest, SkippedValuesAreCheckedForTheirGrammarOnly) {
  // The four texts of one case: the kept-field input and its failure, then the unknown-key input
  // and its failure.
  struct Pair {
    std::string kept, kept_failure, skipped, skipped_failure;
  };
  // Shared start of the control-character message; each case appends its own position.
  const char* const kControl = "control character (\\u0000-\\u001F) found while parsing a string";
  for (const Pair& p : {
           Pair{"{\"note\":\"a\x01\"}", std::string(kControl) + " at line 1 column 11", "{\"zzzz\":\"a\x01\"}",
                std::string(kControl) + " at line 1 column 10"},
           Pair{R"({"count":1.)", "EOF while parsing a value at line 1 column 11", R"({"zzzzz":1.)",
                "invalid number at line 1 column 11"},
           Pair{R"({"count":1e)", "EOF while parsing a value at line 1 column 11", R"({"zzzzz":1e)",
                "invalid number at line 1 column 11"},
           Pair{R"({"count":1e400})", "number out of range at line 1 column 14", R"({"zzzzz":1e400})",
                "missing field `name` at line 1 column 15"},
           Pair{"{\"note\":\"\xff\"}", "invalid unicode code point at line 1 column 11", "{\"zzzz\":\"\xff\"}",
                "missing field `name` at line 1 column 12"},
           Pair{R"({"note":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 15",
                R"({"zzzz":"\uDC00"})", "missing field `name` at line 1 column 17"},
       }) {
    // Each input is streamed into the failure message, so a failing case names its text.
    const auto kept = parse_record(p.kept, sample_spec());
    ASSERT_FALSE(kept.ok()) << p.kept;
    EXPECT_EQ(kept.error(), p.kept_failure) << p.kept;
    const auto skipped = parse_record(p.skipped, sample_spec());
    ASSERT_FALSE(skipped.ok()) << p.skipped;
    EXPECT_EQ(skipped.error(), p.skipped_failure) << p.skipped;
  }
}

// The size element alone, as it stands in the JSON text.
struct SizeCase {
  std::string json;
  std::string outcome;  // the size, or the failure text
};

class StringOrU64Test : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StringOrU64Test, AcceptsIntegersAndDecimalStrings) {
  // The size sits third in an otherwise valid array-form record, so only that element can fail.
  const auto r = parse_record(R"(["a",null,)" + GetParam().json + ",1,true]", sample_spec());
  if (r.ok()) {
    // Success is compared as decimal text so one outcome string serves both successes and
    // failures.
    EXPECT_EQ(std::to_string(r->size), GetParam().outcome) << GetParam().json;
  } else {
    // The position is checked elsewhere; here only the reason.
    EXPECT_EQ(r.error().substr(0, r.error().find(" at line ")), GetParam().outcome) << GetParam().json;
  }
}

// Text for a size value that is neither a string nor a non-negative integer fitting a u64.
const char* const kNoVariant = "data did not match any variant of untagged enum StringOrU64";

// Strings take decimal digits after at most one leading '+', and leading zeros drop ("007" gives
// 7); any other character, including '-', a blank, a point or an exponent, is an invalid digit,
// and the empty string has its own message. Integers must be non-negative and fit a u64, so -1, -0
// and 2^64 fail like null, booleans and containers. Syntax errors inside the value keep their own
// texts.
INSTANTIATE_TEST_SUITE_P(
    Sizes, StringOrU64Test,
    ::testing::Values(
        SizeCase{"0", "0"}, SizeCase{"18446744073709551615", "18446744073709551615"},
        SizeCase{R"("18446744073709551615")", "18446744073709551615"}, SizeCase{R"("+12")", "12"},
        SizeCase{R"("007")", "7"}, SizeCase{R"("")", "cannot parse integer from empty string"},
        SizeCase{R"("+")", "invalid digit found in string"}, SizeCase{R"("-")", "invalid digit found in string"},
        SizeCase{R"("-1")", "invalid digit found in string"}, SizeCase{R"(" 1")", "invalid digit found in string"},
        SizeCase{R"("1.5")", "invalid digit found in string"}, SizeCase{R"("1e3")", "invalid digit found in string"},
        SizeCase{R"("++1")", "invalid digit found in string"},
        SizeCase{R"("99999999999999999999")", "number too large to fit in target type"},
        SizeCase{R"("18446744073709551616")", "number too large to fit in target type"},
        // The character where the value would leave the range is no digit.
        SizeCase{R"("18446744073709551615x")", "invalid digit found in string"}, SizeCase{"-1", kNoVariant},
        SizeCase{"-0", kNoVariant}, SizeCase{"1.5", kNoVariant}, SizeCase{"1e3", kNoVariant},
        SizeCase{"18446744073709551616", kNoVariant}, SizeCase{"null", kNoVariant}, SizeCase{"true", kNoVariant},
        SizeCase{"false", kNoVariant}, SizeCase{"[]", kNoVariant}, SizeCase{"{}", kNoVariant},
        SizeCase{"[1,]", "trailing comma"}, SizeCase{R"("\x")", "invalid escape"}));

// Reading a record from a parsed value: members in key byte order, no positions.
struct ValueCase {
  // Whole JSON text, parsed to a Value before the record is read from it.
  std::string json;
  // Expected failure text, which carries no line and column.
  std::string message;
};

class RecordFromValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(RecordFromValueTest, GivesTheTextWithoutPosition) {
  // Two stages: parse_value must succeed, so every failure checked comes from record_from_value
  // working on the parsed tree.
  const auto value = parse_value(GetParam().json);
  ASSERT_TRUE(value.ok()) << value.error();
  const auto r = record_from_value(*value, sample_spec());
  ASSERT_FALSE(r.ok()) << GetParam().json;
  EXPECT_EQ(r.error(), GetParam().message) << GetParam().json;
}

// The parsed object holds members in key byte order with the last value of a repeated key, so
// {"name":5,"flag":1,"count":"x"} fails first on count, the smallest key, and
// {"name":"a","name":"b"} shows no duplicate and fails on the missing size. Seven array elements
// fail as too many, one as too few against five; 2.5e-8 is a float and matches no size variant.
INSTANTIATE_TEST_SUITE_P(
    Values, RecordFromValueTest,
    ::testing::Values(ValueCase{R"({"name":5,"flag":1,"count":"x"})", "invalid type: string \"x\", expected u32"},
                      ValueCase{R"({"name":"a"})", "missing field `size`"},
                      ValueCase{R"({"name":"a","name":"b"})", "missing field `size`"},
                      ValueCase{R"(["a",null,1,2,true,false,7])", "invalid length 7, expected fewer elements in array"},
                      ValueCase{R"(["a"])", "invalid length 1, expected struct Sample with 5 elements"},
                      ValueCase{"5", "invalid type: integer `5`, expected struct Sample"},
                      ValueCase{"1.5", "invalid type: floating point `1.5`, expected struct Sample"},
                      ValueCase{"null", "invalid type: null, expected struct Sample"},
                      ValueCase{R"({"size":"abc","name":"a"})", "invalid digit found in string"},
                      ValueCase{R"({"size":2.5e-8,"name":"a"})", kNoVariant},
                      ValueCase{R"({"count":0.1})", "invalid type: floating point `0.1`, expected u32"}));

// The parsed object reads like the text form: "9" gives size 9, "other" is dropped, and the
// written text omits the absent note; in the array the second element fills note.
TEST(RecordFromValueTest, ReadsBothForms) {
  const auto object = parse_value(R"({"name":"n","size":"9","count":3,"flag":true,"other":[1]})");
  ASSERT_TRUE(object.ok());
  const auto a = record_from_value(*object, sample_spec());
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(to_json(sample_spec(), *a), R"({"name":"n","size":9,"count":3,"flag":true})");

  const auto array = parse_value(R"(["n","x",9,3,true])");
  ASSERT_TRUE(array.ok());
  const auto b = record_from_value(*array, sample_spec());
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(b->note, "x");
}

}  // namespace
}  // namespace launcher::json
