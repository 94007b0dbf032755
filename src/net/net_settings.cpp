/*
 * Holds the two process-wide network settings behind one mutex, each an optional override that
 * falls back to a value fixed by the build. The getters return copies, so no caller keeps a
 * reference into the shared state.
 */
#include "net/net_settings.h"

#include <mutex>
#include <optional>

// Both come from the build (CMake cache variables of the same names).
#ifndef LAUNCHER_CONFIG_HOST
#error "LAUNCHER_CONFIG_HOST must be defined by the build"
#endif
#ifndef LAUNCHER_EXTRA_CA_FILE
#define LAUNCHER_EXTRA_CA_FILE ""
#endif

namespace launcher::net {
namespace {

struct Settings {
  std::mutex mutex;
  std::optional<std::string> config_api_url;
  // An empty optional means not replaced; a replaced empty path means no extra CA, even when the
  // build names one.
  std::optional<std::string> extra_ca_file;
};

Settings& settings() {
  static Settings* s = new Settings;  // read by detached tasks until the process ends
  return *s;
}

}  // namespace

std::string config_api_url() {
  Settings& s = settings();
  std::lock_guard lock(s.mutex);
  if (s.config_api_url) return *s.config_api_url;
  return std::string("https://") + LAUNCHER_CONFIG_HOST + "/quarn/v1/ucenter/api/other/pc-downloader.php";
}

void set_config_api_url_override(std::string url) {
  Settings& s = settings();
  std::lock_guard lock(s.mutex);
  s.config_api_url = std::move(url);
}

std::string extra_ca_file() {
  Settings& s = settings();
  std::lock_guard lock(s.mutex);
  if (s.extra_ca_file) return *s.extra_ca_file;
  return LAUNCHER_EXTRA_CA_FILE;
}

void set_extra_ca_file(std::string path) {
  Settings& s = settings();
  std::lock_guard lock(s.mutex);
  s.extra_ca_file = std::move(path);
}

}  // namespace launcher::net
