/*
 * Implements the windowless application handle: events become lines of the answer file, no label
 * finds a window, URLs go to standard error and the folder picker returns nothing.
 */
#include "harness/headless_app.h"

#include <cstdio>

#include "util/console.h"

namespace launcher::harness {

util::Status HeadlessApp::emit(std::string_view event, std::string payload_json) {
  out_->write_event(event, payload_json);
  return util::ok_status();
}

std::shared_ptr<command::Window> HeadlessApp::window(std::string_view) { return nullptr; }

util::Status HeadlessApp::open_url(const std::string& url) {
  util::write_console(stderr, url + "\n");
  return util::ok_status();
}

std::optional<std::string> HeadlessApp::pick_folder() { return std::nullopt; }

}  // namespace launcher::harness
