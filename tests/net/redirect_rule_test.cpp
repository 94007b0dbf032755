// Which redirects the clients follow: the status and where the Location leads.

#include "net/redirect_rule.h"

#include <gtest/gtest.h>

namespace launcher::net {
namespace {

// Only 301, 302, 303, 307 and 308 are followed. 300, 304, 305, 306, 399 and 200 are refused
// whatever their Location says.
TEST(RedirectRule, OnlyTrueRedirectsAndNeverFromHttpsToHttp) {
  struct Case {
    long status;
    const char* from;
    const char* location;
    bool followed;
  };
  const Case cases[] = {
      {301, "https://a.test/x", "/y", true},
      {302, "https://a.test/x", "https://b.test/y", true},
      {303, "https://a.test/x", "y?z=1", true},
      {307, "https://a.test/x", "//b.test/y", true},
      {308, "https://a.test/x", "HTTPS://b.test/y", true},
      {302, "http://a.test/x", "http://b.test/y", true},
      {302, "http://a.test/x", "https://b.test/y", true},
      {302, "HTTPS://a.test/x", "/y", true},
      // Into clear text.
      {302, "https://a.test/x", "http://a.test/x", false},
      {307, "https://a.test/x", "HTTP://b.test/y", false},
      {301, "https://a.test/x", "http:b.test", false},
      // Not redirects, whatever their Location says.
      {300, "https://a.test/x", "/y", false},
      {304, "https://a.test/x", "/y", false},
      {305, "https://a.test/x", "/y", false},
      {306, "https://a.test/x", "/y", false},
      {399, "https://a.test/x", "/y", false},
      {200, "https://a.test/x", "/y", false},
      // Nowhere a client of ours goes.
      {302, "https://a.test/x", "ftp://a.test/y", false},
      {302, "https://a.test/x", "https://[::1/y", false},
  };
  for (const Case& c : cases) {
    // The failure message names the case that failed, because all rows share this one assertion.
    EXPECT_EQ(may_follow_redirect(c.status, c.from, c.location), c.followed)
        << c.status << " from " << c.from << " to " << c.location;
  }
}

}  // namespace
}  // namespace launcher::net
