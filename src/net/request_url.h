#pragma once
// A URL as a person writes it into a configuration ("https://cdn/游戏 1.0.zip"),
// made into the URL a request sends, the way a browser's address bar does:
// the blanks around it are dropped, and after the host every byte that a URL
// may not hold as it stands (a space, a byte outside ASCII, " < > ` { }) is
// percent-encoded. The scheme, the host and every %XX already there stay as
// written, so a URL that is already valid is sent unchanged. libcurl refuses a
// URL with a space, and sends other bytes outside ASCII raw, which servers may
// refuse.

#include <string>
#include <string_view>

namespace launcher::net {

std::string request_url(std::string_view written);

}  // namespace launcher::net
