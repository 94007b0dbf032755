#pragma once
// Test doubles of the shell: an application handle that keeps every event (and
// lets a test wait for one) and has an optional window "main" that records what
// was asked of it, and a responder that keeps its answer.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/invoke.h"
#include "command/app_handle.h"

namespace launcher::testing {

class FakeWindow : public command::Window {
 public:
  bool maximized = false;
  bool question_fails = false;
  std::optional<std::string> failure;  // every operation fails with this text
  std::vector<std::string> calls;

  util::Result<bool> is_maximized() override {
    calls.emplace_back("is_maximized");
    if (question_fails) return util::fail("window is gone");
    return maximized;
  }
  util::Status maximize() override {
    return record("maximize", [this] { maximized = true; });
  }
  util::Status unmaximize() override {
    return record("unmaximize", [this] { maximized = false; });
  }
  util::Status minimize() override {
    return record("minimize", [] {});
  }
  util::Status close() override {
    return record("close", [] {});
  }

 private:
  template <class Change>
  util::Status record(const char* name, Change change) {
    calls.emplace_back(name);
    if (failure) return util::fail(*failure);
    change();
    return util::ok_status();
  }
};

struct RecordedEvent {
  std::string name;
  std::string payload;

  bool operator==(const RecordedEvent&) const = default;
};

class FakeApp : public command::AppHandle {
 public:
  std::shared_ptr<FakeWindow> main_window;  // null: no window "main"
  std::optional<std::string> picked_folder;
  std::optional<std::string> open_failure;
  std::vector<std::string> opened;
  std::vector<std::string> asked_labels;

  util::Status emit(std::string_view event, std::string payload_json) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), std::move(payload_json)});
    }
    changed_.notify_all();
    return util::ok_status();
  }
  std::shared_ptr<command::Window> window(std::string_view label) override {
    asked_labels.emplace_back(label);
    return label == "main" ? main_window : nullptr;
  }
  util::Status open_url(const std::string& url) override {
    opened.push_back(url);
    if (open_failure) return util::fail(*open_failure);
    return util::ok_status();
  }
  std::optional<std::string> pick_folder() override { return picked_folder; }

  // The first event named `name` (after the first `skip` of them), waiting for it.
  std::optional<RecordedEvent> wait_event(std::string_view name, std::chrono::milliseconds timeout,
                                          std::size_t skip = 0) {
    std::unique_lock lock(mutex_);
    std::optional<RecordedEvent> found;
    changed_.wait_for(lock, timeout, [&] {
      std::size_t seen = 0;
      for (const auto& e : events_) {
        if (e.name == name && seen++ == skip) {
          found = e;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // Waits until pred(events) holds.
  template <class Pred>
  bool wait_until(std::chrono::milliseconds timeout, Pred pred) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pred(events_); });
  }

  // The events so far, all or those named `name`.
  std::vector<RecordedEvent> events(std::string_view name = {}) {
    std::lock_guard lock(mutex_);
    std::vector<RecordedEvent> out;
    for (const auto& e : events_) {
      if (name.empty() || e.name == name) out.push_back(e);
    }
    return out;
  }

  // The payloads of the events named `name`, in order.
  std::vector<std::string> payloads(std::string_view name) {
    std::vector<std::string> out;
    for (RecordedEvent& e : events(name)) out.push_back(std::move(e.payload));
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

// Keeps the one answer; wait() blocks until it has come.
class RecordingResponder : public app::Responder {
 public:
  void resolve(std::string json_value) override { set(true, std::move(json_value)); }
  void reject(std::string message) override { set(false, std::move(message)); }

  bool answered() {
    std::lock_guard lock(mutex_);
    return answers_ > 0;
  }
  int answer_count() {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  // True with the answer, or false after the timeout.
  bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return answers_ > 0; });
  }
  bool ok() {
    std::lock_guard lock(mutex_);
    return ok_;
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  void set(bool ok, std::string text) {
    std::lock_guard lock(mutex_);
    ++answers_;
    ok_ = ok;
    text_ = std::move(text);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int answers_ = 0;
  bool ok_ = false;
  std::string text_;
};

}  // namespace launcher::testing
