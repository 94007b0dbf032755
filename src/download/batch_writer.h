#pragma once
// Writes a transfer's received bytes into game.zip on the pool for blocking work,
// so that the thread driving the transfers spends its time receiving: batches are
// written while the next ones fill. A few writes may be in flight; their bytes
// count as written in order, each once it and every write before it have ended,
// so the count only ever covers bytes the file has taken. Each job also feeds
// its written bytes, still in its cache, to the SHA-256 of everything written,
// in the order of the writes.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/sha256.h"

namespace launcher::download {

class BatchWriter {
 public:
  BatchWriter();
  ~BatchWriter();  // waits for the writes in flight
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // The bytes collected for the next write.
  std::vector<char>& batch() { return filling_; }
  // Bytes of the writes in flight, not yet counted as written.
  std::uint64_t in_flight() const { return in_flight_; }

  // How a write ended: the bytes it put in the file, or the errno of its failure.
  struct Outcome {
    std::uint64_t written = 0;
    int error = 0;
  };

  // Starts writing the batch at offset in fd (the batch then collects anew),
  // first waiting for the oldest write when too many are in flight. Gives the
  // outcome of the earlier writes that have ended meanwhile.
  Outcome start(int fd, std::uint64_t offset);
  // Waits for every write in flight and gives their outcome.
  Outcome finish();
  // The SHA-256 of every byte written, as 64 lowercase hexadecimal digits
  // (after finish(); meaningless once a write has failed).
  std::string hex_digest();

 private:
  struct Write {
    std::vector<char> bytes;
    std::future<int> job;  // the errno of the write, 0 when it succeeded
  };
  // The digest, fed by the jobs one after the other in the order of the writes.
  struct Digest {
    std::mutex mutex;
    std::condition_variable turn;
    std::uint64_t next = 0;  // the number of the write whose bytes come next
    Sha256 sha;
  };
  // Writes the bytes, then, once every earlier write has fed its bytes, adds
  // these to the digest; 0, or the errno of the failed write.
  static int write_and_hash(int fd, const std::vector<char>& bytes, std::uint64_t offset, std::uint64_t number,
                            Digest& digest);
  // Counts the oldest writes that have ended (with wait, all of them) into outcome.
  void collect(Outcome& outcome, bool wait);

  std::vector<char> filling_;
  std::deque<Write> writes_;  // in flight, oldest first
  std::uint64_t in_flight_ = 0;
  std::vector<char> spare_;         // the buffer of an ended write, for the next batch
  std::uint64_t started_ = 0;       // writes started, numbering them for the digest
  std::unique_ptr<Digest> digest_;  // shared with the jobs, at a fixed place
};

}  // namespace launcher::download
