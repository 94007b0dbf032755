// load_config and the configuration request against a local HTTPS server, in
// process: the success path with its log lines, and every failure of the request.

#include <gtest/gtest.h>
#include <iconv.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "config/config_request.h"
#include "config/load_config.h"
#include "net/net_settings.h"
#include "sample_config.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"
#include "support/test_certificates.h"
#include "support/test_http_server.h"
#include "util/http_status.h"

namespace launcher::config {
namespace {

using testing::kSampleConfig;
using testing::kSampleReply;
using testing::ScopedEnv;
using testing::TempHome;
using testing::TestHttpServer;
using testing::TestReply;

// The path served by the local server. SetUp points the configuration URL at it, and request_url
// adds the query the request is expected to carry.
constexpr std::string_view kPath = "/quarn/v1/ucenter/api/other/pc-downloader.php";

// Converts UTF-8 to the named encoding with iconv. Four output bytes per input byte are enough for
// UTF-16 and GB18030: for example, a 1-byte character becomes at most 2 bytes, and a 4-byte one at
// most 4. The buffer is then cut to the bytes produced.
std::string convert(std::string_view utf8, const char* to) {
  iconv_t converter = iconv_open(to, "UTF-8");
  std::string out(utf8.size() * 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* produced = out.data();
  std::size_t room = out.size();
  const std::size_t result = iconv(converter, &in, &in_left, &produced, &room);
  iconv_close(converter);
  EXPECT_NE(result, static_cast<std::size_t>(-1)) << "test text not convertible to " << to;
  out.resize(out.size() - room);
  return out;
}

// A window-bits value of 16 + MAX_WBITS makes deflate write a gzip wrapper rather than a zlib one.
// deflateBound sizes the buffer so a single Z_FINISH call finishes the stream.
std::string gzip(std::string_view text) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The gzip form of `size` zero bytes, made piece by piece (the zeros are never
// held whole): a small answer that inflates a thousandfold.
std::string gzip_of_zeros(std::size_t size) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  // Whenever the input runs dry, the 1 MiB block of zeros is offered again until `size` bytes have
  // been fed. For 64 MiB that is 64 refills. The inner loop drains output in 64 KiB pieces until
  // deflate leaves space unused, which means it wants more input.
  for (std::size_t left = size; left > 0 || stream.avail_in > 0;) {
    if (stream.avail_in == 0) {
      const std::size_t piece = std::min(left, zeros.size());
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      stream.avail_in = static_cast<uInt>(piece);
      left -= piece;
    }
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  int result = Z_OK;
  // Z_FINISH may need several calls to flush what deflate still holds; the stream is complete only
  // at Z_STREAM_END.
  while (result != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = deflate(&stream, Z_FINISH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  deflateEnd(&stream);
  return out;
}

// The console lines of the "config" target, in order.
std::vector<std::string> config_lines(const std::string& console) {
  std::vector<std::string> lines;
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);) {
    // at + 9 skips " config: ", which is nine characters, leaving the message alone.
    if (auto at = line.find(" config: "); at != std::string::npos) lines.push_back(line.substr(at + 9));
  }
  return lines;
}

// Each test has its own home, a raised time limit, a fresh HTTPS server and an empty AppState.
// SetUp makes the server's certificate trusted and aims the configuration request at it.
class ConfigRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net::set_extra_ca_file(testing::test_certificates().ca_file.string());
    net::set_config_api_url_override(server_.url(kPath));
  }

  std::string request_url() const { return server_.url(std::string(kPath) + "?app_id=30350"); }

  // Runs load_config and keeps its console lines.
  util::Result<std::string> run_load_config() {
    ::testing::internal::CaptureStdout();
    // load_config writes the parsed record into the loaded_config it is given, so tests read it
    // back from state_ afterwards.
    util::Result<std::string> answer = load_config(*state_.loaded_config);
    console_ = ::testing::internal::GetCapturedStdout();
    return answer;
  }

  // The failure text of load_config for the server's current reply.
  std::string failure() {
    // When load_config unexpectedly succeeds, the test is marked failed and "" is returned, so
    // later comparisons fail too.
    util::Result<std::string> answer = run_load_config();
    EXPECT_FALSE(answer.ok());
    return answer.ok() ? "" : answer.error();
  }

  TempHome home_;  // the log file of this test goes to a home of its own
  // A loaded machine may need more than the shipped 10 s for an exchange over
  // TLS: only the tests of the limit itself keep it.
  ScopedEnv time_limit_{"LAUNCHER_CONFIG_TIMEOUT_MS", "120000"};
  TestHttpServer server_;
  app::AppState state_;
  std::string console_;
};

// On success, the answer and a fresh rendering of the stored record both equal the sample reply.
// Four config lines are logged, and exactly one GET is made, with the id in the query and no
// User-Agent header.
TEST_F(ConfigRequestTest, AnswersTheRecordStoresACopyAndLogsFourLines) {
  server_.reply_with(TestReply::with_body(200, std::string(kSampleConfig), "application/json"));

  util::Result<std::string> answer = run_load_config();

  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, kSampleReply);
  {
    // The stored record is read under its own mutex.
    std::lock_guard lock(state_.loaded_config->mutex);
    ASSERT_TRUE(state_.loaded_config->value.has_value());
    EXPECT_EQ(game_config_response(*state_.loaded_config->value), kSampleReply);
  }
  const std::vector<std::string> expected = {
      "app_id 未被替换（开发模式），使用测试 ID 30350",
      "请求配置 API: " + request_url() + " (app_id=30350)",
      "配置加载成功: 星辰 Café (g-100)",
      "使用 API 配置: 星辰 Café v1.2.3",
  };
  EXPECT_EQ(config_lines(console_), expected);

