/*
 * Checks the text helpers that make bytes readable: debug_quote for quoting into messages,
 * utf8_lossy and path_text for replacing invalid UTF-8, and os_error_text for error numbers.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace launcher::util {
namespace {

TEST(DebugQuoteTest, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(debug_quote(""), "\"\"");
  EXPECT_EQ(debug_quote("plain 'text'"), "\"plain 'text'\"");
  EXPECT_EQ(debug_quote("C:\\Games\\Star \"Trail\""), "\"C:\\\\Games\\\\Star \\\"Trail\\\"\"");
  // The length 4 keeps the NUL byte, which the plain char pointer constructor would treat as the
  // end.
  EXPECT_EQ(debug_quote(std::string("\n\r\t\0", 4)), "\"\\n\\r\\t\\0\"");
  EXPECT_EQ(debug_quote("\x1b[0m\x7f\u0085"), "\"\\u{1b}[0m\\u{7f}\\u{85}\"");
  EXPECT_EQ(debug_quote("中文 ✓ 😀 /"), "\"中文 ✓ 😀 /\"");
}

TEST(DebugQuoteTest, ShowsBytesThatAreNoUtf8AsReplacementCharacters) {
  // The literal is split because \xff followed by b would read as one longer hex escape.
  EXPECT_EQ(debug_quote("a\xff"
                        "b"),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

struct LossyCase {
  std::string bytes;
  std::string text;
};

class Utf8LossyTest : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8LossyTest, ReplacesEachMaximalInvalidPartWithOneReplacementCharacter) {
  EXPECT_EQ(utf8_lossy(GetParam().bytes), GetParam().text);
}

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Literals break after hex escapes where the next character is a hex digit, for the same reason as
// in the quote test.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8LossyTest,
    ::testing::Values(LossyCase{"", ""}, LossyCase{"ascii", "ascii"}, LossyCase{"中文😀", "中文😀"},
                      LossyCase{"\xff", kReplacement},
                      LossyCase{"a\x80"
                                "b",
                                "a" + kReplacement + "b"},
                      // A cut-short sequence is one part; the byte that breaks it starts anew.
                      LossyCase{"\xE4\xB8"
                                "a",
                                kReplacement + "a"},
                      LossyCase{"\xF0\x9F\x98", kReplacement},
                      LossyCase{"\xF0\x9F\x98\xF0\x9F\x98\x80", kReplacement + "😀"},
                      // Overlong forms, surrogates and values above U+10FFFF fail at their second byte.
                      LossyCase{"\xC0\xAF", kReplacement + kReplacement},
                      LossyCase{"\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
                      LossyCase{"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
                      LossyCase{"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
                      LossyCase{"\xF5\x80", kReplacement + kReplacement},
                      LossyCase{std::string("12\x00"
                                            "3",
                                            4),
                                std::string("12\x00"
                                            "3",
                                            4)}));

// The path is built from raw bytes, so an invalid byte in a file name comes out as the replacement
// character rather than failing.
TEST(PathTextTest, ReplacesInvalidPartsOfAPath) {
  EXPECT_EQ(path_text(std::filesystem::path("/home/u/游戏")), "/home/u/游戏");
  EXPECT_EQ(path_text(std::filesystem::path("/tmp/a\xff"
                                            "b")),
            "/tmp/a" + kReplacement + "b");
}

TEST(OsErrorTextTest, NamesTheErrorAndItsNumber) {
  // The expected texts assume the platform's values 2 and 13 for ENOENT and EACCES and its C
  // library wording, including "Unknown error N" for a number without a message.
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(123456), "Unknown error 123456 (os error 123456)");
}

}  // namespace
}  // namespace launcher::util
