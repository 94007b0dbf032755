#include "net/curl_setup.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "net/net_settings.h"
#include "util/ascii_text.h"

namespace launcher::net {
namespace {

constexpr long kMaxRedirects = 10;

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

// The certificates to trust when an extra CA is configured: libcurl's own CA
// bundle (the system's store) followed by the extra certificate. Setting the
// bundle as a blob replaces only the bundle file; the system's CA folder, when
// libcurl has one, stays in use. Built once per extra file and kept for the
// life of the process (never destroyed: transfers of detached tasks may still
// run while the process exits), so handles can point at it without copying.
util::Result<const std::string*> trust_bundle(const std::string& extra_ca) {
  static auto* mutex = new std::mutex;
  static auto* bundles = new std::map<std::string, std::string>;

  std::lock_guard lock(*mutex);
  if (auto found = bundles->find(extra_ca); found != bundles->end()) return &found->second;

  auto extra = read_whole_file(extra_ca);
  if (!extra) return util::fail("cannot read the CA file " + extra_ca);

  std::string bundle;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info != nullptr && info->cainfo != nullptr) {
    if (auto system = read_whole_file(info->cainfo)) bundle = std::move(*system);
  }
  if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  bundle += *extra;
  return &bundles->emplace(extra_ca, std::move(bundle)).first->second;
}

util::Status apply_tls_trust(CURL* handle) {
  const std::string extra_ca = extra_ca_file();
  if (extra_ca.empty()) return util::ok_status();  // libcurl's defaults: the system's store

  auto bundle = trust_bundle(extra_ca);
  if (!bundle) return util::failure_of(bundle);
  curl_blob blob{};
  blob.data = const_cast<char*>((*bundle)->data());
  blob.len = (*bundle)->size();
  blob.flags = CURL_BLOB_NOCOPY;  // the bundle lives as long as the process
  if (curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK) {
    return util::fail("the TLS library cannot take the CA certificates");
  }
  return util::ok_status();
}

}  // namespace

util::Status init_curl() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK) return util::fail(std::string("cannot initialise libcurl: ") + curl_easy_strerror(result));
  return util::ok_status();
}

util::Result<EasyHandle> new_easy_handle() {
  if (util::Status initialised = init_curl(); !initialised) return util::failure_of(initialised);
  EasyHandle handle(curl_easy_init());
  if (!handle) return util::fail("cannot create an HTTP client");
  if (util::Status applied = apply_client_defaults(handle.get()); !applied) return util::failure_of(applied);
  return handle;
}

util::Status apply_client_defaults(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  // An empty list asks for every encoding libcurl was built to decode.
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  // A proxy's CONNECT answer is not the server's: keep it out of header callbacks.
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  return apply_tls_trust(handle);
}

std::string curl_error_text(CURLcode code, const char* error_buffer) {
  if (error_buffer != nullptr && error_buffer[0] != '\0') {
    const std::string_view text = util::trim_back(error_buffer, "\r\n");
    if (!text.empty()) return std::string(text);
  }
  return curl_easy_strerror(code);
}

}  // namespace launcher::net
