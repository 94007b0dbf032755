// Package URLs as people write them, made into the URLs requests send.

#include "net/request_url.h"

#include <gtest/gtest.h>

namespace launcher::net {
namespace {

// Blanks and CR LF around the URL are trimmed. Existing percent escapes, the query and the
// fragment are kept. After the host, the space, double quote, angle brackets, backtick, braces,
// tab, DEL and non-ASCII UTF-8 bytes are percent-encoded, while | and ^ stay as written.
TEST(RequestUrlTest, EncodesWhatAUrlMayNotHoldAfterTheHostOnly) {
  struct Case {
    const char* written;
    const char* sent;
  };
  for (const Case& c : {
           Case{"https://cdn.example.com/g/game.zip?sig=a%2Bb&e=1#top",
                "https://cdn.example.com/g/game.zip?sig=a%2Bb&e=1#top"},
           Case{"  https://cdn.example.com/game.zip\r\n", "https://cdn.example.com/game.zip"},
           Case{"https://cdn.example.com/Velmora 1.0.zip", "https://cdn.example.com/Velmora%201.0.zip"},
           Case{"https://下载.example.com/游戏.zip", "https://下载.example.com/%E6%B8%B8%E6%88%8F.zip"},
           Case{"https://user:p w@cdn.example.com:8443", "https://user:p w@cdn.example.com:8443"},
           Case{"http://h/a\"<>`{}|^.zip?q= x", "http://h/a%22%3C%3E%60%7B%7D|^.zip?q=%20x"},
           Case{"http://h/a\tb\x7f", "http://h/a%09b%7F"},
           Case{"no scheme at all", "no%20scheme%20at%20all"},
       }) {
    // The host and the userinfo are never encoded, so the non-ASCII host and the "p w" password
    // pass through unchanged. A string with no scheme is encoded from end to end.
    EXPECT_EQ(request_url(c.written), c.sent) << c.written;
  }
}

}  // namespace
}  // namespace launcher::net
