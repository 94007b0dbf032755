/*
 * Tests Writer, which builds JSON text from chained calls: key() followed by one value or a
 * begin/end pair, with commas placed by the writer and the result read through text(). Compact
 * style writes no blanks; pretty style indents by two spaces and keeps empty containers on the
 * key's line. The free functions quote and format_f64 are checked on their own: quote escapes only
 * what JSON needs and replaces invalid UTF-8, and format_f64 gives the shortest text that reads
 * back as the same double.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/value.h"

namespace launcher::json {
namespace {

TEST(WriterTest, CompactHasNoBlanks) {
  Writer w;
  w.begin_object();
  w.key("a").u64(1);
  // Values inside an array need no key call and are separated by commas.
  w.key("b").begin_array().boolean(true).null().i64(-5).string("x").end_array();
  w.key("c").begin_object().end_object();
  w.key("d").begin_array().end_array();
  w.end_object();
  EXPECT_EQ(w.text(), R"({"a":1,"b":[true,null,-5,"x"],"c":{},"d":[]})");
}

TEST(WriterTest, PrettyIndentsByTwoAndKeepsEmptyArrayOnKeyLine) {
  Writer w(Writer::Style::Pretty);
  w.begin_object();
  w.key("url").string("https://example.test/p.zip");
  w.key("total_size").u64(20);
  w.key("chunks").begin_array();
  // An object inside an array opens on its own line, indented four spaces at depth two.
  w.begin_object().key("index").u64(0).key("hash").null().end_object();
  w.begin_object().key("index").u64(1).key("hash").string("ab").end_object();
  w.end_array();
  w.key("empty").begin_array().end_array();
  w.key("none").begin_object().end_object();
  w.end_object();
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"url\": \"https://example.test/p.zip\",\n"
            "  \"total_size\": 20,\n"
            "  \"chunks\": [\n"
            "    {\n"
            "      \"index\": 0,\n"
            "      \"hash\": null\n"
            "    },\n"
            "    {\n"
            "      \"index\": 1,\n"
            "      \"hash\": \"ab\"\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"none\": {}\n"
            "}");
}

TEST(WriterTest, QuoteEscapesOnlyWhatJsonRequires) {
  EXPECT_EQ(quote("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(quote("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  EXPECT_EQ(quote(std::string("\x00\x01\x1f\x7f", 4)), "\"\\u0000\\u0001\\u001f\x7f\"");
  EXPECT_EQ(quote("C:\\Games/中文 ✓"), "\"C:\\\\Games/中文 ✓\"");
  EXPECT_EQ(quote(""), "\"\"");
}

TEST(WriterTest, QuoteAlwaysGivesValidJsonText) {
  // Bytes that are no valid UTF-8 (a Linux file name inside a message, say)
  // would make the whole text unreadable; each bad part becomes U+FFFD.
  EXPECT_EQ(quote("a\xFF"
                  "b"),
            "\"a\uFFFD"
            "b\"");
  // Each invalid byte is replaced on its own, so two bad bytes give two U+FFFD, while a three-byte
  // sequence cut after two bytes gives one.
  EXPECT_EQ(quote("/home/p/Spiele-\xE4\xF6"), "\"/home/p/Spiele-\uFFFD\uFFFD\"");
  EXPECT_EQ(quote("cut \xE4\xB8"), "\"cut \uFFFD\"");
  // An overlong encoding, an encoded surrogate and a cut four-byte sequence must all come out as
  // text parse_value accepts.
  for (const std::string text : {"a\xFF"
                                 "b",
                                 "\xC0\x80", "\xED\xA0\x80", "ok \xF0\x9F\x98"}) {
    auto parsed = parse_value(quote(text));
    EXPECT_TRUE(parsed) << parsed.error();
  }
}

struct F64Case {
  double value;
  const char* text;
};

class FormatF64Test : public ::testing::TestWithParam<F64Case> {};

TEST_P(FormatF64Test, ShortestRoundTripInPlainOrExponentForm) {
  EXPECT_EQ(format_f64(GetParam().value), GetParam().text);
  Writer w;
  w.f64(GetParam().value);
  EXPECT_EQ(w.text(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FormatF64Test,
    ::testing::Values(F64Case{50.0, "50.0"}, F64Case{0.0, "0.0"}, F64Case{-0.0, "-0.0"}, F64Case{100.0, "100.0"},
                      F64Case{1.5, "1.5"}, F64Case{-2.25, "-2.25"}, F64Case{33.33333333333333, "33.33333333333333"},
                      F64Case{100.0 / 3.0, "33.333333333333336"}, F64Case{0.1 + 0.2, "0.30000000000000004"},
                      F64Case{1e-5, "0.00001"}, F64Case{2.5e-5, "0.000025"}, F64Case{1e-6, "1e-6"},
                      F64Case{1.25e-7, "1.25e-7"}, F64Case{1e15, "1000000000000000.0"},
                      F64Case{9007199254740993.0, "9007199254740992.0"}, F64Case{1e16, "1e16"},
                      F64Case{1.8446744073709552e19, "1.8446744073709552e19"}, F64Case{1e300, "1e300"},
                      F64Case{5e-324, "5e-324"}, F64Case{1.7976931348623157e308, "1.7976931348623157e308"}));

TEST(WriterTest, NonFiniteDoublesAreWrittenAsNull) {
  Writer w;
  w.begin_array();
  w.f64(std::numeric_limits<double>::quiet_NaN());
  w.f64(std::numeric_limits<double>::infinity());
  w.f64(-std::numeric_limits<double>::infinity());
  w.end_array();
  // NaN and both infinities have no JSON number form, and each comes out as null.
  EXPECT_EQ(w.text(), "[null,null,null]");
}

TEST(WriterTest, RawTextIsInsertedAsItStands) {
  Writer w(Writer::Style::Pretty);
  w.begin_object().key("payload").raw(R"({"a":[1,2]})").end_object();
  // Raw text goes in unchanged, so pretty style does not indent inside it.
  EXPECT_EQ(w.text(), "{\n  \"payload\": {\"a\":[1,2]}\n}");
}

}  // namespace
}  // namespace launcher::json
