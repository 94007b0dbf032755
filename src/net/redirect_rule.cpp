/*
 * Applies the redirect rule at the end of each answer's head. It reads the status, the first
 * non-empty Location and the effective URL from the handle, resolves the Location against that URL
 * with libcurl's URL parser, and compares the two schemes. follows_redirect and refuses_redirect
 * split 3xx answers into those libcurl may follow and final ones, and refused_downgrade_text
 * explains the one refusal caused by the scheme.
 */
#include "net/redirect_rule.h"

#include <memory>
#include <optional>
#include <string>

#include "util/ascii_text.h"
#include "util/http_status.h"

namespace launcher::net {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The scheme of the url (lower case), after resolving location against it when
// one is given; none when either does not parse.
std::optional<std::string> scheme_of(std::string_view url_text, std::optional<std::string_view> location) {
  Url url(curl_url());
  if (!url) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(url_text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  // The flags libcurl itself resolves a Location with.
  if (location && curl_url_set(url.get(), CURLUPART_URL, std::string(*location).c_str(),
                               CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return std::nullopt;
  }
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  std::string text = util::ascii_lowercase(scheme);
  curl_free(scheme);
  return text;
}

// The first non-empty Location of the answer whose head handle has just read.
std::optional<std::string> location_of_answer(CURL* handle) {
  curl_header* header = nullptr;
  // The index walks every Location of the latest request (-1) in header order, passing over empty
  // ones.
  for (std::size_t index = 0; curl_easy_header(handle, "Location", index, CURLH_HEADER, -1, &header) == CURLHE_OK;
       ++index) {
    if (header->value != nullptr && header->value[0] != '\0') return std::string(header->value);
  }
  return std::nullopt;
}

long status_of_answer(CURL* handle) {
  long status = 0;
  // Stays 0 when libcurl cannot report a code, and 0 is never treated as a redirect.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

bool may_follow_redirect(long status, std::string_view from_url, std::string_view location) {
  if (!is_redirect_status(status)) return false;
  const std::optional<std::string> from = scheme_of(from_url, std::nullopt);
  const std::optional<std::string> to = scheme_of(from_url, location);
  if (!from || !to) return false;
  // For example, http to https, http to http and https to https pass, while https to http fails.
  return *to == "https" || (*to == "http" && *from == "http");
}

bool follows_redirect(CURL* handle) {
  const long status = status_of_answer(handle);
  if (!is_redirect_status(status)) return false;
  const std::optional<std::string> location = location_of_answer(handle);
  char* from_url = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &from_url);
  return location && from_url != nullptr && may_follow_redirect(status, from_url, *location);
}

std::string refused_downgrade_text(CURL* handle) {
  const long status = status_of_answer(handle);
  if (!is_redirect_status(status)) return "";
  const std::optional<std::string> location = location_of_answer(handle);
  char* from_url = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &from_url);
  if (!location || from_url == nullptr) return "";
  // An unparsable URL gives none, which compares unequal to both schemes, so the text stays empty.
  if (scheme_of(from_url, std::nullopt) != "https" || scheme_of(from_url, *location) != "http") return "";
  return "已拒绝从 https 重定向到 http（" + util::http_status_text(status) + "，Location: " + *location + "）";
}

bool refuses_redirect(CURL* handle) {
  const long status = status_of_answer(handle);
  // A 300 or 304 is never followed, so here it counts as refused and therefore as the final
  // answer.
  return status >= 300 && status <= 399 && !follows_redirect(handle);
}

}  // namespace launcher::net
