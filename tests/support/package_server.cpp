#include "support/package_server.h"

#include <httplib.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <random>
#include <stdexcept>

#include "download/sha256.h"

namespace launcher::testing {
namespace {

// The most bytes that one provider call writes.
constexpr std::size_t kPiece = 64 * 1024;

// times counts the answers the rule still applies to, and a value of zero or less keeps the rule
// forever. start limits it to requests whose range begins at that byte; a GET without a usable
// Range counts as start 0.
struct Rule {
  Misbehaviour m;
  int times;
  std::optional<std::uint64_t> start;
};

// "bytes=A-B" (B may be missing: to the end).
bool parse_range(const std::string& header, std::uint64_t size, std::uint64_t& start, std::uint64_t& end) {
  // Anything else returns false and the whole file is sent, such as the suffix form bytes=-500 or
  // numbers that stoull rejects. B is not checked against size here: the caller clamps it or
  // answers 416.
  if (header.rfind("bytes=", 0) != 0) return false;
  std::string spec = header.substr(6);
  auto dash = spec.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  try {
    start = std::stoull(spec.substr(0, dash));
    end = dash + 1 < spec.size() ? std::stoull(spec.substr(dash + 1)) : size - 1;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// A fixed answer; the library's own range handling is kept out of it.
void answer_text(httplib::Response& res, int status, const std::string& text, const char* type = "text/plain") {
  res.status = status;
  res.set_header("Content-Length", std::to_string(text.size()));
  // The provider sends the remainder from offset, then ends the answer.
  res.set_content_provider(type, [text](size_t offset, httplib::DataSink& sink) {
    if (offset < text.size()) sink.write(text.data() + offset, text.size() - offset);
    sink.done();
    return true;
  });
}

// The validators of one version of the package.
struct Version {
  // The bytes are shared, so an answer already streaming keeps its version's bytes after a
  // replace.
  std::shared_ptr<const std::string> bytes;
  std::uint64_t number = 0;
  std::string etag;
  std::string last_modified;
};

// One second apart, so that every version has a date of its own.
std::string date_of(std::uint64_t number) {
  // gmtime_r keeps the conversion safe to run from several handler threads at once, and strftime
  // writes the HTTP date form in GMT.
  char date[64];
  std::time_t t = 1'700'000'000 + static_cast<std::time_t>(number);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return date;
}

// The ETag is the quoted version number, so version 3 gets "v3".
Version make_version(std::string bytes, std::uint64_t number) {
  return {std::make_shared<const std::string>(std::move(bytes)), number, "\"v" + std::to_string(number) + "\"",
          date_of(number)};
}

}  // namespace

using ValidatorStyle = PackageServer::ValidatorStyle;

// Every member is read and written under mutex, including from provider lambdas on pool threads.
// changed wakes sleep_for, holds and shutdown.
struct PackageServer::State {
  mutable std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  std::vector<Rule> rules;
  int head_status = 200;
  std::optional<std::string> head_content_length;
  std::uint64_t rate = 0;
  std::optional<std::uint64_t> hold_from;
  std::uint64_t hold_bytes = 0;
  std::vector<ReceivedRequest> requests;
  std::uint64_t bytes_sent = 0;
  std::map<std::string, std::pair<std::string, std::string>> texts;  // path: content type, body
  Version current;
  // The count of versions made so far, so each new version takes the next number.
  std::uint64_t versions = 1;
  bool send_etag = true;
  bool send_last_modified = true;
  std::optional<std::pair<std::size_t, std::string>> replacement;  // after this many GETs: this package
  bool new_version_every_get = false;
  ValidatorStyle validator_style = ValidatorStyle::PerVersion;
  std::optional<Version> rolled_out;  // what the second of the Alternating back ends serves
  std::uint64_t answers = 0;
  std::string range_unit = "bytes";

  // Under the lock: the validators this answer shows for its version.
  Version shown(Version v) {
    // PerAnswer gives each answer a fresh tag and date, so the first answer shows "node-1001" and
    // no two answers share a validator. Alternating sends answers to node 0 and node 1 in turn,
    // and node 1 serves rolled_out when it is set. Version 2 on node 1 shows "v2-node1" and the
    // date for 201.
    if (validator_style == ValidatorStyle::PerAnswer) {
      const std::uint64_t node = 1000 + ++answers;
      v.etag = "\"node-" + std::to_string(node) + "\"";
      v.last_modified = date_of(node);
    } else if (validator_style == ValidatorStyle::Alternating) {
      const std::uint64_t node = answers++ % 2;
      if (node == 1 && rolled_out) v = *rolled_out;
      v.etag = "\"v" + std::to_string(v.number) + "-node" + std::to_string(node) + "\"";
      v.last_modified = date_of(100 * v.number + node);
    }
    return v;
  }

  // Under the lock.
  void replace(std::string bytes) {
    // head_content_length follows the new size and overwrites whatever set_head gave.
    current = make_version(std::move(bytes), ++versions);
    head_content_length = std::to_string(current.bytes->size());
  }

  // Under the lock: the version a GET that comes now answers with.
  Version version_for_get() {
    // first counts the GETs that still get the old package. With 2, the first two GETs get the old
    // package and the third gets the new one.
    if (replacement && replacement->first-- == 0) {
      replace(std::move(replacement->second));
      replacement.reset();
    }
    if (new_version_every_get) {
      // Every 4 KiB differs from the version before; cheap enough under the
      // lock that a loaded machine's GETs do not wait their limit out for it.
      std::string next = *current.bytes;
      // Bumping one byte in every 4096 changes the content and its digest but keeps the size.
      for (std::size_t i = 0; i < next.size(); i += 4096) next[i] = static_cast<char>(next[i] + 1);
      replace(std::move(next));
    }
    return current;
  }

  void add_validators(httplib::Response& res, const Version& v) const {
    if (send_etag) res.set_header("ETag", v.etag);
    if (send_last_modified) res.set_header("Last-Modified", v.last_modified);
  }

  // Waits up to `d`; false when the server is stopping.
  bool sleep_for(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    return !changed.wait_for(lock, d, [&] { return stopping; });
  }

  // Rules are tried in the order they were added. A request that no rule matches gets a
  // value-initialized Misbehaviour.
  Misbehaviour take_rule(std::uint64_t start) {
    std::lock_guard lock(mutex);
    for (auto it = rules.begin(); it != rules.end(); ++it) {
      if (it->start && *it->start != start) continue;
      Misbehaviour m = it->m;
      if (it->times > 0 && --it->times == 0) rules.erase(it);
      return m;
    }
    return {};
  }
};

// The same size and seed always give the same bytes. Each mt19937 output fills four bytes, lowest
// byte first, and the last word is cut to fit.
std::string make_package(std::size_t size, std::uint32_t seed) {
  std::string data(size, '\0');
  std::mt19937 gen(seed);
  for (std::size_t i = 0; i < size; i += 4) {
    std::uint32_t v = gen();
    for (std::size_t k = 0; k < 4 && i + k < size; ++k) data[i + k] = static_cast<char>(v >> (8 * k));
  }
  return data;
}

std::string sha256_hex(const std::string& bytes) {
  download::Sha256 sha;
  sha.update(bytes.data(), bytes.size());
  return sha.hex_digest();
}

PackageServer::PackageServer(std::string package)
    : server_(std::make_unique<httplib::Server>()), state_(std::make_shared<State>()) {
  state_->current = make_version(std::move(package), 1);
  state_->head_content_length = std::to_string(state_->current.bytes->size());
  // A pool of 48 threads lets held or stalled answers block without leaving other requests
  // unserved.
  server_->new_task_queue = [] { return new httplib::ThreadPool(48); };
  server_->set_keep_alive_max_count(100000);
  server_->set_read_timeout(60, 0);
  server_->set_write_timeout(60, 0);

  auto state = state_;
  server_->Get("/game.zip", [state](const httplib::Request& req, httplib::Response& res) {
    ReceivedRequest record;
    record.method = req.method;
    record.path = req.path;
    record.range = req.get_header_value("Range");
    record.if_range = req.get_header_value("If-Range");
    Version version;
    ValidatorStyle style;
    std::string range_unit;
    {
      std::lock_guard lock(state->mutex);
      // A HEAD request shows the current version without counting as a GET, so it triggers no
      // replacement and no new version. shown() still advances the answer counter.
      version = state->shown(req.method == "HEAD" ? state->current : state->version_for_get());
      style = state->validator_style;
      range_unit = state->range_unit;
    }
    const std::shared_ptr<const std::string> data = version.bytes;
    const std::uint64_t size = data->size();
    std::uint64_t start = 0;
    // start and end default to the whole file.
    std::uint64_t end = size == 0 ? 0 : size - 1;
    bool ranged = parse_range(record.range, size, start, end);
    if (ranged) {
      // Only a parsed range gets a start and an end in the record.
      record.start = start;
      record.end = end;
    }
    {
      // The request is recorded before the If-Range and misbehaviour checks, so a test also sees
      // requests that were stalled or refused.
      std::lock_guard lock(state->mutex);
      state->requests.push_back(record);
    }
    // A range of another version is not sent: the whole package is.
    // Only validators the answer shows can match (none on a GET of HeadOnly).
    if (!record.if_range.empty()) {
      std::lock_guard lock(state->mutex);
      const bool shows = style != ValidatorStyle::HeadOnly;
      const bool matches = shows && ((state->send_etag && record.if_range == version.etag) ||
                                     (state->send_last_modified && record.if_range == version.last_modified));
      if (!matches) ranged = false;
    }

    if (req.method == "HEAD") {
      std::lock_guard lock(state->mutex);
      state->add_validators(res, version);
      res.status = state->head_status;
      // A provider that sends nothing keeps the library from adding a length of its own.
      if (state->head_content_length) res.set_header("Content-Length", *state->head_content_length);
      res.set_content_provider("application/zip", [](size_t, httplib::DataSink& sink) {
        sink.done();
        return true;
      });
      return;
    }

    // start is the parsed range start even when If-Range has turned the answer into the whole
    // file, and 0 when there was no usable Range.
    const Misbehaviour m = state->take_rule(start);
    using Kind = Misbehaviour::Kind;
    // A stall cut short by shutdown returns with the response untouched.
    if (m.kind == Kind::StallBeforeAnswer && !state->sleep_for(m.stall)) return;
    if (m.kind == Kind::Status) return answer_text(res, m.status, "misbehaving on purpose");
    if (ranged && (start >= size || end < start)) {
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      return answer_text(res, 416, "");
    }
    // An end past the file is clamped, so bytes=0-999 on 100 bytes sends 0-99.
    end = std::min(end, size - 1);
    // WholeFile ignores a usable range and answers 200 with everything.
    if (!ranged || m.kind == Kind::WholeFile) {
      start = 0;
      end = size - 1;
      res.status = 200;
    } else {
      res.status = 206;
      // WrongContentRange shifts only the first number shown. With start 0 and m.bytes 10 the
      // header reads 10-99/100 while the bytes from 0 are sent. The unit comes from
      // set_range_unit.
      std::uint64_t shown = m.kind == Kind::WrongContentRange ? start + m.bytes : start;
      res.set_header("Content-Range",
                     range_unit + " " + std::to_string(shown) + "-" + std::to_string(end) + "/" + std::to_string(size));
    }
    // Under HeadOnly, GET answers carry no validators.
    if (style != ValidatorStyle::HeadOnly) {
      std::lock_guard lock(state->mutex);
      state->add_validators(res, version);
    }
    std::uint64_t body = size == 0 ? 0 : end - start + 1;
    // ShortBody shrinks both the Content-Length and the bytes sent to m.bytes.
    if (m.kind == Kind::ShortBody) body = std::min(body, m.bytes);
    // TooLong promises m.bytes more than the body sends, and TooShort promises m.bytes fewer,
    // never below 0.
    if (m.kind == Kind::ContentLengthTooLong) {
      res.set_header("Content-Length", std::to_string(body + m.bytes));
    } else if (m.kind == Kind::ContentLengthTooShort) {
      res.set_header("Content-Length", std::to_string(body - std::min(body, m.bytes)));
    } else if (m.kind != Kind::NoContentLength) {
      res.set_header("Content-Length", std::to_string(body));
    }
    // These answers carry Connection: close, and their provider returns false after done, so a
    // connection whose framing is off is not reused.
    const bool close_at_end = m.kind == Kind::NoContentLength || m.kind == Kind::ContentLengthTooLong ||
                              m.kind == Kind::ContentLengthTooShort;
    if (close_at_end) res.set_header("Connection", "close");

    res.set_content_provider("application/zip",
                             [state, data, start, body, m, close_at_end](size_t offset, httplib::DataSink& sink) {
                               // offset is the number of body bytes this answer has already
                               // written.
                               if (offset >= body) {
                                 sink.done();
                                 return !close_at_end;  // false closes the connection
                               }
                               std::uint64_t n = std::min<std::uint64_t>(kPiece, body - offset);
                               // Pieces are cut at m.bytes, so the drop or stall happens exactly
                               // there. With m.bytes 100000 the pieces are 65536 and then 34464
                               // bytes. Drop then returns false; Stall sleeps once, when offset
                               // first equals m.bytes, and then carries on.
                               if (m.kind == Kind::DropMidBody || m.kind == Kind::StallMidBody) {
                                 if (offset >= m.bytes) {
                                   if (m.kind == Kind::DropMidBody) return false;
                                   if (offset == m.bytes && !state->sleep_for(m.stall)) return false;
                                 } else {
                                   n = std::min<std::uint64_t>(n, m.bytes - offset);
                                 }
                               }
                               {
                                 // A held range sends its first bytes and waits for release().
                                 std::unique_lock lock(state->mutex);
                                 // The wait re-checks its condition after every notify, so
                                 // release() or shutdown ends it. Answers already streaming are
                                 // held as well, because each call looks at hold_from again.
                                 if (state->hold_from && start >= *state->hold_from) {
                                   if (offset >= state->hold_bytes) {
                                     state->changed.wait(lock, [&] { return state->stopping || !state->hold_from; });
                                     if (state->stopping) return false;
                                   } else {
                                     n = std::min<std::uint64_t>(n, state->hold_bytes - offset);
                                   }
                                 }
                               }
                               std::uint64_t rate;
                               {
                                 std::lock_guard lock(state->mutex);
                                 rate = state->rate;
                               }
                               // Each piece waits n * 1000 / rate ms before it is written, so
                               // 65536 bytes at 65536 bytes per second waits 1000 ms.
                               if (rate > 0 && !state->sleep_for(std::chrono::milliseconds(n * 1000 / rate)))
                                 return false;
                               // A failed write ends the answer.
                               if (!sink.write(data->data() + start + offset, static_cast<size_t>(n))) return false;
                               std::lock_guard lock(state->mutex);
                               // The total across all answers counts only bytes actually written.
                               state->bytes_sent += n;
                               return true;
                             });
  });

  server_->Get(".*", [state](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto it = state->texts.find(req.path);
    if (it == state->texts.end()) return answer_text(res, 404, "not found");
    answer_text(res, 200, it->second.second, it->second.first.c_str());
  });

  // Binds to a port the system chooses; listen_after_bind then serves on it from its own thread.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("package server: cannot bind 127.0.0.1");
  // The thread uses this, so it must be joined before server_ goes, which the destructor does.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

// stopping is set and every waiter is woken first, so stalled, held and throttled providers return
// false. stop() then ends listen, and the join waits for it.
PackageServer::~PackageServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  server_->stop();
  thread_.join();
}

// A copy of the current version's bytes.
std::string PackageServer::package() const {
  std::lock_guard lock(state_->mutex);
  return *state_->current.bytes;
}

void PackageServer::replace_package(std::string package) {
  std::lock_guard lock(state_->mutex);
  state_->replace(std::move(package));
}

void PackageServer::replace_package_after(std::size_t gets, std::string package) {
  std::lock_guard lock(state_->mutex);
  state_->replacement.emplace(gets, std::move(package));
}

void PackageServer::new_version_on_every_get() {
  std::lock_guard lock(state_->mutex);
  state_->new_version_every_get = true;
}

void PackageServer::set_validator_style(ValidatorStyle style) {
  std::lock_guard lock(state_->mutex);
  state_->validator_style = style;
}

// rolled_out takes the next version number, so node 1's tags differ from those of the current
// version.
void PackageServer::roll_out_to_second_back_end(std::string package) {
  std::lock_guard lock(state_->mutex);
  state_->rolled_out = make_version(std::move(package), ++state_->versions);
}

void PackageServer::set_range_unit(std::string unit) {
  std::lock_guard lock(state_->mutex);
  state_->range_unit = std::move(unit);
}

// These flags also decide which validators an If-Range can match.
void PackageServer::set_validators(bool etag, bool last_modified) {
  std::lock_guard lock(state_->mutex);
  state_->send_etag = etag;
  state_->send_last_modified = last_modified;
}

std::string PackageServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string PackageServer::url() const { return base_url() + "/game.zip"; }

// Rules are tried in the order they are added here.
void PackageServer::misbehave(Misbehaviour m, int times, std::optional<std::uint64_t> start) {
  std::lock_guard lock(state_->mutex);
  state_->rules.push_back({m, times, start});
}

void PackageServer::clear_misbehaviour() {
  std::lock_guard lock(state_->mutex);
  state_->rules.clear();
}

// Without a content_length, HEAD answers get no Content-Length header from the handler.
void PackageServer::set_head(int status, std::optional<std::string> content_length) {
  std::lock_guard lock(state_->mutex);
  state_->head_status = status;
  state_->head_content_length = std::move(content_length);
}

void PackageServer::set_rate(std::uint64_t bytes_per_second) {
  std::lock_guard lock(state_->mutex);
  state_->rate = bytes_per_second;
}

void PackageServer::hold(std::uint64_t from, std::uint64_t bytes) {
  std::lock_guard lock(state_->mutex);
  state_->hold_from = from;
  state_->hold_bytes = bytes;
}

void PackageServer::release() {
  {
    std::lock_guard lock(state_->mutex);
    state_->hold_from.reset();
  }
  state_->changed.notify_all();
}

void PackageServer::serve_text(std::string path, std::string content_type, std::string body) {
  std::lock_guard lock(state_->mutex);
  state_->texts[std::move(path)] = {std::move(content_type), std::move(body)};
}

std::vector<ReceivedRequest> PackageServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::vector<ReceivedRequest> PackageServer::gets() const {
  std::vector<ReceivedRequest> out;
  for (auto& r : requests()) {
    if (r.method == "GET") out.push_back(r);
  }
  return out;
}

// bytes_sent is left as it is.
void PackageServer::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

std::uint64_t PackageServer::bytes_sent() const {
  std::lock_guard lock(state_->mutex);
  return state_->bytes_sent;
}

}  // namespace launcher::testing
