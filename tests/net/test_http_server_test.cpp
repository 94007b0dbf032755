// The local test server itself: what other suites rely on when they script it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "net/curl_setup.h"
#include "net/net_settings.h"
#include "support/scoped_env.h"
#include "support/test_certificates.h"
#include "support/test_http_server.h"

namespace launcher::testing {
namespace {

// Result code, HTTP status from CURLINFO_RESPONSE_CODE, the raw header block with each line still
// ending in CRLF, and the body.
struct Transfer {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string headers;
  std::string body;
};

std::size_t append(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// A plain transfer: no decompression, so the bytes are what the server sent.
Transfer fetch(const std::string& url, const char* range = nullptr, bool head = false) {
  // Uses a bare curl_easy_init handle, not new_easy_handle, so none of the client defaults apply.
  // It trusts the test CA directly, and an empty CURLOPT_PROXY turns off any proxy, including one
  // taken from the environment.
  Transfer transfer;
  CURL* handle = curl_easy_init();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_CAINFO, test_certificates().ca_file.c_str());
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 120L);  // an end of the test, not a limit under test
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, append);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer.headers);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer.body);
  // A range such as "2-5" is sent as "Range: bytes=2-5", as the check on the recorded request
  // below confirms.
  if (range != nullptr) curl_easy_setopt(handle, CURLOPT_RANGE, range);
  // NOBODY turns the request into a HEAD request.
  if (head) curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  transfer.code = curl_easy_perform(handle);
  // Read even after a failed transfer. The status stays 0 if no response line arrived.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.status);
  curl_easy_cleanup(handle);
  return transfer;
}

TEST(TestHttpServerTest, ServesScriptedRepliesAndRecordsRequests) {
  TestHttpServer server;
  // A 201 status and an unusual content type show that the server sends the scripted reply exactly
  // as given.
  server.reply_with(TestReply::with_body(201, "made", "text/x-test; charset=latin1"));

  Transfer transfer = fetch(server.url("/a/b?c=d"));

  ASSERT_EQ(transfer.code, CURLE_OK);
  EXPECT_EQ(transfer.status, 201);
  EXPECT_EQ(transfer.body, "made");
  EXPECT_NE(transfer.headers.find("Content-Type: text/x-test; charset=latin1\r\n"), std::string::npos);
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  // The path excludes the query string, while the target is the full request-target.
  EXPECT_EQ(server.requests()[0].path, "/a/b");
  EXPECT_EQ(server.requests()[0].target, "/a/b?c=d");
}

TEST(TestHttpServerTest, ScriptedReplyIgnoresRangesAndAnswersHeadWithoutBody) {
  TestHttpServer server(TestHttpServer::Scheme::Http);
  server.reply_with(TestReply::with_body(200, "0123456789", "application/octet-stream"));

  Transfer head = fetch(server.url("/pkg.zip"), nullptr, true);
  EXPECT_EQ(head.status, 200);
  // A HEAD reply still announces the full 10-byte length but carries no body.
  EXPECT_NE(head.headers.find("Content-Length: 10\r\n"), std::string::npos) << head.headers;
  EXPECT_EQ(head.body, "");

  // A scripted reply ignores the Range and sends the whole body with 200. The lowercase lookup of
  // "range" finding the header shows that header names are matched without case.
  Transfer whole = fetch(server.url("/pkg.zip"), "2-5");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "0123456789");
  EXPECT_EQ(server.requests().back().header("range"), "bytes=2-5");
}

