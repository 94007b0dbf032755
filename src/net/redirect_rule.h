#pragma once
// Which redirects the HTTP clients follow. Told to follow, libcurl goes to the
// Location of any 3xx answer (a 300, a 304, a 399 too) and to any scheme the
// client speaks. Ours follow only 301, 302, 303, 307 and 308, and never from
// https to http: the configuration and the package's address and digest must
// not travel in clear text once the exchange is secure.
//
// libcurl has no option for this, so every header callback asks at the blank
// line that ends each answer's head. An answer that is not followed is the final
// one; when it carries a Location the callback must end the transfer there
// (return 0), or libcurl follows it anyway.

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace launcher::net {

// The rule: an answer with this status and Location (absolute or relative),
// given to a request for from_url, may be followed. A Location that does not
// resolve against from_url is not followed.
bool may_follow_redirect(long status, std::string_view from_url, std::string_view location);

// In a header callback of handle, at the end of an answer's head: whether
// libcurl goes on to another answer, that is, the answer is a redirect the rule
// allows. The first non-empty Location counts, as for libcurl.
bool follows_redirect(CURL* handle);

// In a header callback of handle, at the end of an answer's head: whether the
// answer is a 3xx that is not followed, and so the final answer.
bool refuses_redirect(CURL* handle);

// In a header callback of handle, at the end of an answer's head: when the
// answer is a redirect (301, 302, 303, 307, 308) refused only because it leads
// from https to http, a text that says so, with the status and the Location;
// empty otherwise.
std::string refused_downgrade_text(CURL* handle);

}  // namespace launcher::net
