#pragma once
// The whole-file SHA-256 of game.zip, taken while the download runs: a job on
// the pool for blocking work hashes the file towards the end of the finished
// chunks, going on as that end moves, so that at the end little is left to read.
// Finished chunks are never written again, so the bytes hashed stay the file's.

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>

#include "download/download_meta.h"
#include "download/sha256.h"
#include "util/result.h"

namespace launcher::download {

class PrefixDigest {
 public:
  explicit PrefixDigest(std::filesystem::path path);
  ~PrefixDigest();
  PrefixDigest(const PrefixDigest&) = delete;
  PrefixDigest& operator=(const PrefixDigest&) = delete;

  // Hashes on towards the end of the plan's leading run of finished chunks; a
  // job that is still busy takes the new end over.
  void advance(const DownloadMeta& meta);

  // Forgets what was hashed, for a plan whose finished chunks were reset.
  void restart();

  // The digest of the whole file: the rest is read here, to the file's end.
  util::Result<std::string> finish();

 private:
  struct State {
    Sha256 sha;
    std::mutex mutex;          // guards the fields below; sha belongs to the running job
    std::uint64_t hashed = 0;  // bytes fed to sha, from the file's start
    std::uint64_t target = 0;  // where the job is to stop
    bool running = false;      // a job is at work
    bool failed = false;       // a read failed: finish() reads everything again
  };
  static void hash_to_target(State& state, const std::filesystem::path& path);
  void wait_for_job();

  std::filesystem::path path_;
  std::unique_ptr<State> state_;
  std::future<void> job_;
};

}  // namespace launcher::download
