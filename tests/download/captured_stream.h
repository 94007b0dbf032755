/*
 * Points a descriptor such as standard error at a file for the object's lifetime and puts the old
 * target back on destruction. text rereads the whole file, wait_for polls it, and count_of counts
 * matches in it.
 */
#pragma once
// Captures what the process writes to standard error (or output) into a file
// that the test can read while the writing goes on.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace launcher::testing {

class CapturedStream {
 public:
  CapturedStream(int fd, std::filesystem::path file) : fd_(fd), file_(std::move(file)) {
    // Flushes stdio first so output buffered before the capture goes to the old target, not into
    // the file.
    std::fflush(nullptr);
    saved_ = ::dup(fd_);
    int out = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(out, fd_);
    ::close(out);
  }
  ~CapturedStream() {
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  std::string text() const {
    // Flushes so output still buffered in stdio shows up in the file read.
    std::fflush(nullptr);
    std::ifstream in(file_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  bool wait_for(const std::string& needle, std::chrono::milliseconds timeout) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (text().find(needle) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  int fd_;
  std::filesystem::path file_;
  int saved_ = -1;
};

inline std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  // Each search resumes one past the last hit, so overlapping matches count: "aaa" holds "aa"
  // twice.
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

}  // namespace launcher::testing
