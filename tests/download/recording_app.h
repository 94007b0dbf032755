#pragma once
// An application handle for in-process download tests: it keeps every event and
// lets a test wait for one.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "command/app_handle.h"

namespace launcher::testing {

struct RecordedEvent {
  std::string name;
  std::string payload;
};

class RecordingApp : public AppHandle {
 public:
  Status emit(std::string_view event, std::string payload_json) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), std::move(payload_json)});
    }
    changed_.notify_all();
    return ok_status();
  }
  std::shared_ptr<Window> window(std::string_view) override { return nullptr; }
  Status open_url(const std::string&) override { return ok_status(); }
  std::optional<std::string> pick_folder() override { return std::nullopt; }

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

  std::vector<RecordedEvent> events(std::string_view name = {}) {
    std::lock_guard lock(mutex_);
    std::vector<RecordedEvent> out;
    for (const auto& e : events_) {
      if (name.empty() || e.name == name) out.push_back(e);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

}  // namespace launcher::testing