TEST(TestHttpServerTest, RangeRepliesServePartsOfTheContent) {
  TestHttpServer server(TestHttpServer::Scheme::Http);
  const std::string content = "0123456789";
  server.set_handler([&](const TestRequest& request) { return TestReply::for_range(request, content); });

  struct Row {
    const char* range;
    long status;
    std::string body;
    std::string content_range;
  };
  const Row rows[] = {
      {nullptr, 200, "0123456789", ""},    {"2-5", 206, "2345", "bytes 2-5/10"}, {"7-", 206, "789", "bytes 7-9/10"},
      {"8-20", 206, "89", "bytes 8-9/10"}, {"10-12", 416, "", "bytes */10"},
  };
  for (const Row& row : rows) {
    Transfer transfer = fetch(server.url("/pkg.zip"), row.range);
    EXPECT_EQ(transfer.status, row.status) << (row.range ? row.range : "none");
    EXPECT_EQ(transfer.body, row.body) << (row.range ? row.range : "none");
    if (!row.content_range.empty()) {
      EXPECT_NE(transfer.headers.find("Content-Range: " + row.content_range + "\r\n"), std::string::npos)
          << transfer.headers;
    }
  }
}

TEST(TestHttpServerTest, CutRepliesAnnounceTheWholeBodyAndStopShort) {
  TestHttpServer server;
  TestReply reply = TestReply::with_body(200, "0123456789");
  // The reply announces all 10 bytes, sends the first 4 and closes, so libcurl sees a short body
  // and reports CURLE_PARTIAL_FILE.
  reply.cut = TestReply::Cut::Close;
  reply.bytes_before_cut = 4;
  server.reply_with(reply);

  Transfer closed = fetch(server.url("/"));
  EXPECT_EQ(closed.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(closed.body, "0123");

  // The same reply is scripted again with Stall: 4 bytes are sent and the connection is held until
  // release_stalls is called.
  reply.cut = TestReply::Cut::Stall;
  server.reply_with(reply);
  // The transfer ends only once the stall is released.
  std::atomic<bool> released{false};
  // Waits up to 60 s for one stalled reply, then releases stalls whether or not the wait
  // succeeded. That way the fetch on this thread ends even after a timeout, and released records
  // whether the stall was actually seen.
  std::thread releaser([&] {
    if (server.wait_for_stalled(1, std::chrono::seconds(60))) released = true;
    server.release_stalls();
  });
  Transfer stalled = fetch(server.url("/"));
  releaser.join();
  EXPECT_TRUE(released.load());
  // Releasing the stall ends the reply without its remaining 6 bytes, so the transfer is again
  // partial.
  EXPECT_EQ(stalled.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(stalled.body, "0123");
}

TEST(TestHttpServerTest, SendsTheBodyInPausedPieces) {
  TestHttpServer server;
  TestReply reply = TestReply::with_body(200, "abcdef");
  // Six bytes in pieces of 2 make 3 pieces. The test expects at least 3 × 100 ms = 300 ms in all.
  reply.piece_size = 2;
  reply.piece_delay = std::chrono::milliseconds(100);
  server.reply_with(reply);

  const auto start = std::chrono::steady_clock::now();
  Transfer transfer = fetch(server.url("/"));

  EXPECT_EQ(transfer.code, CURLE_OK);
  EXPECT_EQ(transfer.body, "abcdef");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(TestHttpServerTest, EndsWhileAReplyStalls) {
  // Held on the heap so that reset() can destroy the server at a chosen moment while the client is
  // still stalled.
  auto server = std::make_unique<TestHttpServer>();
  TestReply reply = TestReply::with_body(200, "0123456789");
  reply.cut = TestReply::Cut::Stall;
  server->reply_with(reply);
  // The URL is copied into the lambda, so the client thread never touches the server object. Its
  // fetch ends only when the server drops the stalled connection.
  std::thread client([url = server->url("/")] { fetch(url); });
  ASSERT_TRUE(server->wait_for_stalled(1, std::chrono::seconds(60)));

  // A stall that the end did not release would hold the server forever.
  const auto start = std::chrono::steady_clock::now();
  // The destructor must end the stall itself. The 30 s bound is well under the fetch's 120 s
  // timeout, so a destructor that merely waited for the client to give up would fail here.
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  client.join();
}

}  // namespace
}  // namespace launcher::testing