  // One GET with the id in the query.
  std::vector<testing::TestRequest> requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, std::string(kPath) + "?app_id=30350");
  EXPECT_EQ(requests[0].header("User-Agent"), "") << "no header is added to the request";
}

// A failed reload leaves the record from the earlier success in place. The message names the
// status with its reason phrase and the full URL, and it is also logged as the third config line.
TEST_F(ConfigRequestTest, FailureKeepsTheEarlierRecordAndLogsThreeLines) {
  server_.reply_with(TestReply::with_body(200, std::string(kSampleConfig), "application/json"));
  ASSERT_TRUE(run_load_config().ok());

  server_.reply_with(TestReply::with_body(500, "oops"));
  const std::string message = failure();

  const std::string expected_message =
      "服务器返回错误 500 Internal Server Error（app_id=30350，URL=" + request_url() + "）";
  EXPECT_EQ(message, expected_message);
  const std::vector<std::string> expected_lines = {
      "app_id 未被替换（开发模式），使用测试 ID 30350",
      "请求配置 API: " + request_url() + " (app_id=30350)",
      "配置加载失败: " + expected_message,
  };
  EXPECT_EQ(config_lines(console_), expected_lines);
  std::lock_guard lock(state_.loaded_config->mutex);
  ASSERT_TRUE(state_.loaded_config->value.has_value());
  EXPECT_EQ(state_.loaded_config->value->game.id, "g-100");
}

