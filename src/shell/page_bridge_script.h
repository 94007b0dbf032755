#pragma once
// The script injected at the start of every page: the page's bridge, the drag
// region and the link-click handling.

#include <string>

namespace launcher::shell {

// The script with the default install folder filled in; link clicks are handed to
// the URL opener when handle_link_clicks is set. Every call the script makes
// carries call_token (see Bridge).
std::string page_bridge_script(const std::string& default_install_dir, bool handle_link_clicks,
                               const std::string& call_token);

}  // namespace launcher::shell
