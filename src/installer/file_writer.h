#pragma once
// Writes the unpacked files on a thread of its own, so that decompressing the
// next piece of an entry overlaps with the kernel copying the previous one into
// its file. Pieces are written in the order they were given; the first failure
// is kept, and files handed over after it are only closed.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "util/result.h"

namespace launcher::installer {

class FileWriter {
 public:
  FileWriter();
  ~FileWriter();  // finishes what is queued
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Queues a copy of the data for the open file `fd`. Waits while the queue is
  // full. Gives the first failure so far.
  Status write(int fd, std::span<const std::byte> data);
  // Queues the closing of `fd` (the writer owns it from now on).
  void close(int fd);
  // Waits until everything queued is done; gives the first failure.
  Status finish();

 private:
  struct Job {
    int fd = -1;
    std::vector<std::byte> data;
    bool close = false;
  };
  void run();
  void push(Job job);
  Status failure() const;  // under mutex_

  static constexpr std::size_t kQueueLimit = 16;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::vector<std::vector<std::byte>> spare_;  // buffers to reuse
  bool busy_ = false;
  bool stopping_ = false;
  std::optional<std::string> error_;
  std::thread thread_;
};

}  // namespace launcher::installer
