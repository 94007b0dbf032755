#include "download/chunk_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <ctime>

#include "download/download_client.h"
#include "download/download_context.h"
#include "download/download_progress.h"
#include "download/package_version.h"
#include "net/curl_setup.h"
#include "net/header_line.h"
#include "net/redirect_rule.h"
#include "net/request_url.h"
#include "util/console.h"
#include "util/http_status.h"
#include "util/text.h"

namespace launcher::download {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressEventInterval = std::chrono::milliseconds(16);
// Larger receive pieces mean fewer system calls and callbacks per byte.
constexpr long kReceiveBufferSize = 512 * 1024;
// The client hands the body over in pieces of at most 16 KiB over TLS; they are
// written to the file in batches of this size, one system call each, off the
// transfers' thread.
constexpr std::size_t kWriteBatchSize = 256 * 1024;
// A batch is written anyway once its body has been quiet this long.
constexpr auto kQuietWriteDelay = std::chrono::milliseconds(20);
// Answers with a validator not yet known make a transfer ask again at most this
// often; when nothing is on disk to check with yet, it waits this long first.
constexpr std::uint32_t kMaxCheckRounds = 8;
constexpr auto kCheckWait = std::chrono::milliseconds(200);

// A Retry-After value: a number of seconds, or the date after which to ask again.
std::optional<std::chrono::milliseconds> retry_after_wait(std::string_view value) {
  if (auto secs = parse_content_length(value)) {
    return std::chrono::milliseconds(std::min<std::uint64_t>(*secs, 24 * 3600) * 1000);
  }
  // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT", its names English whatever
  // the process's locale (the window sets the user's).
  const std::string date(value);
  std::tm parts{};
  locale_t english = ::newlocale(LC_ALL_MASK, "C", nullptr);
  if (english == locale_t{}) return std::nullopt;
  locale_t before = ::uselocale(english);
  const char* end = ::strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
  ::uselocale(before);
  ::freelocale(english);
  if (end == nullptr || *end != '\0') return std::nullopt;
  const time_t at = ::timegm(&parts);
  const time_t now = std::time(nullptr);
  return std::chrono::milliseconds(at > now ? std::min<time_t>(at - now, 24 * 3600) * 1000 : 0);
}

}  // namespace

ProgressReporter::ProgressReporter(std::shared_ptr<command::AppHandle> app,
                                   std::shared_ptr<std::atomic<std::uint64_t>> downloaded_bytes,
                                   std::uint64_t total_size, Clock::time_point loop_start)
    : app_(std::move(app)),
      downloaded_bytes_(std::move(downloaded_bytes)),
      total_size_(total_size),
      loop_start_(loop_start) {}

void ProgressReporter::add(std::uint64_t n, bool chunk_complete) {
  downloaded_bytes_->fetch_add(n);
  std::uint64_t downloaded = downloaded_bytes_->load();
  Clock::time_point now = Clock::now();
  if (!chunk_complete && now - last_event_ < kProgressEventInterval) {
    held_back_ = true;
    return;
  }
  send(downloaded, now);
}

void ProgressReporter::flush(bool now) {
  if (!held_back_) return;
  Clock::time_point t = Clock::now();
  if (!now && t - last_event_ < kProgressEventInterval) return;
  send(downloaded_bytes_->load(), t);
}

void ProgressReporter::send(std::uint64_t downloaded, Clock::time_point now) {
  last_event_ = now;
  held_back_ = false;
  DownloadProgress p = make_download_progress(downloaded, total_size_, seconds_since(loop_start_));
  (void)app_->emit("download://progress", download_progress_json(p));
}

ChunkTransfer::ChunkTransfer(CURL* easy, const std::string& url, std::filesystem::path zip_path, ChunkState chunk,
                             std::uint64_t total_size, ValidatorCheck& validators,
                             const std::atomic<DownloadStatus>& status, ProgressReporter& progress)
    : easy_(easy),
      zip_path_(std::move(zip_path)),
      chunk_(std::move(chunk)),
      range_start_(chunk_.offset + chunk_.downloaded),
      range_end_(chunk_.offset + chunk_.size - 1),
      total_size_(total_size),
      validators_(validators),
      status_(status),
      progress_(progress),
      stall_limit_(download_stall_limit()),
      last_piece_at_(Clock::now()) {
  util::Status configured = apply_download_settings(easy_, errbuf_);
  if (!configured) fail_with(configured.error());
  curl_easy_setopt(easy_, CURLOPT_TIMEOUT, 0L);  // only a stall ends a chunk's GET
  curl_easy_setopt(easy_, CURLOPT_URL, net::request_url(url).c_str());
  set_range();
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &ChunkTransfer::on_header);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &ChunkTransfer::on_body);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
}