// The handler keeps the first request waiting until the second call has finished. The second call
// stores "fast2", and then the released first call stores "slow1". The record left is the one from
// the call that finished last. The 20 s waits keep a broken exchange from hanging the test.
TEST_F(ConfigRequestTest, OverlappingCallsBothAnswerAndTheLastToFinishStays) {
  // The first request is held until the second call has finished; each gets a game of its own.
  std::atomic<int> seen{0};
  std::promise<void> first_arrived;
  std::promise<void> release_first;
  std::shared_future<void> first_released = release_first.get_future().share();
  server_.set_handler([&](const testing::TestRequest&) {
    const bool first = seen.fetch_add(1) == 0;
    if (first) {
      first_arrived.set_value();
      first_released.wait_for(std::chrono::seconds(20));
    }
    std::string config(kSampleConfig);
    // "g-100" is five characters, and both replacement ids are five characters long too.
    config.replace(config.find("g-100"), 5, first ? "slow1" : "fast2");
    return TestReply::with_body(200, config, "application/json");
  });

  // slow starts as a failure reading "not run", so a thread that never assigned it shows up in the
  // ASSERT below.
  util::Result<std::string> slow = util::fail("not run");
  std::thread first([&] { slow = load_config(*state_.loaded_config); });
  ASSERT_EQ(first_arrived.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  util::Result<std::string> fast = load_config(*state_.loaded_config);
  {
    std::lock_guard lock(state_.loaded_config->mutex);
    EXPECT_EQ(state_.loaded_config->value->game.id, "fast2");
  }
  release_first.set_value();
  first.join();

  ASSERT_TRUE(fast.ok()) << fast.error();
  ASSERT_TRUE(slow.ok()) << slow.error();
  EXPECT_NE(slow->find("\"id\":\"slow1\""), std::string::npos);
  std::lock_guard lock(state_.loaded_config->mutex);
  EXPECT_EQ(state_.loaded_config->value->game.id, "slow1");
}

// The stalled body would hold a reader until the 120 s limit, so finishing within 60 s shows the
// body was never read. A status with no known reason phrase is shown as "<unknown status code>". A
// 302 with no Location header is reported as a status error.
TEST_F(ConfigRequestTest, StatusFailureNamesTheReasonPhraseAndDoesNotReadTheBody) {
  struct Row {
    int status;
    std::string shown;
  };
  // The body would stall a reader for the whole time limit (the fixture's 120 s).
  for (const Row& row : {Row{404, "404 Not Found"}, Row{302, "302 Found"}, Row{599, "599 <unknown status code>"}}) {
    TestReply reply = TestReply::with_body(row.status, "not a configuration");
    reply.cut = TestReply::Cut::Stall;
    server_.reply_with(reply);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(), "服务器返回错误 " + row.shown + "（app_id=30350，URL=" + request_url() + "）");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << row.status;
  }
}

// For each body, the expected text is read_game_config's own message after the parse-failure
// prefix. The last two checks pin that message's wording for an empty body and for trailing text.
TEST_F(ConfigRequestTest, BodiesThatAreNoConfigurationGiveTheReadersMessage) {
  const std::string trailing = std::string(kSampleConfig) + "\n x";
  for (const std::string& body :
       {std::string(), trailing, std::string("[1,2]"), std::string("{\"schema_version\":1}")}) {
    server_.reply_with(TestReply::with_body(200, body, "application/json"));
    util::Result<GameConfig> parsed = read_game_config(body);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(failure(), "配置解析失败（app_id=30350）: " + parsed.error()) << body;
  }
  server_.reply_with(TestReply::with_body(200, "", "application/json"));
  EXPECT_NE(failure().find("EOF while parsing a value at line 1 column 0"), std::string::npos);
  server_.reply_with(TestReply::with_body(200, trailing, "application/json"));
  EXPECT_NE(failure().find("trailing characters at line 2 column 2"), std::string::npos);
}

// A byte order mark decides the encoding even when the charset label says otherwise. Without one,
// the label is used: here a GB2312 label reads a GB18030 body. A gzip Content-Encoding is inflated
// before decoding.
TEST_F(ConfigRequestTest, BodyIsDecodedByByteOrderMarkOrCharset) {
  struct Row {
    const char* name;
    std::string body;
    std::string content_type;
  };
  const std::string config(kSampleConfig);
  const std::vector<Row> rows = {
      {"UTF-16LE with a mark, whatever the label says", convert("\xEF\xBB\xBF" + config, "UTF-16LE"),
       "application/json; charset=utf-8"},
      {"UTF-16BE with a mark", convert("\xEF\xBB\xBF" + config, "UTF-16BE"), "application/json"},
      {"UTF-8 with a mark under a Latin-1 label", "\xEF\xBB\xBF" + config, "application/json; charset=latin1"},
      {"GB18030 by its label", convert(config, "GB18030"), "application/json; charset=\"GB2312\""},
      {"gzip-encoded", gzip(config), "application/json"},
  };
  for (const Row& row : rows) {
    TestReply reply = TestReply::with_body(200, row.body, row.content_type);
    // Only the gzip row sends a Content-Encoding header.
    if (std::string_view(row.name) == "gzip-encoded") reply.headers.emplace_back("Content-Encoding", "gzip");
    server_.reply_with(reply);
    util::Result<std::string> answer = run_load_config();
    ASSERT_TRUE(answer.ok()) << row.name << ": " << answer.error();
    EXPECT_EQ(*answer, kSampleReply) << row.name;
  }
}

