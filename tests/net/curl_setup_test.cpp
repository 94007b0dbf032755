// The defaults every HTTP client shares, seen from a local server.

#include <gtest/gtest.h>

#include <string>

#include "net/curl_setup.h"
#include "net/net_settings.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/test_http_server.h"

namespace launcher::net {
namespace {

using testing::ScopedEnv;
using testing::TestHttpServer;
using testing::TestReply;

// Outcome of one get(): the libcurl result code, an error text that is filled only on failure, and
// the body bytes as the handle delivered them, after any content decoding the handle does.
struct Transfer {
  CURLcode code = CURLE_OK;
  std::string error;
  std::string body;
};

// Write callback that appends size*count bytes to the std::string given through CURLOPT_WRITEDATA.
// It returns that same count because libcurl treats any other return value as a write error and
// aborts the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Builds the handle with new_easy_handle so that the shared defaults under test apply, and adds
// only an error buffer, the URL, the body sink and a timeout. If no handle can be made, it reports
// CURLE_FAILED_INIT with the handle's own error text.
Transfer get(const std::string& url) {
  Transfer transfer;
  auto handle = new_easy_handle();
  if (!handle) {
    transfer.code = CURLE_FAILED_INIT;
    transfer.error = handle.error();
    return transfer;
  }
  // Zero-filled so that an empty message reads as empty. It lives until curl_easy_perform returns
  // and curl_error_text has read it.
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle->get(), CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle->get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle->get(), CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(handle->get(), CURLOPT_WRITEDATA, &transfer.body);
  // Eleven exchanges over TLS fit in this on a loaded machine.
  curl_easy_setopt(handle->get(), CURLOPT_TIMEOUT, 120L);
  transfer.code = curl_easy_perform(handle->get());
  // curl_error_text takes the buffer's message first and falls back to libcurl's description of
  // the code, as the last test in this file shows.
  if (transfer.code != CURLE_OK) transfer.error = curl_error_text(transfer.code, error_buffer);
  return transfer;
}

// SetUp makes every test trust the test CA through set_extra_ca_file, and TearDown sets it back to
// empty. The setting is read through a free function, so without this reset it would carry into
// later tests.
class ClientDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { set_extra_ca_file(testing::test_certificates().ca_file.string()); }
  void TearDown() override { set_extra_ca_file(""); }

  // No proxy from the machine's own environment gets in the way.
  ScopedEnv no_http_proxy_{"http_proxy", std::nullopt};
  ScopedEnv no_https_proxy_{"https_proxy", std::nullopt};
  ScopedEnv no_all_proxy_{"ALL_PROXY", std::nullopt};
};

TEST_F(ClientDefaultsTest, ExtraCaIsTrustedAndCompressedBodiesAreDecoded) {
  TestHttpServer server;
  // The test passes only if the request carries a non-empty Accept-Encoding header and the body
  // comes back as the same 4096 bytes that were scripted.
  server.reply_with(TestReply::with_body(200, std::string(4096, 'x'), "text/plain"));

  Transfer transfer = get(server.url("/big"));

  ASSERT_EQ(transfer.code, CURLE_OK) << transfer.error;
  EXPECT_EQ(transfer.body, std::string(4096, 'x'));
  EXPECT_NE(server.requests().at(0).header("Accept-Encoding"), "") << "compressed answers are asked for";
}

TEST_F(ClientDefaultsTest, WithoutTheExtraCaTheTestServerIsNotTrusted) {
  // Drops the CA that SetUp installed, so the server's certificate chains to nothing the client
  // trusts and the TLS handshake must fail.
  set_extra_ca_file("");
  TestHttpServer server;

  Transfer transfer = get(server.url("/"));

  EXPECT_NE(transfer.code, CURLE_OK);
  EXPECT_FALSE(transfer.error.empty());
}

TEST_F(ClientDefaultsTest, ProxyComesFromTheEnvironment) {
  // The proxy speaks plain HTTP. The target host is under .invalid, a name that never resolves, so
  // a successful reply can only have come through the proxy.
  TestHttpServer proxy(TestHttpServer::Scheme::Http);
  proxy.reply_with(TestReply::with_body(200, "via proxy"));
  ScopedEnv use_proxy("http_proxy", proxy.url(""));

  Transfer transfer = get("http://config.service.invalid/path?app_id=1");

  ASSERT_EQ(transfer.code, CURLE_OK) << transfer.error;
  EXPECT_EQ(transfer.body, "via proxy");
  ASSERT_EQ(proxy.request_count(), 1u);
  // The proxy sees the original target's Host header, so the client sent a proxied request for the
  // original URL.
  EXPECT_EQ(proxy.requests()[0].header("Host"), "config.service.invalid");
}

TEST_F(ClientDefaultsTest, OnlyHttpAndHttpsAreSpoken) {
  testing::TempDir dir;
  // The file URL names a directory that exists, so CURLE_UNSUPPORTED_PROTOCOL shows the scheme
  // itself is refused, not the path.
  Transfer transfer = get("file://" + dir.path().string());

  EXPECT_EQ(transfer.code, CURLE_UNSUPPORTED_PROTOCOL) << transfer.error;
}

TEST_F(ClientDefaultsTest, RedirectsAreFollowedUpToTen) {
  TestHttpServer server;
  // A request for path "/N" is answered with a 302 to "/N+1" until N is 10, which is answered with
  // 200. Starting at /0 takes ten redirects (0 to 1, and so on up to 9 to 10). Starting at /-1
  // takes eleven, one more than the client allows.
  server.set_handler([](const testing::TestRequest& request) {
    const int step = std::stoi(request.path.substr(1));
    if (step == 10) return TestReply::with_body(200, "arrived");
    TestReply reply = TestReply::with_body(302, "");
    reply.headers.emplace_back("Location", "/" + std::to_string(step + 1));
    return reply;
  });

  Transfer ten = get(server.url("/0"));
  ASSERT_EQ(ten.code, CURLE_OK) << ten.error;
  EXPECT_EQ(ten.body, "arrived");

  Transfer eleven = get(server.url("/-1"));
  EXPECT_EQ(eleven.code, CURLE_TOO_MANY_REDIRECTS) << eleven.error;
}

// A message in the buffer is returned without its trailing newline. An empty or null buffer falls
// back to curl_easy_strerror for the code.
TEST(CurlErrorText, BufferFirstThenLibcurlsDescription) {
  EXPECT_EQ(curl_error_text(CURLE_COULDNT_CONNECT, "Failed to connect to 127.0.0.1 port 1\n"),
            "Failed to connect to 127.0.0.1 port 1");
  EXPECT_EQ(curl_error_text(CURLE_COULDNT_CONNECT, ""), curl_easy_strerror(CURLE_COULDNT_CONNECT));
  EXPECT_EQ(curl_error_text(CURLE_COULDNT_CONNECT, nullptr), curl_easy_strerror(CURLE_COULDNT_CONNECT));
}

}  // namespace
}  // namespace launcher::net
