#pragma once
// The HTTP side of a download: the client settings shared by the size request and
// the chunk requests, the size request itself, and the client a download keeps.

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/package_version.h"
#include "util/result.h"

namespace launcher::download {

// Time limits of one request (connection, headers and body) and of its connect
// (tests raise the connect's through LAUNCHER_CONNECT_TIMEOUT_MS: a TLS
// handshake of a sanitizer build on a loaded machine takes longer).
inline constexpr long kDownloadRequestTimeoutSecs = 30;
inline constexpr long kDownloadConnectTimeoutSecs = 10;
// A chunk GET has no limit on its whole length, so that a slow line finishes:
// it ends only when no body byte has come for this long.
inline constexpr long kDownloadStallLimitSecs = 30;
inline constexpr long kDownloadIdleConnectionSecs = 90;
inline constexpr long kDownloadIdleConnectionsPerHost = 8;
inline constexpr long kDownloadMaxRedirects = 10;

// Applies the download client's settings to a fresh easy handle: the defaults
// of every client of ours (TLS trust among them), the time limits and the pool's
// idle limit, and no content coding, so that byte offsets are the package's own.
// errbuf must hold CURL_ERROR_SIZE bytes and outlive the transfer.
util::Status apply_download_settings(CURL* easy, char* errbuf);

// kDownloadStallLimitSecs, or the milliseconds in LAUNCHER_CHUNK_STALL_LIMIT_MS
// when that holds a positive number (tests lower the limit so).
std::chrono::milliseconds download_stall_limit();

// A Content-Length value read strictly: visible ASCII or tabs only, an optional
// "+" and decimal digits making up the whole value, fitting in 64 bits.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// A Content-Range value: "bytes FIRST-LAST/TOTAL" or "bytes */TOTAL" (the unit
// in any letter case, TOTAL "*" when unknown).
struct ContentRange {
  std::optional<std::uint64_t> first;  // with last, none for "*"
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

// The size request: HEAD on url, redirects followed; the package's size and
// validators. URLs signed for GET alone refuse a HEAD (403, 405, 501), and some
// servers answer it without a length: then a GET of the first byte
// ("Range: bytes=0-0") tells the size by its Content-Range total (or, from a
// server that ignores the range, its Content-Length; no body is read). Fails with
// the client's text, "HTTP error: {}" for a status outside 200..299, or
// "无法获取文件大小".
util::Result<PackageVersion> fetch_package_size(const std::string& url);

// The connection pool of one download: a multi handle (which keeps the idle
// connections between requests and passes) and a stock of easy handles. Used by
// one download loop at a time.
class DownloadClient {
 public:
  static util::Result<std::shared_ptr<DownloadClient>> create();
  ~DownloadClient();
  DownloadClient(const DownloadClient&) = delete;
  DownloadClient& operator=(const DownloadClient&) = delete;

  CURLM* multi() const { return multi_; }
  // An easy handle with no options set; give it back with release_easy.
  CURL* take_easy();
  void release_easy(CURL* easy);

 private:
  explicit DownloadClient(CURLM* multi) : multi_(multi) {}
  CURLM* multi_;
  std::vector<CURL*> spare_;
};

}  // namespace launcher::download