TEST_F(ConfigRequestTest, Latin1LabelDecodesAsWindows1252) {
  // "Café" in Latin-1, and 0x80, which the web reads as the euro sign.
  std::string config(kSampleConfig);
  // Puts raw single-byte text in place of the sample name, so the decoder must map 0xE9 and 0x80
  // on its own.
  config.replace(config.find("星辰 Café"), std::string("星辰 Café").size(), "Caf\xE9 \x80");
  server_.reply_with(TestReply::with_body(200, config, "application/json; charset=ISO-8859-1"));

  util::Result<std::string> answer = run_load_config();

  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE(answer->find("\"name\":\"Café €\""), std::string::npos) << *answer;
}

// A 0xFF byte cannot occur in UTF-8. It becomes U+FFFD, shown by its UTF-8 bytes in the expected
// answer, and loading still succeeds.
TEST_F(ConfigRequestTest, UndecodableBytesBecomeReplacementCharacters) {
  std::string config(kSampleConfig);
  config.replace(config.find("星辰 Café"), std::string("星辰 Café").size(),
                 "A\xFF"
                 "B");
  server_.reply_with(TestReply::with_body(200, config, "application/json"));

  util::Result<std::string> answer = run_load_config();

  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE(answer->find("\"name\":\"A\xEF\xBF\xBD"
                         "B\""),
            std::string::npos)
      << *answer;
}

// The relative Location is resolved against the server, so the request count is two: the 302 and
// the followed GET.
TEST_F(ConfigRequestTest, RedirectsAreFollowed) {
  server_.set_handler([](const testing::TestRequest& request) {
    if (request.path == "/moved") return TestReply::with_body(200, std::string(kSampleConfig), "application/json");
    TestReply reply = TestReply::with_body(302, "");
    reply.headers.emplace_back("Location", "/moved");
    return reply;
  });

  util::Result<std::string> answer = run_load_config();

  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, kSampleReply);
  EXPECT_EQ(server_.request_count(), 2u);
}

// Statuses 301, 303, 307 and 308 with a same-server Location are followed. 302 and 307 into plain
// http are refused, with a message naming the status and the Location. The other 3xx codes are
// reported as status errors after one request. The plain-http server must never be contacted.
TEST_F(ConfigRequestTest, OnlyTrueRedirectsAreFollowedAndNeverIntoClearText) {
  TestHttpServer clear_text(TestHttpServer::Scheme::Http);
  clear_text.reply_with(TestReply::with_body(200, std::string(kSampleConfig), "application/json"));
  struct Row {
    int status;
    std::string location;
    bool followed;
  };
  const std::vector<Row> rows = {
      {301, "/moved", true},
      {303, "/moved", true},
      {307, "/moved", true},
      {308, "/moved", true},
      {302, clear_text.url("/moved"), false},
      {307, clear_text.url("/moved"), false},
      {300, "/moved", false},
      {304, "/moved", false},
      {305, "/moved", false},
      {306, "/moved", false},
      {399, "/moved", false},
  };
  for (const Row& row : rows) {
    // The handler captures row by reference and is replaced on every pass, so it never outlives
    // the row it uses.
    server_.set_handler([&row](const testing::TestRequest& request) {
      if (request.path == "/moved") return TestReply::with_body(200, std::string(kSampleConfig), "application/json");
      TestReply reply = TestReply::with_body(row.status, "");
      reply.headers.emplace_back("Location", row.location);
      return reply;
    });
    // server_ counts requests across all rows, so only the increase for this row is compared.
    const std::size_t requests_before = server_.request_count();

    util::Result<std::string> answer = run_load_config();

    const std::string name = std::to_string(row.status) + " to " + row.location;
    if (row.followed) {
      ASSERT_TRUE(answer.ok()) << name << ": " << answer.error();
      EXPECT_EQ(server_.request_count() - requests_before, 2u) << name;
    } else {
      ASSERT_FALSE(answer.ok()) << name;
      // A redirect into clear text says why it was not followed.
      const bool into_clear_text = row.location.starts_with("http:");
      EXPECT_EQ(answer.error(), into_clear_text
                                    ? "网络请求失败（app_id=30350）: 已拒绝从 https 重定向到 http（" +
                                          util::http_status_text(row.status) + "，Location: " + row.location + "）"
                                    : "服务器返回错误 " + util::http_status_text(row.status) +
                                          "（app_id=30350，URL=" + request_url() + "）");
      EXPECT_EQ(server_.request_count() - requests_before, 1u) << name;
    }
  }
  EXPECT_EQ(clear_text.request_count(), 0u);
}

