#include "util/http_status.h"

#include <gtest/gtest.h>

namespace launcher::util {
namespace {

TEST(HttpStatusTest, StandardCodesHaveTheirReasonPhrase) {
  EXPECT_STREQ(http_reason_phrase(200), "OK");
  EXPECT_STREQ(http_reason_phrase(203), "Non Authoritative Information");
  EXPECT_STREQ(http_reason_phrase(206), "Partial Content");
  EXPECT_STREQ(http_reason_phrase(404), "Not Found");
  EXPECT_STREQ(http_reason_phrase(416), "Range Not Satisfiable");
  EXPECT_STREQ(http_reason_phrase(418), "I'm a teapot");
  EXPECT_STREQ(http_reason_phrase(451), "Unavailable For Legal Reasons");
  EXPECT_STREQ(http_reason_phrase(503), "Service Unavailable");
  EXPECT_STREQ(http_reason_phrase(511), "Network Authentication Required");
}

TEST(HttpStatusTest, OtherCodesAreUnknown) {
  for (const long code : {0L, 99L, 103L, 199L, 299L, 306L, 425L, 499L, 509L, 599L, 999L, -1L}) {
    EXPECT_STREQ(http_reason_phrase(code), "<unknown status code>") << code;
  }
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace launcher::util
