#include "support/test_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <stdexcept>

#include "support/test_certificates.h"
#include "util/ascii_text.h"

namespace launcher::testing {
namespace {

constexpr std::size_t kServerThreads = 32;

}  // namespace

// The name matches case-insensitively, and the first match wins. An absent header and a header
// sent empty both return "".
std::string TestRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (util::equals_ignoring_ascii_case(key, name)) {
      return value;
    }
  }
  return "";
}

// Content-Type goes in as an ordinary header; answer() picks it out again.
TestReply TestReply::with_body(int status, std::string body, std::string content_type) {
  TestReply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", std::move(content_type));
  reply.body = std::move(body);
  return reply;
}

// For 100 bytes, "bytes=10-19" gives 206 with 10 bytes and "bytes 10-19/100". "bytes=90-" and
// "bytes=90-500" both end at 99. Suffix ranges ("bytes=-5"), lists with commas, and any range over
// empty content get 416.
TestReply TestReply::for_range(const TestRequest& request, const std::string& content, std::string content_type) {
  const std::string range = request.header("Range");
  if (range.empty()) return with_body(200, content, std::move(content_type));

  const std::string total = std::to_string(content.size());
  std::size_t first = 0;
  std::size_t last = content.empty() ? 0 : content.size() - 1;
  bool valid = false;
  if (range.starts_with("bytes=") && range.find(',') == std::string::npos) {
    const std::size_t dash = range.find('-', 6);
    try {
      if (dash != std::string::npos && dash > 6) {
        first = std::stoull(range.substr(6, dash - 6));
        // stoull throws on text that is not a number, which the catch turns into 416.
        if (dash + 1 < range.size()) last = std::min<std::size_t>(last, std::stoull(range.substr(dash + 1)));
        valid = first <= last && first < content.size();
      }
    } catch (const std::exception&) {
      valid = false;
    }
  }
  if (!valid) {
    TestReply reply = with_body(416, "");
    reply.headers.emplace_back("Content-Range", "bytes */" + total);
    return reply;
  }
  // The end is inclusive, hence the length of last - first + 1.
  TestReply reply = with_body(206, content.substr(first, last - first + 1), std::move(content_type));
  reply.headers.emplace_back("Content-Range",
                             "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + total);
  return reply;
}

struct TestHttpServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread listener;

  mutable std::mutex mutex;
  // Until set_handler is called, every request gets an empty 404.
  Handler handler = [](const TestRequest&) { return TestReply::with_body(404, ""); };
  std::vector<TestRequest> requests;

  // Stalled replies and pauses between pieces wait here.
  std::condition_variable wake;
  // Once set, this flag stays true, so later stalls return at once.
  bool stalls_released = false;
  bool stopping = false;
  // This count never goes down, so it covers stalls already released.
  std::size_t stalled = 0;  // replies that reached their stall
  std::condition_variable stall_seen;

  // Waits out a pause between pieces; false when the server is ending.
  bool pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, duration, [this] { return stopping; });
  }
  // The count rises and waiters are notified before this reply blocks, so wait_for_stalled sees
  // it.
  void stall() {
    std::unique_lock lock(mutex);
    ++stalled;
    stall_seen.notify_all();
    wake.wait(lock, [this] { return stalls_released || stopping; });
  }

  void answer(const httplib::Request& request, httplib::Response& response);
};