ChunkTransfer::~ChunkTransfer() {
  (void)writer_.finish();  // the writes in flight use the file
  if (answer_counted_) validators_.answer_ended();
  if (fd_ >= 0) ::close(fd_);
  curl_slist_free_all(headers_);
}

void ChunkTransfer::set_range() {
  const std::optional<CheckRange>& check = check_.range();
  const std::uint64_t first = check ? check->first : range_start_;
  const std::uint64_t last = check && !check_.goes_on_to(range_start_) ? check->last : range_end_;
  std::string range = "Range: bytes=" + std::to_string(first) + "-" + std::to_string(last);
  // No If-Range: back ends that serve the same bytes under other validators,
  // or none on a GET, would answer it with the whole package every time.
  curl_slist_free_all(headers_);
  headers_ = curl_slist_append(nullptr, range.c_str());
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
}

void ChunkTransfer::begin_attempt() {
  phase_ = Phase::Sending;
  content_range_.clear();
  errbuf_[0] = '\0';
  last_piece_at_ = Clock::now();
  check_.clear();
  answer_unproven_ = false;
  if (owes_check_) {
    // Unreadable bytes (the file went away) are no check: the chunk asks plainly.
    if (std::optional<CheckRange> range = validators_.range_for(chunk_)) (void)check_.prepare(zip_path_, *range);
  }
  set_range();
}

size_t ChunkTransfer::on_header(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<ChunkTransfer*>(self_ptr);
  const size_t n = size * count;
  std::string_view line(data, n);
  std::string_view value;
  if (net::is_status_line(line)) {
    self->content_range_.clear();
    self->content_length_.reset();
    self->retry_after_.reset();
    self->answer_validators_ = {};
  } else if (net::header_value(line, "content-range:", value)) {
    self->content_range_ = std::string(value);
  } else if (net::header_value(line, "content-length:", value)) {
    self->content_length_ = parse_content_length(value);
  } else if (net::header_value(line, "retry-after:", value)) {
    self->retry_after_ = retry_after_wait(value);
  } else if (net::is_head_end(line) && self->phase_ == Phase::Sending) {
    // End of one answer's headers. Interim answers and redirects that the client
    // follows are not the final answer.
    long code = 0;
    curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &code);
    if ((code >= 100 && code < 200) || net::follows_redirect(self->easy_)) return n;
    if (!self->accept_answer()) return 0;
  } else {
    read_validator_header(line, self->answer_validators_);
  }
  return n;
}

bool ChunkTransfer::check_same_package(long code) {
  const bool success = code >= 200 && code <= 299;
  std::string change;
  if (code == 416) {
    change = "HTTP error: " + util::http_status_text(code);
  } else if (code == 206) {
    const auto range = parse_content_range(content_range_);
    const auto total = range ? range->total : std::nullopt;
    if (total && *total != total_size_) {
      change = "Content-Range " + util::debug_quote(content_range_) + " names another size than " +
               std::to_string(total_size_);
    }
  } else if (success && content_length_ && *content_length_ != total_size_) {
    // Any other 2xx carries the whole package: its length is the package's size.
    change = "Content-Length " + std::to_string(*content_length_) + " of the whole package is not " +
             std::to_string(total_size_);
  }
  if (!change.empty()) {
    package_changed_ = true;
    fail_with("安装包已在服务器上更改: " + change);
    return false;
  }
  if (!success || validators_.known(answer_validators_)) return true;
  // Another validator is a hint: the digest settles it at the end, or, without
  // one, the bytes of this answer.
  validator_differed_ = true;
  return !validators_.checks() || check_other_validator();
}

