#pragma once
// What the commands need from the desktop shell. The GTK shell implements it for
// the real window; the headless harness implements it for tests and tools.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace launcher::command {

// One window of the shell, addressed by its label. Every operation is carried to
// the window's thread; the maximised question waits for the answer.
class Window {
 public:
  virtual ~Window() = default;
  virtual util::Result<bool> is_maximized() = 0;
  virtual util::Status maximize() = 0;
  virtual util::Status unmaximize() = 0;
  virtual util::Status minimize() = 0;
  virtual util::Status close() = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends an event with a compact JSON payload to every window, in call order.
  virtual util::Status emit(std::string_view event, std::string payload_json) = 0;

  // The window with this label, or null when there is none (never in the harness).
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;

  // Hands a URL (or an existing folder) to the system's default handler; returns
  // once the handler has been started.
  virtual util::Status open_url(const std::string& url) = 0;

  // The system's folder picker, blocking the calling thread until it closes.
  // None when cancelled.
  virtual std::optional<std::string> pick_folder() = 0;
};

}  // namespace launcher::command
