#include "installer/entry_progress.h"

#include <algorithm>
#include <utility>

namespace launcher::installer {

EntryProgress::EntryProgress(std::function<void(std::size_t)> send, std::size_t total)
    : send_(std::move(send)), done_(total, false), last_(total) {}

void EntryProgress::start() {
  std::lock_guard lock(mutex_);
  if (sent_ > 0 || done_.empty()) return;
  send_(0);
  sent_ = 1;
}

void EntryProgress::done(std::size_t index) {
  std::lock_guard lock(mutex_);
  if (index >= done_.size()) return;
  done_[index] = true;
  // The events go out under the lock, so that they leave in entry order.
  while (sent_ > 0 && sent_ < done_.size() && sent_ <= last_ && done_[sent_ - 1]) {
    send_(sent_);
    ++sent_;
  }
}

void EntryProgress::stop_after(std::size_t index) {
  std::lock_guard lock(mutex_);
  last_ = std::min(last_, index);
}

}  // namespace launcher::installer
