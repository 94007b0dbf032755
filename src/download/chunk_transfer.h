#pragma once
// One chunk's ranged GET, driven by the download loop's multi handle: retries of
// failed sends with growing waits, the checks of the answer, the body written at
// the chunk's own position (never past its end, and off the thread that drives
// the transfers), and the progress events. A GET ends when its body stalls,
// however long it takes otherwise. The SHA-256 of the chunk is taken off the
// loop's thread too: from the bytes as they are written when the run wrote the
// whole chunk, otherwise by the loop from the file.

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/app_handle.h"
#include "download/batch_writer.h"
#include "download/download_context.h"
#include "download/download_meta.h"
#include "download/package_version.h"
#include "download/validator_check.h"

namespace launcher::download {

inline constexpr std::uint32_t MAX_SEND_RETRIES = 4;

// Sends "download://progress" for written pieces, at most once per display frame:
// a web view repaints no faster, and more events only queue up in its channel.
// The piece that completes a chunk is always reported, and a piece left
// unreported is reported by flush() once the frame is over, so the last count
// always reaches the page.
class ProgressReporter {
 public:
  ProgressReporter(std::shared_ptr<command::AppHandle> app,
                   std::shared_ptr<std::atomic<std::uint64_t>> downloaded_bytes, std::uint64_t total_size,
                   std::chrono::steady_clock::time_point loop_start);
  // Adds n written bytes to the download's counter and reports the new count.
  void add(std::uint64_t n, bool chunk_complete);
  // Reports a count that add() held back, once the frame is over (or at once).
  void flush(bool now = false);

 private:
  std::shared_ptr<command::AppHandle> app_;
  std::shared_ptr<std::atomic<std::uint64_t>> downloaded_bytes_;
  std::uint64_t total_size_;
  std::chrono::steady_clock::time_point loop_start_;
  std::chrono::steady_clock::time_point last_event_{};
  bool held_back_ = false;

  void send(std::uint64_t downloaded, std::chrono::steady_clock::time_point now);
};

class ChunkTransfer {
 public:
  enum class Phase {
    Sending,    // request sent (or being sent), no final answer yet
    Receiving,  // a 2xx answer accepted, the body being written
    Waiting,    // a failed send waiting to be retried
    Finished,   // complete, or the body ended: the chunk's new state, its digest still to take
    Stopped,    // stopped by a pause or cancel: the chunk's state so far
    Failed,     // error() says why; nothing is written back
  };

  // total_size is the plan's: an answer of another size fails the transfer
  // with package_changed(). An answer whose validator `validators` does not
  // know is a hint (package_plan.h): without a digest the chunk asks again for
  // bytes on disk first, and other bytes than the file's fail it so too.
  ChunkTransfer(CURL* easy, const std::string& url, std::filesystem::path zip_path, ChunkState chunk,
                std::uint64_t total_size, ValidatorCheck& validators, const std::atomic<DownloadStatus>& status,
                ProgressReporter& progress);
  ~ChunkTransfer();
  ChunkTransfer(const ChunkTransfer&) = delete;
  ChunkTransfer& operator=(const ChunkTransfer&) = delete;

  CURL* easy() const { return easy_; }
  Phase phase() const { return phase_; }
  const ChunkState& chunk() const { return chunk_; }
  // Why the transfer failed, or, while it waits to send again, why the last send failed.
  const std::string& error() const { return error_; }
  // How long the server's last answer asked to wait before asking again
  // (Retry-After, in seconds or as a date); none when it did not say.
  std::optional<std::chrono::milliseconds> server_retry_after() const { return retry_after_; }
  // The transfer failed because the server holds another version of the
  // package than the plan was made for (a 416, another size, other bytes).
  bool package_changed() const { return package_changed_; }
  // An answer named another validator than the plan's, which was not taken as proof.
  bool validator_differed() const { return validator_differed_; }
  std::chrono::steady_clock::time_point retry_at() const { return retry_at_; }
  // Whether this transfer added bytes to the chunk (a failed one keeps them).
  bool wrote_bytes() const { return chunk_.offset + chunk_.downloaded > range_start_; }
  // The SHA-256 of the chunk's bytes, taken as they were written, when this
  // run wrote all of them (it began at the chunk's first byte) and finished.
  std::optional<std::string> whole_chunk_digest();

