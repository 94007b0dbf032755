// Lists and maps of records, read straight from a Reader.
#include "json/reader.h"

#include <gtest/gtest.h>

#include "json/fields.h"
#include "json/record.h"

namespace launcher::json {
namespace {

// Record with one string and one u64 field, small enough to write inline both as an object and as
// a two-element array.
struct Pair {
  std::string key;
  std::uint64_t value = 0;
};

// Built once in a function-local static and shared by every test; the field order, key then value,
// is what the array form ["b", 2] is matched against.
const RecordSpec<Pair>& pair_spec() {
  static const RecordSpec<Pair> spec{"Pair", {string_field("key", &Pair::key), u64_field("value", &Pair::value)}};
  return spec;
}

// Runs the read and then finish(), so leftover text after the value also fails, and returns the
// ReadFailure message; "no failure" means both calls returned, and other exception types pass
// through to the test.
std::string failure_of(const std::function<void(Reader&)>& read, std::string_view text) {
  Reader reader(text);
  try {
    read(reader);
    reader.finish();
  } catch (const ReadFailure& failure) {
    return failure.message;
  }
  return "no failure";
}

TEST(ReaderTest, ListKeepsOrderAndAcceptsBothRecordForms) {
  // The third element gives its keys out of declaration order, yet every element lands in the list
  // at its position in the text.
  Reader reader(R"([{"key":"a","value":1}, ["b", 2], {"value":3,"key":"c"}])");
  const auto pairs = read_list(reader, pair_spec());
  reader.finish();
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].key, "a");
  EXPECT_EQ(pairs[1].value, 2u);
  EXPECT_EQ(pairs[2].key, "c");

  Reader empty("[ ]");
  EXPECT_TRUE(read_list(empty, pair_spec()).empty());
}

TEST(ReaderTest, MapKeepsTheLastValueOfARepeatedKey) {
  // "x" appears twice, so the later object replaces the array-form record and the map holds two
  // entries; the empty string is kept as an ordinary key.
  Reader reader(R"({"x":["a",1],"":["e",0],"x":{"key":"b","value":2}})");
  const auto pairs = read_map(reader, pair_spec());
  reader.finish();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs.at("x").key, "b");
  EXPECT_EQ(pairs.at("").key, "e");
}

TEST(ReaderTest, ListsAndMapsNameWhatTheyExpect) {
  const auto list = [](Reader& r) { read_list(r, pair_spec()); };
  const auto map = [](Reader& r) { read_map(r, pair_spec()); };
  // The expected texts show where each check stops: a container of the wrong kind is reported
  // before its bracket (column 0), a string after its closing quote (column 3).
  EXPECT_EQ(failure_of(list, R"({"a":1})"), "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(failure_of(list, R"("a")"), "invalid type: string \"a\", expected a sequence at line 1 column 3");
  EXPECT_EQ(failure_of(list, "[[\"a\",1],]"), "trailing comma at line 1 column 10");
  EXPECT_EQ(failure_of(list, "[[\"a\",1] [\"b\",2]]"), "expected `,` or `]` at line 1 column 10");
  EXPECT_EQ(failure_of(list, "[[\"a\",1]"), "EOF while parsing a list at line 1 column 8");
  EXPECT_EQ(failure_of(map, "[]"), "invalid type: sequence, expected a map at line 1 column 0");
  EXPECT_EQ(failure_of(map, "{\"x\":[\"a\",1],}"), "trailing comma at line 1 column 14");
  EXPECT_EQ(failure_of(map, "{\"x\" [\"a\",1]}"), "expected `:` at line 1 column 6");
  EXPECT_EQ(failure_of(map, "{\"x\":5}"), "invalid type: integer `5`, expected struct Pair at line 1 column 6");
}

TEST(ReaderTest, PrimitivesReadOneValueEach) {
  // Each read_* call takes exactly one value with the blanks around it; the two numbers are the
  // largest u32 and u64, and null reads as an empty optional.
  Reader reader(R"( "s" true 4294967295 18446744073709551615 null "o" )");
  EXPECT_EQ(reader.read_string(), "s");
  EXPECT_TRUE(reader.read_bool());
  EXPECT_EQ(reader.read_u32(), 4294967295u);
  EXPECT_EQ(reader.read_u64(), 18446744073709551615u);
  EXPECT_EQ(reader.read_optional_string(), std::nullopt);
  EXPECT_EQ(reader.read_optional_string(), "o");
  reader.finish();
}

TEST(ReaderTest, U64RejectsNegativeAndFractionalNumbers) {
  const auto u64 = [](Reader& r) { r.read_u64(); };
  EXPECT_EQ(failure_of(u64, "-1"), "invalid value: integer `-1`, expected u64 at line 1 column 2");
  EXPECT_EQ(failure_of(u64, "0.5"), "invalid type: floating point `0.5`, expected u64 at line 1 column 3");
  // 2^64 fits no integer kind, so it is described as a float and fails as a wrong type, not as the
  // wrong value that -1 gives.
  EXPECT_EQ(failure_of(u64, "18446744073709551616"),
            "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20");
  EXPECT_EQ(failure_of(u64, "\"1\""), "invalid type: string \"1\", expected u64 at line 1 column 3");
}

}  // namespace
}  // namespace launcher::json