TEST_F(ConfigRequestTest, AnswerOverFourMiBIsAReadFailureAndQuick) {
  constexpr std::size_t kLimit = 4 * 1024 * 1024;
  std::string at_limit(kSampleConfig);
  // The sample text padded with blanks to exactly 4 MiB must still parse, which shows the limit is
  // inclusive.
  at_limit.resize(kLimit, ' ');  // blanks after the value are allowed
  const std::string too_large_failure = "读取响应失败（app_id=30350）: the response body exceeds 4 MiB";
  // A refusal that waited for the end of the transfer would take the whole
  // time limit (the fixture's 120 s).
  struct Row {
    const char* name;
    std::string body;
    bool gzip_encoded;
  };
  const std::vector<Row> rows = {
      {"4 MiB", at_limit, false},
      {"4 MiB and a byte", at_limit + " ", false},
      {"gzip that inflates to 64 MiB", gzip_of_zeros(64 * 1024 * 1024), true},
  };
  // A 4 MiB body passes and one more byte fails. The gzip row sends a compressed body much smaller
  // than 4 MiB, which inflates to 64 MiB, and it fails with the same text, so the limit applies to
  // the decoded size. Each row must end within 60 s.
  for (const Row& row : rows) {
    TestReply reply = TestReply::with_body(200, row.body, "application/json");
    if (row.gzip_encoded) reply.headers.emplace_back("Content-Encoding", "gzip");
    server_.reply_with(reply);

    const auto start = std::chrono::steady_clock::now();
    util::Result<std::string> answer = run_load_config();

    // Only the first row's body is exactly kLimit bytes; the gzip row's compressed body is far
    // smaller.
    if (row.body.size() == kLimit) {
      ASSERT_TRUE(answer.ok()) << row.name << ": " << answer.error();
      EXPECT_EQ(*answer, kSampleReply);
    } else {
      ASSERT_FALSE(answer.ok()) << row.name;
      EXPECT_EQ(answer.error(), too_large_failure) << row.name;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << row.name;
  }
}

TEST_F(ConfigRequestTest, EndlessRedirectsAreANetworkFailureAfterTenFollowed) {
  // What ends this request is the count of redirects, however long the eleven
  // exchanges take (the fixture's limit is 120 s).
  TestReply reply = TestReply::with_body(302, "");
  // The Location points back at the same URL, so every reply redirects again. Ten redirects are
  // followed, eleven requests in all.
  reply.headers.emplace_back("Location", std::string(kPath) + "?app_id=30350");
  server_.reply_with(reply);

  const std::string message = failure();

  EXPECT_TRUE(message.starts_with("网络请求失败（app_id=30350）: ")) << message;
  EXPECT_NE(message.find("redirects"), std::string::npos) << "the cause names the redirects: " << message;
  EXPECT_EQ(server_.request_count(), 11u);
}

// Binding to port 0 lets the system choose a free port, which getsockname then reads. The socket
// is closed only after the request, so the port cannot be reused in the meantime.
TEST_F(ConfigRequestTest, RefusedConnectionIsANetworkFailure) {
  // A bound socket that does not listen refuses connections, and keeps its port.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  net::set_config_api_url_override("https://127.0.0.1:" + port + std::string(kPath));

  const std::string message = failure();
  close(holder);

  EXPECT_TRUE(message.starts_with("网络请求失败（app_id=30350）: ")) << message;
  // The network failure message must include the port it tried to reach.
  EXPECT_NE(message.find(port), std::string::npos) << "the cause names the address: " << message;
}

// With no extra CA, the server's certificate fails verification before any request is sent, so the
// server counts none.
TEST_F(ConfigRequestTest, UntrustedCertificateIsANetworkFailure) {
  net::set_extra_ca_file("");
  server_.reply_with(TestReply::with_body(200, std::string(kSampleConfig), "application/json"));

  const std::string message = failure();

  EXPECT_TRUE(message.starts_with("网络请求失败（app_id=30350）: ")) << message;
  EXPECT_EQ(server_.request_count(), 0u);
}

// A CA file that cannot be read ends as a network failure naming the file, and the process keeps
// running.
TEST_F(ConfigRequestTest, UnreadableCaFileIsANetworkFailureNotAnAbort) {
  net::set_extra_ca_file((home_.path() / "missing.pem").string());

  const std::string message = failure();

  EXPECT_TRUE(message.starts_with("网络请求失败（app_id=30350）: ")) << message;
  EXPECT_NE(message.find("missing.pem"), std::string::npos) << message;
}

TEST_F(ConfigRequestTest, UnparsableUrlIsANetworkFailure) {
  // The IPv6 bracket is never closed, so the URL cannot be parsed.
  net::set_config_api_url_override("https://[::1");

  EXPECT_TRUE(failure().starts_with("网络请求失败（app_id=30350）: "));
}

// The shipped limit ends the tests below; this one shows the setting replaces
// it. A raised limit is what a loaded machine cannot blur: a limit set lower
// ends late there (a TLS handshake starved of the processor).
TEST_F(ConfigRequestTest, TimeLimitIsASetting) {
  TestReply reply = TestReply::with_body(200, std::string(kSampleConfig), "application/json");
  // A 12 s delay before the head would exceed the shipped 10 s limit but not the fixture's 120 s,
  // so success shows the environment setting replaced the limit.
  reply.head_delay = std::chrono::seconds(12);
  server_.reply_with(reply);

  util::Result<std::string> answer = run_load_config();  // under the fixture's limit of 120 s

  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, kSampleReply);
}

