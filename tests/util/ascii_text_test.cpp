/*
 * Checks the ASCII text helpers with tables: comparison and prefix tests that fold only A–Z, and
 * trimming that removes only the given characters from the chosen end.
 */
#include "util/ascii_text.h"

#include <gtest/gtest.h>

#include <string>

namespace launcher::util {
namespace {

struct CaseCompare {
  std::string a;
  std::string b;
  bool equal;
  bool a_starts_with_b;
};

TEST(AsciiTextTest, ComparesFoldingOnlyAsciiLetters) {
  const CaseCompare cases[] = {
      {"", "", true, true},
      {"Content-Length:", "content-length:", true, true},
      {"HTTP/1.1 200 OK", "http/", false, true},
      {"http", "HTTP/", false, false},
      {"ABCDEF0123", "abcdef0123", true, true},
      {"a", "b", false, false},
      {"[", "{", false, false},  // 0x5B and 0x7B differ by the case bit but are no letters
      {"@", "`", false, false},
      {"\xC3\x84", "\xC3\xA4", false, false},  // Ä and ä: not ASCII, compared as bytes
      {"I", "i", true, true},
  };
  for (const CaseCompare& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Each pair is also compared in reverse, since equality must not depend on order; the prefix
    // test runs one way only, as "http" does not start with "HTTP/".
    EXPECT_EQ(equals_ignoring_ascii_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
    EXPECT_EQ(starts_with_ignoring_ascii_case(c.a, c.b), c.a_starts_with_b) << c.a << " / " << c.b;
  }
  // Only A–Z change; the bytes of Ä and the brackets stay as they are.
  EXPECT_EQ(ascii_lowercase("HTTPS-Ä[Z]"), "https-Ä[z]");
}

struct TrimCase {
  std::string text;
  std::string front;
  std::string back;
  std::string both;
};

TEST(AsciiTextTest, TrimsOnlyTheGivenBlanksAtTheChosenEnds) {
  // Text made only of blanks trims to empty, and blanks inside the text stay.
  const TrimCase cases[] = {
      {"", "", "", ""},
      {" \t ", "", "", ""},
      {"value", "value", "value", "value"},
      {" \tva lue\t ", "va lue\t ", " \tva lue", "va lue"},
      {"\r\nx\r\n", "\r\nx\r\n", "\r\nx\r\n", "\r\nx\r\n"},  // not among the blanks
  };
  for (const TrimCase& c : cases) {
    EXPECT_EQ(trim_front(c.text, " \t"), c.front) << c.text;
    EXPECT_EQ(trim_back(c.text, " \t"), c.back) << c.text;
    EXPECT_EQ(trim(c.text, " \t"), c.both) << c.text;
  }
}

}  // namespace
}  // namespace launcher::util