void TestHttpServer::Impl::answer(const httplib::Request& request, httplib::Response& response) {
  // cpp-httplib would cut every body to the request's Range on its own; the
  // reply goes out as scripted instead (for_range serves ranges when asked).
  // The request is the server's own mutable object, handed over as const.
  const_cast<httplib::Request&>(request).ranges.clear();
  TestRequest seen{request.method, request.path, request.target,
                   std::multimap<std::string, std::string>(request.headers.begin(), request.headers.end())};
  // The handler is copied under the lock and called outside it. Slow handlers then hold no lock,
  // and a handler may call set_handler without deadlock.
  Handler current;
  {
    std::lock_guard lock(mutex);
    requests.push_back(seen);
    current = handler;
  }
  // The reply is shared so the content provider, which runs after answer() returns, keeps it
  // alive.
  auto reply = std::make_shared<TestReply>(current(seen));
  if (reply->head_delay.count() > 0) pause(reply->head_delay);

  response.status = reply->status;
  // Content-Type is held back from set_header because set_content and set_content_provider take it
  // separately.
  std::string content_type = "text/plain";
  for (const auto& [name, value] : reply->headers) {
    if (util::equals_ignoring_ascii_case(name, "Content-Type")) {
      content_type = value;
    } else {
      response.set_header(name, value);
    }
  }

  const bool streamed = reply->cut != TestReply::Cut::None || reply->piece_size > 0;
  if (!streamed) {
    response.set_content(reply->body, content_type);
    return;
  }
  // Content-Length is always the full body size, so a cut closes the connection before the
  // announced end. With a 1000-byte body, a cut at 300 and 100-byte pieces, three calls each pause
  // and then send 100 bytes. The fourth call, at offset 300, stalls if asked and then returns
  // false.
  response.set_content_provider(reply->body.size(), content_type,
                                [this, reply](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                  const std::size_t end = reply->cut == TestReply::Cut::None
                                                              ? reply->body.size()
                                                              : std::min(reply->bytes_before_cut, reply->body.size());
                                  if (offset < end) {
                                    std::size_t count = end - offset;
                                    if (reply->piece_size > 0) count = std::min(count, reply->piece_size);
                                    // A pause cut short by shutdown ends the transfer.
                                    if (reply->piece_delay.count() > 0 && !pause(reply->piece_delay)) return false;
                                    return sink.write(reply->body.data() + offset, count);
                                  }
                                  if (reply->cut == TestReply::Cut::Stall) stall();
                                  return false;  // closes the connection before the announced end
                                });
}

TestHttpServer::TestHttpServer(Scheme scheme) : impl_(std::make_unique<Impl>()), scheme_(scheme) {
  if (scheme == Scheme::Https) {
    const TestCertificates& certificates = test_certificates();
    impl_->server = std::make_unique<httplib::SSLServer>(certificates.cert_file.c_str(), certificates.key_file.c_str());
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& server = *impl_->server;
  // A server that fails to load its certificate or key reports invalid here.
  if (!server.is_valid()) throw std::runtime_error("the test server cannot be set up");

  auto answer = [impl = impl_.get()](const httplib::Request& request, httplib::Response& response) {
    impl->answer(request, response);
  };
  server.Get(".*", answer);
  server.Post(".*", answer);
  server.Put(".*", answer);
  server.Patch(".*", answer);
  server.Delete(".*", answer);
  server.Options(".*", answer);
  server.set_keep_alive_timeout(1);
  // A client on a loaded machine may leave a request or a large answer
  // unread for seconds; only the test's own script ends a connection.
  server.set_read_timeout(60, 0);
  server.set_write_timeout(60, 0);
  // Enough threads that stalled replies never hold up other connections (a
  // download runs eight transfers at a time, and tests stall some of them).
  server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };

  // Any free port is taken; zero or less means the bind failed.
  port_ = server.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server cannot bind 127.0.0.1");
  // Connections that arrive before the loop runs wait in the listen backlog.
  impl_->listener = std::thread([&server] { server.listen_after_bind(); });
  // stop() only reaches a loop that has started.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Setting stopping under the lock lets the waiters' predicates see it. Waking them frees worker
// threads blocked in pauses or stalls before stop() and join.
TestHttpServer::~TestHttpServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->wake.notify_all();
  impl_->server->stop();
  impl_->listener.join();
}

// Every request gets its own copy of the same reply.
void TestHttpServer::reply_with(TestReply reply) {
  set_handler([reply = std::move(reply)](const TestRequest&) { return reply; });
}

void TestHttpServer::set_handler(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

// The target is appended as given, so it needs its leading "/".
std::string TestHttpServer::url(std::string_view target) const {
  return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(target);
}

std::size_t TestHttpServer::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests.size();
}

std::vector<TestRequest> TestHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// Returns true if `count` stalls have been reached within `limit`.
bool TestHttpServer::wait_for_stalled(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->stall_seen.wait_for(lock, limit, [&] { return impl_->stalled >= count; });
}

void TestHttpServer::release_stalls() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stalls_released = true;
  }
  impl_->wake.notify_all();
}

}  // namespace launcher::testing
