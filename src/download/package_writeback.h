#pragma once
// Keeps the disk writing game.zip while the transfers fill it. Left alone, the
// kernel holds written bytes in memory for many seconds, so the flush before a
// save (and the last one, at the end of a download) waits for everything written
// since the previous save. Here, once enough new bytes have been written, a job
// on the pool for blocking work asks the kernel to start writing the file's dirty
// pages out, without waiting for them; a flush then finds little left to do.

#include <cstdint>
#include <filesystem>
#include <future>

namespace launcher::download {

class PackageWriteback {
 public:
  explicit PackageWriteback(std::filesystem::path path);
  ~PackageWriteback();  // waits for a running job
  PackageWriteback(const PackageWriteback&) = delete;
  PackageWriteback& operator=(const PackageWriteback&) = delete;

  // Takes the download's byte counter (which may restart lower at a new pass)
  // and starts a write-out when it has grown enough since the last one.
  void note_downloaded(std::uint64_t downloaded);

 private:
  std::filesystem::path path_;
  std::uint64_t started_at_ = 0;  // the counter when the last write-out was started
  std::future<void> job_;
};

}  // namespace launcher::download