// The two tests below wait out the shipped 10-second limit; ctest runs them
// side by side. A loaded machine notices the end of the limit late (seconds
// late has been seen), while the download's 30 s would show as 30 s.
TEST_F(ConfigRequestTest, SlowHeadIsANetworkFailureAfterTenSeconds) {
  // Unsetting the variable restores the shipped 10 s limit for this test only. Elapsed time must
  // be at least 9.9 s and under 25 s.
  ScopedEnv shipped_limit("LAUNCHER_CONFIG_TIMEOUT_MS", std::nullopt);
  TestReply reply = TestReply::with_body(200, std::string(kSampleConfig), "application/json");
  reply.head_delay = std::chrono::seconds(60);
  server_.reply_with(reply);

  const auto start = std::chrono::steady_clock::now();
  const std::string message = failure();
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_TRUE(message.starts_with("网络请求失败（app_id=30350）: ")) << message;
  EXPECT_GE(elapsed, std::chrono::milliseconds(9900));
  EXPECT_LT(elapsed, std::chrono::seconds(25));
}

// Ten body bytes arrive and then nothing more. The read failure still comes about 10 s after the
// request started, so the limit is counted from the start of the request, not from the last byte
// received.
TEST_F(ConfigRequestTest, StallAfterTheHeadIsAReadFailureTenSecondsAfterTheStart) {
  ScopedEnv shipped_limit("LAUNCHER_CONFIG_TIMEOUT_MS", std::nullopt);
  TestReply reply = TestReply::with_body(200, std::string(kSampleConfig), "application/json");
  reply.cut = TestReply::Cut::Stall;
  reply.bytes_before_cut = 10;
  server_.reply_with(reply);

  const auto start = std::chrono::steady_clock::now();
  const std::string message = failure();
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_TRUE(message.starts_with("读取响应失败（app_id=30350）: ")) << message;
  EXPECT_GE(elapsed, std::chrono::milliseconds(9900));
  EXPECT_LT(elapsed, std::chrono::seconds(25));
}

// The connection closes after ten body bytes, so the failure carries the read-failure prefix
// rather than the network one.
TEST_F(ConfigRequestTest, ConnectionClosedInsideTheBodyIsAReadFailure) {
  TestReply reply = TestReply::with_body(200, std::string(kSampleConfig), "application/json");
  reply.cut = TestReply::Cut::Close;
  reply.bytes_before_cut = 10;
  server_.reply_with(reply);

  const std::string message = failure();

  EXPECT_TRUE(message.starts_with("读取响应失败（app_id=30350）: ")) << message;
}

}  // namespace
}  // namespace launcher::config
