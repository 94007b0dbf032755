#include "download/download_client.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "download/package_version.h"
#include "net/curl_setup.h"
#include "net/header_line.h"
#include "net/redirect_rule.h"
#include "util/http_status.h"

namespace launcher::download {
namespace {

// Keeps the headers of the last response (a redirect's headers come first).
struct SizeHeaders {
  CURL* easy = nullptr;
  std::optional<std::string> content_length;
  bool redirect_refused = false;  // the last response is a 3xx that is not followed
  AnswerValidators validators;
};

size_t on_size_header(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<SizeHeaders*>(user);
  std::string_view line(data, size * count);
  std::string_view value;
  if (net::is_status_line(line)) {
    CURL* easy = headers->easy;  // a new answer: forget the last one's headers
    *headers = SizeHeaders{};
    headers->easy = easy;
  } else if (net::header_value(line, "content-length:", value)) {
    headers->content_length = std::string(value);
  } else if (net::is_head_end(line)) {
    if (net::refuses_redirect(headers->easy)) {
      headers->redirect_refused = true;
      return 0;  // or the client follows it
    }
  } else {
    read_validator_header(line, headers->validators);
  }
  return size * count;
}

}  // namespace

util::Status apply_download_settings(CURL* easy, char* errbuf) {
  errbuf[0] = '\0';
  util::Status defaults = net::apply_client_defaults(easy);
  if (!defaults) return defaults;
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, nullptr);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, kDownloadRequestTimeoutSecs);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kDownloadConnectTimeoutSecs);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kDownloadIdleConnectionSecs);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kDownloadMaxRedirects);
  return util::ok_status();
}

std::chrono::milliseconds download_stall_limit() {
  if (const char* text = std::getenv("LAUNCHER_CHUNK_STALL_LIMIT_MS")) {
    const std::string_view value(text);
    long ms = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
    if (ec == std::errc() && end == value.data() + value.size() && ms > 0) return std::chrono::milliseconds(ms);
  }
  return std::chrono::seconds(kDownloadStallLimitSecs);
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  for (char c : value) {
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return std::nullopt;
  }
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

util::Result<PackageVersion> fetch_package_size(const std::string& url) {
  util::Status ready = net::init_curl();
  if (!ready) return util::failure_of(ready);
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return util::fail("failed to create an HTTP request");
  char errbuf[CURL_ERROR_SIZE];
  SizeHeaders headers;
  headers.easy = easy;
  util::Status configured = apply_download_settings(easy, errbuf);
  if (!configured) {
    curl_easy_cleanup(easy);
    return util::failure_of(configured);
  }
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_size_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &headers);
  CURLcode code = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(easy);

  // The client refuses some malformed lengths itself (a sign, a letter) before
  // they reach us; they are no usable size either.
  const bool unusable_length =
      (headers.content_length && !parse_content_length(*headers.content_length)) ||
      (code == CURLE_WEIRD_SERVER_REPLY && std::string_view(errbuf).starts_with("Invalid Content-Length"));
  if (code != CURLE_OK && !unusable_length && !headers.redirect_refused)
    return util::fail(net::curl_error_text(code, errbuf));
  // An error page's length is not the package's size.
  if (status < 200 || status > 299) return util::fail("HTTP error: " + util::http_status_text(status));
  if (!headers.content_length || unusable_length) return util::fail("无法获取文件大小");
  auto size = parse_content_length(*headers.content_length);
  if (!size) return util::fail("无法获取文件大小");
  return PackageVersion{*size, std::move(headers.validators)};
}

util::Result<std::shared_ptr<DownloadClient>> DownloadClient::create() {
  util::Status ready = net::init_curl();
  if (!ready) return util::failure_of(ready);
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return util::fail("failed to create the HTTP client");
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kDownloadIdleConnectionsPerHost);
  return std::shared_ptr<DownloadClient>(new DownloadClient(multi));
}

DownloadClient::~DownloadClient() {
  for (CURL* easy : spare_) curl_easy_cleanup(easy);
  curl_multi_cleanup(multi_);
}

CURL* DownloadClient::take_easy() {
  if (spare_.empty()) return curl_easy_init();
  CURL* easy = spare_.back();
  spare_.pop_back();
  return easy;
}

void DownloadClient::release_easy(CURL* easy) {
  curl_easy_reset(easy);
  spare_.push_back(easy);
}

}  // namespace launcher::download