bool ChunkTransfer::check_other_validator() {
  if (check_.range()) {
    answer_unproven_ = true;  // the check's bytes decide before any is written
    return true;
  }
  // With nothing on disk or on its way there, there is nothing to mix with: the
  // validator is taken, once the chunk has asked again after a wait, so that an
  // answer of the plan's own validator still under way comes first.
  if (check_rounds_ > 0 && validators_.take(answer_validators_)) return true;
  error_ = "the answer names validator " + util::debug_quote(validators_.shown(answer_validators_)) +
           ", not yet checked against the bytes on disk";
  owes_check_ = true;
  ask_again_ = true;
  return false;
}

bool ChunkTransfer::end_check() {
  if (!check_.equal()) {
    const CheckRange& r = *check_.range();
    package_changed_ = true;
    fail_with("安装包已在服务器上更改: bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) +
              " of the answer naming " + util::debug_quote(validators_.shown(answer_validators_)) +
              " differ from those on disk");
    return false;
  }
  if (answer_unproven_) validators_.learn(answer_validators_);
  answer_unproven_ = false;
  owes_check_ = false;
  if (check_.goes_on_to(range_start_)) return true;
  ask_again_ = true;  // the answer held only the check: the chunk asks for its own bytes now
  return false;
}

void ChunkTransfer::ask_again() {
  ask_again_ = false;
  if (++check_rounds_ > kMaxCheckRounds) return fail_with(error_);
  // Without bytes on disk to check with, some are written meanwhile (or the
  // validator is taken when none are).
  const bool can_check = !owes_check_ || validators_.range_for(chunk_).has_value();
  retry_at_ = Clock::now() + (can_check ? Clock::duration::zero() : Clock::duration(kCheckWait));
  phase_ = Phase::Waiting;
}

bool ChunkTransfer::accept_answer() {
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  if (!check_same_package(code)) return false;
  if (code < 200 || code > 299) {
    fail_with("HTTP error: " + util::http_status_text(code));
    return false;
  }
  // Only a 206 carries a part of the package, and only the part its Content-Range
  // names; any other 2xx carries the package from its first byte.
  const std::uint64_t first = check_.range() ? check_.range()->first : range_start_;
  if (code == 206) {
    const auto range = parse_content_range(content_range_);
    if (!range || range->first != first) {
      fail_with("HTTP error: " + util::http_status_text(code) + " (Content-Range " + util::debug_quote(content_range_) +
                " does not start at " + std::to_string(first) + ")");
      return false;
    }
  } else if (first != 0) {
    fail_with("服务器不支持分段下载: " + util::http_status_text(code) + " 对起点为 " + std::to_string(first) +
              " 的范围返回了整个安装包");
    return false;
  }
  if (fd_ < 0) {
    fd_ = ::open(zip_path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);  // never through a link
    if (fd_ < 0) {
      fail_with(util::os_error_text(errno));
      return false;
    }
  }
  writer_.batch().reserve(kWriteBatchSize);
  phase_ = Phase::Receiving;
  validators_.answer_started();
  answer_counted_ = true;
  return true;
}

size_t ChunkTransfer::on_body(char* data, size_t size, size_t count, void* self_ptr) {
  auto* self = static_cast<ChunkTransfer*>(self_ptr);
  const size_t n = size * count;
  if (self->phase_ == Phase::Sending && !self->accept_answer()) return 0;
  if (self->phase_ != Phase::Receiving || self->complete_) return 0;  // read no more of this body
  if (stops_download(self->status_.load())) {
    self->stop_requested_ = true;  // this piece is not written
    return 0;
  }
  std::size_t checked = 0;
  if (self->check_.range() && !self->check_.complete()) {
    checked = self->check_.take(data, n);
    self->last_piece_at_ = Clock::now();
    if (self->check_.complete() && !self->end_check()) return 0;
    if (checked == n) return n;
  }
  const std::size_t rest = n - checked;
  return self->write_piece(data + checked, rest) == rest ? n : 0;
}

