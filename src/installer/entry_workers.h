#pragma once
// Unpacks file entries on several threads at once. Entries are started in the
// order they are added, and only a few wait at a time, so memory stays bounded
// whatever the package. Of several failures, the one of the earliest entry is
// kept, as if the entries had been unpacked one after the other; entries after
// it are no longer started. Each entry written is reported to the progress;
// a failure stops it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installer/entry_progress.h"
#include "util/result.h"
#include "zip/zip_archive.h"

namespace launcher::installer {

class EntryWorkers {
 public:
  EntryWorkers(zip::Archive& archive, EntryProgress& progress, std::size_t threads);
  ~EntryWorkers();  // finishes the entries added
  EntryWorkers(const EntryWorkers&) = delete;
  EntryWorkers& operator=(const EntryWorkers&) = delete;

  // Queues entry `index` to be written to `target`; waits while the queue is full.
  void add(std::size_t index, std::filesystem::path target);
  // Waits until every entry added so far is written (or passed over).
  void wait_idle();
  // Records a failure of entry `index` found outside the workers.
  void fail_at(std::size_t index, std::string error);
  bool failed() const;
  // Waits for the entries added; gives the failure of the earliest entry, if any.
  util::Status finish();

 private:
  struct Job {
    std::size_t index = 0;
    std::filesystem::path target;
  };
  void run();
  util::Status write(const Job& job);
  void record(std::size_t index, std::string error);  // under mutex_

  zip::Archive& archive_;
  EntryProgress& entry_progress_;
  std::size_t queue_limit_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;  // workers wait here for jobs
  std::condition_variable progress_;    // the adding thread waits here for room or the end
  std::deque<Job> queue_;
  std::size_t busy_ = 0;
  bool stopping_ = false;
  std::optional<std::size_t> failed_index_;
  std::string failure_;
  std::vector<std::thread> threads_;
};

// How many threads unpack at once on this machine.
std::size_t unpacking_threads();

}  // namespace launcher::installer
