#pragma once
// What every HTTP client of the native side shares: libcurl's one-time set-up,
// the client defaults (redirects, proxies from the environment, decompression,
// TLS trust) and the text of a failed transfer.

#include <curl/curl.h>

#include <memory>
#include <string>

#include "util/result.h"

namespace launcher::net {

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

// Initialises libcurl once per process; safe to call from any thread, any number of times.
util::Status init_curl();

// A new easy handle with apply_client_defaults applied. Fails with a message text
// (never an abort) when libcurl cannot be set up or the extra CA file cannot be read.
util::Result<EasyHandle> new_easy_handle();

// The defaults of every client: HTTP and HTTPS only, redirects followed (up to 10;
// the header callback must refuse those redirect_rule.h does not allow),
// proxies from the standard environment variables, every compression libcurl can
// decode accepted and decoded, no signals (handles are used on worker threads),
// and TLS trust: the system's store, plus the extra CA file when one is configured.
util::Status apply_client_defaults(CURL* handle);

// The text of a failed transfer: the handle's error buffer when it says something,
// else libcurl's description of the code.
std::string curl_error_text(CURLcode code, const char* error_buffer);

}  // namespace launcher::net