size_t ChunkTransfer::write_piece(const char* data, size_t n) {
  std::vector<char>& batch = writer_.batch();
  const std::uint64_t room = chunk_.size - chunk_.downloaded - writer_.in_flight() - batch.size();
  const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(n, room));
  batch.insert(batch.end(), data, data + keep);
  last_piece_at_ = Clock::now();
  // A full chunk waits for its last writes, so that it counts as complete at once.
  bool written = true;
  if (keep == room) {
    written = write_batch();
  } else if (batch.size() >= kWriteBatchSize) {
    written = queue_batch();
  }
  if (!written) return 0;
  // Bytes past the chunk's end are never written: the rest of the body is dropped.
  return keep == n ? n : 0;
}

bool ChunkTransfer::queue_batch() {
  // The batch follows the bytes of the writes in flight.
  const std::uint64_t offset = chunk_.offset + chunk_.downloaded + writer_.in_flight();
  return count_written(writer_.start(fd_, offset));
}

bool ChunkTransfer::write_batch() { return queue_batch() && count_written(writer_.finish()); }

bool ChunkTransfer::count_written(BatchWriter::Outcome outcome) {
  if (outcome.error != 0) {
    fail_with(util::os_error_text(outcome.error));
    return false;
  }
  if (outcome.written == 0) return true;
  chunk_.downloaded += outcome.written;
  complete_ = chunk_.downloaded >= chunk_.size;
  progress_.add(outcome.written, complete_);
  return true;
}

void ChunkTransfer::on_done(CURLcode code) {
  finish_attempt(code);
  if (answer_counted_) validators_.answer_ended();
  answer_counted_ = false;
}

void ChunkTransfer::finish_attempt(CURLcode code) {
  if (phase_ == Phase::Failed) return;
  if (phase_ == Phase::Receiving && !write_batch()) return;
  if (complete_) {
    phase_ = Phase::Finished;
    return;
  }
  if (stop_requested_) {
    phase_ = Phase::Stopped;
    return;
  }
  if (ask_again_) return ask_again();
  if (code == CURLE_OK) {
    if (phase_ == Phase::Sending && !accept_answer()) {
      if (ask_again_) ask_again();
      return;
    }
    phase_ = Phase::Finished;  // the body ended, maybe before the chunk was full
    return;
  }
  if (phase_ == Phase::Receiving) {
    if (stops_download(status_.load())) {
      phase_ = Phase::Stopped;
    } else {
      fail_with(net::curl_error_text(code, errbuf_));
    }
    return;
  }
  // No answer came: the send failed.
  ++attempts_;
  std::string text = net::curl_error_text(code, errbuf_);
  if (attempts_ > MAX_SEND_RETRIES) return fail_with(std::move(text));
  const long wait_secs = 1L << (attempts_ - 1);
  util::write_console(stderr, "⚠️ HTTP 请求失败（第" + std::to_string(attempts_) + "次），" +
                                  std::to_string(wait_secs) + "秒后重试: " + text + "\n");
  error_ = std::move(text);
  retry_at_ = Clock::now() + std::chrono::seconds(wait_secs);
  phase_ = Phase::Waiting;
}

bool ChunkTransfer::stop_if_receiving() {
  if (phase_ != Phase::Receiving) return false;
  if (write_batch()) phase_ = Phase::Stopped;  // else Failed, with the file system's text
  return true;
}

bool ChunkTransfer::write_if_quiet(Clock::time_point now) {
  const bool nothing_held = writer_.batch().empty() && writer_.in_flight() == 0;
  if (phase_ != Phase::Receiving || nothing_held || now - last_piece_at_ < kQuietWriteDelay) return true;
  return write_batch();
}

bool ChunkTransfer::stalled(Clock::time_point now) const {
  return (phase_ == Phase::Sending || phase_ == Phase::Receiving) && now - last_piece_at_ >= stall_limit_;
}

void ChunkTransfer::on_stalled() {
  const std::string text =
      "Operation stalled: no data received for " + std::to_string(stall_limit_.count()) + " milliseconds";
  std::snprintf(errbuf_, sizeof errbuf_, "%s", text.c_str());
  on_done(CURLE_OPERATION_TIMEDOUT);
}

std::optional<std::string> ChunkTransfer::whole_chunk_digest() {
  if (phase_ != Phase::Finished || range_start_ != chunk_.offset) return std::nullopt;
  return writer_.hex_digest();
}

void ChunkTransfer::fail_with(std::string message) {
  error_ = std::move(message);
  phase_ = Phase::Failed;
}

}  // namespace launcher::download
