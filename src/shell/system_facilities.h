#pragma once
// The URL opener and the folder picker. Both can be called from any thread; the
// GTK work runs on the main thread while the caller waits for its outcome.

#include <functional>
#include <optional>
#include <string>

#include "util/result.h"

namespace launcher::shell {

// Opens a URL of any scheme but "file" with the system's default handler, or an
// existing folder in the file manager; refuses everything else (see url_target.h).
// Returns once the handler has been started. Called from a worker thread.
util::Status open_with_system(const std::string& text);

// The same on the main thread: `done` is called there with the outcome.
void open_with_system_async(const std::string& text, std::function<void(util::Status)> done);

// The system's folder picker, with no title, start folder or owner window.
// None when it was cancelled or closed.
std::optional<std::string> pick_folder();

}  // namespace launcher::shell
