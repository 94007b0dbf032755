#pragma once
// The install://progress events of one extraction. Entries are unpacked several
// at a time, yet the events go out one by one in entry order, and an entry's
// event only once every entry before it is unpacked: the page never sees an
// entry past one that failed.

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace launcher::installer {

class EntryProgress {
 public:
  // `send` sends the event of the entry with that index; it is called in entry
  // order, never twice at once.
  EntryProgress(std::function<void(std::size_t)> send, std::size_t total);

  // Sends the first entry's event.
  void start();
  // Entry `index` is unpacked: the events of the entries that may now go out are sent.
  void done(std::size_t index);
  // Entry `index` failed: no event of a later entry is sent.
  void stop_after(std::size_t index);

 private:
  std::function<void(std::size_t)> send_;
  std::mutex mutex_;
  std::vector<bool> done_;
  std::size_t sent_ = 0;  // events sent so far, the events of entries 0 .. sent_ - 1
  std::size_t last_ = 0;  // the last entry whose event may go out
};

}  // namespace launcher::installer