  // Prepares the next send (the first, or a retry after its wait).
  void begin_attempt();
  // The multi handle reports the transfer done with this code; the phase becomes
  // Finished, Stopped, Failed or Waiting.
  void on_done(CURLcode code);
  // A pause or cancel seen by the loop while no body data came: a receiving
  // transfer stops; a send or a retry wait goes on.
  bool stop_if_receiving();
  // Writes what was received when no piece came for a while, so that bytes of a
  // stalled body reach the file and the progress. False when the write failed
  // (the phase is then Failed).
  bool write_if_quiet(std::chrono::steady_clock::time_point now);
  // An attempt that waits for its answer or body gets no byte for the stall
  // limit: it is to be taken out of the multi handle and ended by on_stalled().
  bool stalled(std::chrono::steady_clock::time_point now) const;
  // Ends the stalled attempt as one that timed out (a send is retried).
  void on_stalled();

 private:
  static size_t on_header(char* data, size_t size, size_t count, void* self);
  static size_t on_body(char* data, size_t size, size_t count, void* self);
  // Checks the final answer and opens the file; false (with error_) when unusable.
  bool accept_answer();
  // False (with error_ and package_changed_) when the answer is of another version.
  bool check_same_package(long code);
  // Takes a piece of the body (never past the chunk's end) into the batch.
  size_t write_piece(const char* data, size_t n);
  // Starts writing the batch at its position in the chunk, off this thread.
  bool queue_batch();
  // Writes everything received so far and waits until the file has taken it.
  bool write_batch();
  // The chunk's count, the download's counter and the progress follow only
  // what the file has taken. False (the phase then Failed) for a failed write.
  bool count_written(BatchWriter::Outcome outcome);
  void fail_with(std::string message);
  // The Range header of this attempt: a check's bytes first when it has one.
  void set_range();
  // Without a digest: an answer with a validator not yet known is checked.
  bool check_other_validator();
  // The check's bytes are in; false when the answer is to be read no further.
  bool end_check();
  // The attempt ended without a byte of the chunk: the chunk asks again soon.
  void ask_again();
  void finish_attempt(CURLcode code);

  CURL* easy_;
  std::filesystem::path zip_path_;
  ChunkState chunk_;
  const std::uint64_t range_start_;
  const std::uint64_t range_end_;
  const std::uint64_t total_size_;
  ValidatorCheck& validators_;
  const std::atomic<DownloadStatus>& status_;
  ProgressReporter& progress_;
  struct curl_slist* headers_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE];

  Phase phase_ = Phase::Sending;
  std::uint32_t attempts_ = 0;
  std::chrono::steady_clock::time_point retry_at_{};
  std::string content_range_;
  std::optional<std::uint64_t> content_length_;  // of the final answer, when it gave a usable one
  std::optional<std::chrono::milliseconds> retry_after_;
  AnswerValidators answer_validators_;
  bool package_changed_ = false;
  bool validator_differed_ = false;
  bool owes_check_ = false;       // the next attempt asks for bytes on disk first
  bool ask_again_ = false;        // the answer is not to be used: the chunk asks again
  bool answer_unproven_ = false;  // its validator waits for the check's bytes
  bool answer_counted_ = false;   // ValidatorCheck::answer_started was called
  std::uint32_t check_rounds_ = 0;
  AnswerCheck check_;
  bool stop_requested_ = false;
  bool complete_ = false;
  int fd_ = -1;
  BatchWriter writer_;  // received bytes not yet written
  const std::chrono::milliseconds stall_limit_;
  std::chrono::steady_clock::time_point last_piece_at_{};  // or the attempt's start
  std::string error_;
};

}  // namespace launcher::download
