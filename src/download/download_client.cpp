#include "download/download_client.h"

#include <string_view>

#include "download/package_version.h"
#include "net/curl_setup.h"
#include "net/header_line.h"
#include "net/redirect_rule.h"
#include "net/request_url.h"
#include "util/ascii_text.h"
#include "util/env_setting.h"
#include "util/http_status.h"

namespace launcher::download {
namespace {

// Keeps the headers of the last response (a redirect's headers come first).
struct SizeHeaders {
  CURL* easy = nullptr;
  std::optional<std::string> content_length;
  std::optional<std::string> content_range;
  bool redirect_refused = false;  // the last response is a 3xx that is not followed
  bool head_done = false;         // the final answer's head has been read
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
  } else if (net::header_value(line, "content-range:", value)) {
    headers->content_range = std::string(value);
  } else if (net::is_head_end(line)) {
    if (net::refuses_redirect(headers->easy)) {
      headers->redirect_refused = true;
      return 0;  // or the client follows it
    }
    long code = 0;
    curl_easy_getinfo(headers->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 200 && !net::follows_redirect(headers->easy)) headers->head_done = true;
  } else {
    read_validator_header(line, headers->validators);
  }
  return size * count;
}

// The size request's GET wants the head only: its body is never read.
size_t refuse_body(char*, size_t, size_t, void*) { return 0; }

// What one size request (a HEAD, or a GET of the first byte) found.
struct SizeAnswer {
  long status = 0;
  SizeHeaders headers;
  std::optional<std::string> send_error;  // no usable answer came
  bool unusable_length = false;           // a Content-Length the client or we refused
};

SizeAnswer ask_size(const std::string& url, bool first_byte_get) {
  SizeAnswer answer;
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    answer.send_error = "failed to create an HTTP request";
    return answer;
  }
  char errbuf[CURL_ERROR_SIZE];
  answer.headers.easy = easy;
  util::Status configured = apply_download_settings(easy, errbuf);
  if (!configured) {
    curl_easy_cleanup(easy);
    answer.send_error = configured.error();
    return answer;
  }
  curl_easy_setopt(easy, CURLOPT_URL, net::request_url(url).c_str());  // libcurl keeps a copy
  if (first_byte_get) {
    curl_easy_setopt(easy, CURLOPT_RANGE, "0-0");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, refuse_body);
  } else {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  }
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_size_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &answer.headers);
  CURLcode code = curl_easy_perform(easy);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_easy_cleanup(easy);

  // The client refuses some malformed lengths itself (a sign, a letter) before
  // they reach us; they are no usable size either.
  answer.unusable_length =
      (answer.headers.content_length && !parse_content_length(*answer.headers.content_length)) ||
      (code == CURLE_WEIRD_SERVER_REPLY && std::string_view(errbuf).starts_with("Invalid Content-Length"));
  const bool body_refused = first_byte_get && code == CURLE_WRITE_ERROR && answer.headers.head_done;
  if (code != CURLE_OK && !body_refused && !answer.unusable_length && !answer.headers.redirect_refused) {
    answer.send_error = net::curl_error_text(code, errbuf);
  }
  return answer;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// A HEAD that signed URLs and some servers refuse while they serve a GET.
bool head_refused(long status) { return status == 403 || status == 405 || status == 501; }

// The package's size from a 2xx answer: a 206's Content-Range total, else the
// Content-Length of an answer that carries the whole package.
std::optional<std::uint64_t> size_of(const SizeAnswer& answer) {
  if (answer.status == 206) {
    auto range = parse_content_range(answer.headers.content_range.value_or(""));
    return range ? range->total : std::nullopt;
  }
  if (answer.unusable_length || !answer.headers.content_length) return std::nullopt;
  return parse_content_length(*answer.headers.content_length);
}

}  // namespace

util::Status apply_download_settings(CURL* easy, char* errbuf) {
  errbuf[0] = '\0';
  util::Status defaults = net::apply_client_defaults(easy);
  if (!defaults) return defaults;
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, nullptr);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, kDownloadRequestTimeoutSecs);
  const std::chrono::milliseconds connect_limit =
      util::milliseconds_setting("LAUNCHER_CONNECT_TIMEOUT_MS", std::chrono::seconds(kDownloadConnectTimeoutSecs));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_limit.count()));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, kDownloadIdleConnectionSecs);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kDownloadMaxRedirects);
  return util::ok_status();
}

std::chrono::milliseconds download_stall_limit() {
  return util::milliseconds_setting("LAUNCHER_CHUNK_STALL_LIMIT_MS", std::chrono::seconds(kDownloadStallLimitSecs));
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

std::optional<ContentRange> parse_content_range(std::string_view value) {
  value = net::trim_header_text(value);
  if (value.size() < 6 || !util::equals_ignoring_ascii_case(value.substr(0, 6), "bytes ")) return std::nullopt;
  value = net::trim_header_text(value.substr(6));
  const std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  ContentRange range;
  const std::string_view total = net::trim_header_text(value.substr(slash + 1));
  if (total != "*") {
    range.total = parse_content_length(total);
    if (!range.total) return std::nullopt;
  }
  const std::string_view span = net::trim_header_text(value.substr(0, slash));
  if (span == "*") return range;
  const std::size_t dash = span.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  range.first = parse_content_length(span.substr(0, dash));
  const auto last = parse_content_length(span.substr(dash + 1));
  if (!range.first || !last || *last < *range.first) return std::nullopt;
  range.last = *last;
  return range;
}

util::Result<PackageVersion> fetch_package_size(const std::string& url) {
  util::Status ready = net::init_curl();
  if (!ready) return util::failure_of(ready);
  SizeAnswer answer = ask_size(url, false);
  if (answer.send_error) return util::fail(*answer.send_error);
  const bool ask_by_get = head_refused(answer.status) || (is_success(answer.status) && !size_of(answer));
  if (ask_by_get) {
    SizeAnswer by_get = ask_size(url, true);
    if (!by_get.send_error && is_success(by_get.status) && size_of(by_get)) answer = std::move(by_get);
  }
  // An error page's length is not the package's size.
  if (!is_success(answer.status)) return util::fail("HTTP error: " + util::http_status_text(answer.status));
  auto size = size_of(answer);
  if (!size) return util::fail("无法获取文件大小");
  return PackageVersion{*size, std::move(answer.headers.validators)};
}

util::Result<std::shared_ptr<DownloadClient>> DownloadClient::create() {
  util::Status ready = net::init_curl();
  if (!ready) return util::failure_of(ready);
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return util::fail("failed to create the HTTP client");
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, kDownloadIdleConnectionsPerHost);
  // Parallel chunks are there for parallel connections: over HTTP/2 the client
  // would otherwise fold every later chunk onto one connection, which a
  // per-connection rate limit (as CDNs set) then throttles as one.
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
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
