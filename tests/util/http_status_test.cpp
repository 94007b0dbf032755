// The status texts as the launcher's messages show them ("HTTP error: 416 Range
// Not Satisfiable"): the code, a blank and the standard reason phrase, or
// "<unknown status code>" for a code without one.
#include "util/http_status.h"

#include <gtest/gtest.h>

#include <string>

namespace launcher::util {
namespace {

// The codes a download or a configuration request meets, as their messages read.
TEST(HttpStatusTest, MessagesNameTheStatusAServerSent) {
  struct Case {
    long code;
    const char* text;
  };
  for (const Case& c : {
           Case{206, "206 Partial Content"},
           Case{302, "302 Found"},
           Case{403, "403 Forbidden"},
           Case{404, "404 Not Found"},
           Case{416, "416 Range Not Satisfiable"},
           Case{429, "429 Too Many Requests"},
           Case{500, "500 Internal Server Error"},
           Case{503, "503 Service Unavailable"},
           // Codes without a phrase, inside and outside the standard classes.
           Case{299, "299 <unknown status code>"},
           Case{599, "599 <unknown status code>"},
           Case{0, "0 <unknown status code>"},
           Case{-1, "-1 <unknown status code>"},
       }) {
    EXPECT_EQ(http_status_text(c.code), c.text);
  }
}

// Whatever the code, the text is the code, one blank and a phrase of words; no
// code outside 100 to 599 has a phrase of its own.
TEST(HttpStatusTest, EveryCodeReadsAsCodeBlankPhrase) {
  const std::string unknown = "<unknown status code>";
  for (long code = -5; code <= 1000; ++code) {
    const std::string phrase = http_reason_phrase(code);
    EXPECT_EQ(http_status_text(code), std::to_string(code) + " " + phrase);
    ASSERT_FALSE(phrase.empty()) << code;
    EXPECT_NE(phrase.front(), ' ') << code;
    EXPECT_NE(phrase.back(), ' ') << code;
    if (code < 100 || code > 599) {
      EXPECT_EQ(phrase, unknown) << code;
    }
  }
}

}  // namespace
}  // namespace launcher::util
