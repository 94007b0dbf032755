#pragma once
// A package server on 127.0.0.1 (a port of its own) for download tests: HEAD with
// the package's size, ranged GETs answered with 206, and answers that misbehave
// on request. It records every request it receives. Every answer names the
// package's version in ETag and Last-Modified; If-Range is honoured, and the
// package can be replaced by another version while downloads run.
//
//   PackageServer server(make_package(20'000'000));
//   server.misbehave({.kind = Misbehaviour::Kind::DropMidBody, .bytes = 1000});  // the next GET
//   ... start the download from server.url() ...
//   EXPECT_EQ(server.gets().size(), 4u);

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace launcher::testing {

// How one answer to a GET misbehaves.
struct Misbehaviour {
  enum class Kind {
    None,
    DropMidBody,            // sends `bytes` bytes of the body, then closes the connection
    StallBeforeAnswer,      // waits `stall` before the status line, then answers normally
    StallMidBody,           // sends `bytes` bytes, waits `stall`, then sends the rest
    Status,                 // answers `status` with a short text body
    WholeFile,              // answers 200 with the whole package, whatever the range
    ShortBody,              // a 206 whose Content-Length and body stop after `bytes` bytes
    NoContentLength,        // the right bytes without Content-Length; closes at the end
    ContentLengthTooLong,   // claims `bytes` more than the body it sends; closes at the end
    ContentLengthTooShort,  // claims `bytes` fewer than the body it sends; closes at the end
    WrongContentRange,      // a 206 whose Content-Range starts `bytes` after the asked start
  };
  Kind kind = Kind::None;
  int status = 0;
  std::uint64_t bytes = 0;
  std::chrono::milliseconds stall{0};
};

struct ReceivedRequest {
  std::string method;  // "GET" or "HEAD"
  std::string path;
  std::string range;        // the Range header as sent, empty when absent
  std::string if_range;     // the If-Range header as sent, empty when absent
  std::uint64_t start = 0;  // the parsed range (start and inclusive end) when present
  std::uint64_t end = 0;
};

// A package of `size` bytes whose content differs at every offset.
std::string make_package(std::size_t size, std::uint32_t seed = 1);

// Lowercase hex SHA-256 of bytes.
std::string sha256_hex(const std::string& bytes);

class PackageServer {
 public:
  explicit PackageServer(std::string package);
  ~PackageServer();
  PackageServer(const PackageServer&) = delete;
  PackageServer& operator=(const PackageServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // http://127.0.0.1:PORT
  std::string url() const;       // base_url() + "/game.zip"
  // The current version of the package.
  std::string package() const;

  // A new version of the package from now on (answers already begun send the
  // old one to their end); its size also becomes the HEAD's Content-Length.
  void replace_package(std::string package);
  // The same, once `gets` more GETs have come: the next one sees the new version.
  void replace_package_after(std::size_t gets, std::string package);
  // Every GET from now on first makes a new version of the same size.
  void new_version_on_every_get();
  // Which validator headers the answers carry (both by default).
  void set_validators(bool etag, bool last_modified);
  // Whose validators the answers carry.
  enum class ValidatorStyle {
    PerVersion,   // each version its own (the default)
    PerAnswer,    // each answer its own, as load-balanced back ends of the same bytes
    Alternating,  // two back ends take turns answering, each naming each version its own way
    HeadOnly,     // on HEAD only; a GET with If-Range gets the whole package
  };
  void set_validator_style(ValidatorStyle style);
  // With Alternating back ends, the second serves this new version from now on
  // while the first keeps the current one: a rollout under way.
  void roll_out_to_second_back_end(std::string package);
  // The unit Content-Range names ("bytes" by default; "BYTES", say).
  void set_range_unit(std::string unit);

  // The next `times` GETs misbehave so (times < 0: every GET), only those whose
  // range starts at `start` when it is given. Rules apply in the order given.
  void misbehave(Misbehaviour m, int times = 1, std::optional<std::uint64_t> start = std::nullopt);
  void clear_misbehaviour();
  // HEAD answers with this status and Content-Length text (none: no such header).
  void set_head(int status, std::optional<std::string> content_length);
  // Bytes per second of each body (0: as fast as possible).
  void set_rate(std::uint64_t bytes_per_second);
  // Bodies of ranges starting at or after `from` stop after `bytes` bytes of the
  // body until release() (or the server's end).
  void hold(std::uint64_t from, std::uint64_t bytes);
  void release();
  // Serves a fixed text at another path (a configuration service, say).
  void serve_text(std::string path, std::string content_type, std::string body);

  std::vector<ReceivedRequest> requests() const;
  std::vector<ReceivedRequest> gets() const;
  void clear_requests();
  // Bytes of package bodies sent so far.
  std::uint64_t bytes_sent() const;

 private:
  struct State;

  std::unique_ptr<httplib::Server> server_;
  std::shared_ptr<State> state_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace launcher::testing
