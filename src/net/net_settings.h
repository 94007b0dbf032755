#pragma once
// Process-wide settings of the HTTPS clients (configuration request, downloads).
// The launcher uses the built-in values; the headless harness may replace them
// from its command line before the first request.

#include <string>

namespace launcher::net {

// The configuration service's address without its query: "https://" + the
// configured host + "/quarn/v1/ucenter/api/other/pc-downloader.php", unless replaced.
std::string config_api_url();
void set_config_api_url_override(std::string url);

// A PEM file of an extra CA that every HTTPS client trusts besides the system's
// store; empty for none. The build's LAUNCHER_EXTRA_CA_FILE unless replaced.
std::string extra_ca_file();
void set_extra_ca_file(std::string path);

}  // namespace launcher::net
