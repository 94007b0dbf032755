#pragma once
// An HTTP or HTTPS server on 127.0.0.1 inside the test process, answering what
// the test scripts:
//
//   TestHttpServer server;                               // HTTPS, any free port
//   server.reply_with(TestReply::with_body(200, text, "application/json"));
//   run(server.url("/config.php"), test_certificates().ca_file);
//   EXPECT_EQ(server.request_count(), 1u);
//
// or, per request: server.set_handler([&](const TestRequest& r) { return TestReply::for_range(r, package); });
// Replies go out as scripted (a Range header changes nothing unless the handler
// says so). Built on cpp-httplib: HEAD gets the GET reply without its body, a
// text body may be sent compressed when the client accepts it, and a malformed
// Range header ("bytes=5-2") is refused with 416 before any handler runs.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace launcher::testing {

struct TestRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // as sent: path and query
  std::multimap<std::string, std::string> headers;

  // The first value of a header (names ignore case), or "".
  std::string header(std::string_view name) const;
};

struct TestReply {
  // What happens after the head and the first bytes_before_cut bytes of the body.
  enum class Cut {
    None,   // the whole body
    Stall,  // nothing more until the server ends or release_stalls(); then the connection closes
    Close,  // the connection closes at once
  };

  // A pause before the head goes out (ended early when the server ends).
  std::chrono::milliseconds head_delay{0};

  int status = 200;
  // "Content-Type" among them sets the type; otherwise "text/plain".
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A cut reply still announces the whole body in its Content-Length; it needs a body.
  Cut cut = Cut::None;
  std::size_t bytes_before_cut = 0;
  // When set, the body goes out in pieces of this size with a pause before each.
  std::size_t piece_size = 0;
  std::chrono::milliseconds piece_delay{0};

  // A complete reply with this status, body and Content-Type.
  static TestReply with_body(int status, std::string body, std::string content_type = "text/plain");
  // The content as a file server sends it: 200 with all of it, or for a request
  // with "Range: bytes=FIRST-LAST" (or "bytes=FIRST-") 206 with that part and its
  // Content-Range, or 416 when the range lies outside the content.
  static TestReply for_range(const TestRequest& request, const std::string& content,
                             std::string content_type = "application/octet-stream");
};

class TestHttpServer {
 public:
  enum class Scheme { Http, Https };
  using Handler = std::function<TestReply(const TestRequest&)>;

  // Binds 127.0.0.1 on a free port and starts serving. HTTPS uses test_certificates().
  explicit TestHttpServer(Scheme scheme = Scheme::Https);
  ~TestHttpServer();  // releases stalled replies, then stops
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  // Every request gets this reply (the default: an empty 404).
  void reply_with(TestReply reply);
  // Every request gets what the handler returns; it runs on the server's threads.
  void set_handler(Handler handler);

  int port() const { return port_; }
  // "https://127.0.0.1:PORT" followed by the target.
  std::string url(std::string_view target = "/") const;

  std::size_t request_count() const;
  std::vector<TestRequest> requests() const;

  // Waits until `count` replies in all have stalled (sent their bytes before the
  // cut and hold the connection); false when the limit passes first.
  bool wait_for_stalled(std::size_t count, std::chrono::milliseconds limit) const;
  // Ends every stalled reply (its connection closes) and stops stalling new ones.
  void release_stalls();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Scheme scheme_;
  int port_ = 0;
};

}  // namespace launcher::testing
