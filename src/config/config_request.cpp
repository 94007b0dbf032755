#include "config/config_request.h"

#include <chrono>
#include <string>
#include <string_view>

#include "config/app_id.h"
#include "log/logger.h"
#include "net/curl_setup.h"
#include "net/header_line.h"
#include "net/net_settings.h"
#include "net/redirect_rule.h"
#include "net/response_text.h"
#include "util/env_setting.h"
#include "util/http_status.h"

namespace launcher::config {
namespace {

// The whole exchange (connecting, sending, the head and the body) ends after
// this long; tests change it through LAUNCHER_CONFIG_TIMEOUT_MS.
constexpr auto kRequestTimeout = std::chrono::seconds(10);

// Far above any real configuration; a larger answer (a compressed one can inflate
// a thousandfold) is refused before it costs time and memory.
constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;
constexpr std::string_view kBodyTooLarge = "the response body exceeds 4 MiB";

// What one exchange has seen so far. libcurl reports every response head it
// reads (interim answers and followed redirects too); the head of the final
// response marks the line between a request failure and a read failure.
struct Exchange {
  CURL* handle = nullptr;
  bool in_head = false;
  long head_status = 0;
  bool final_head_seen = false;
  long final_status = 0;
  std::string body;
  bool body_too_large = false;
  std::string refused_downgrade;  // why a redirect into clear text was not followed
};

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);

  if (net::is_status_line(line)) {
    exchange.in_head = true;
    exchange.head_status = net::status_of_status_line(line);
    return length;
  }
  if (!exchange.in_head) return length;  // trailers after the body
  if (!net::is_head_end(line)) return length;

  exchange.in_head = false;
  const long status = exchange.head_status;
  const bool interim = status >= 100 && status <= 199;
  if (interim || net::follows_redirect(exchange.handle)) return length;

  exchange.final_head_seen = true;
  exchange.final_status = status;
  exchange.refused_downgrade = net::refused_downgrade_text(exchange.handle);
  // A failure status ends the exchange here: its body is not read.
  return status >= 200 && status <= 299 ? length : 0;
}

std::size_t on_body_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (size * count > kMaxBodyBytes - exchange.body.size()) {
    exchange.body_too_large = true;
    return 0;  // ends the transfer as a read failure
  }
  try {
    exchange.body.append(data, size * count);
  } catch (const std::bad_alloc&) {
    return 0;  // ends the transfer as a read failure
  }
  return size * count;
}

std::string network_failure(const std::string& app_id, const std::string& cause) {
  return "网络请求失败（app_id=" + app_id + "）: " + cause;
}

std::string status_failure(long status, const std::string& app_id, const std::string& url) {
  return "服务器返回错误 " + util::http_status_text(status) + "（app_id=" + app_id + "，URL=" + url + "）";
}

std::string read_failure(const std::string& app_id, const std::string& cause) {
  return "读取响应失败（app_id=" + app_id + "）: " + cause;
}

std::string parse_failure(const std::string& app_id, const std::string& cause) {
  return "配置解析失败（app_id=" + app_id + "）: " + cause;
}

}  // namespace

util::Result<GameConfig> fetch_game_config() {
  const std::string app_id = read_app_id();
  const std::string url = net::config_api_url() + "?app_id=" + app_id;
  log::log_message(log::LogLevel::Info, "config", "请求配置 API: " + url + " (app_id=" + app_id + ")");

  auto client = net::new_easy_handle();
  if (!client) return util::fail(network_failure(app_id, client.error()));
  CURL* handle = client->get();

  Exchange exchange;
  exchange.handle = handle;
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  const auto timeout = util::milliseconds_setting("LAUNCHER_CONFIG_TIMEOUT_MS", kRequestTimeout);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body_data);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);

  const CURLcode code = curl_easy_perform(handle);
  if (!exchange.refused_downgrade.empty()) return util::fail(network_failure(app_id, exchange.refused_downgrade));
  if (exchange.final_head_seen && (exchange.final_status < 200 || exchange.final_status > 299)) {
    return util::fail(status_failure(exchange.final_status, app_id, url));
  }
  if (exchange.body_too_large) return util::fail(read_failure(app_id, std::string(kBodyTooLarge)));
  if (code != CURLE_OK) {
    const std::string cause = net::curl_error_text(code, error_buffer);
    return util::fail(exchange.final_head_seen ? read_failure(app_id, cause) : network_failure(app_id, cause));
  }
  // A 3xx answer with a Location that libcurl did not follow is the final answer.
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return util::fail(status_failure(status, app_id, url));

  const char* content_type = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type);
  const std::string text = net::decode_body_text(exchange.body, content_type != nullptr ? content_type : "");

  util::Result<GameConfig> config = read_game_config(text);
  if (!config) return util::fail(parse_failure(app_id, config.error()));
  log::log_message(log::LogLevel::Info, "config", "配置加载成功: " + config->game.name + " (" + config->game.id + ")");
  return config;
}

}  // namespace launcher::config
