// How long a download goes on against servers that do not deliver: a dead or
// trickling line is reported within the give-up time with its cause, an outage
// of a second is ridden out, waits between passes grow, and a pause stops every
// request.

#include <atomic>
#include <ctime>
#include <mutex>
#include <optional>

#include "captured_stream.h"
#include "download/download_limits.h"
#include "download_fixture.h"
#include "support/scoped_env.h"
#include "support/test_http_server.h"

namespace launcher::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kPackageSize = 100'000;  // one chunk

class DownloadPatienceTest : public DownloadTest {
 protected:
  CapturedStream err{STDERR_FILENO, dir.path() / "stderr.txt"};
  const std::string package = make_package(kPackageSize);
  TestHttpServer server{TestHttpServer::Scheme::Http};

  // HEAD answers with the package's size; GETs as `get` says.
  void serve_gets(std::function<TestReply(const TestRequest&)> get) {
    server.set_handler([this, get = std::move(get)](const TestRequest& r) {
      return r.method == "HEAD" ? TestReply::for_range(r, package) : get(r);
    });
    configure(server.url("/game.zip"), sha256_hex(package));
  }

  std::size_t gets() const {
    auto requests = server.requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [](const TestRequest& r) { return r.method == "GET"; }));
  }
};

TEST(DownloadLimits, PassWaitsGrowToTheirLongestAndHonourRetryAfter) {
  download::DownloadLimits limits;  // the shipped values
  using std::chrono::milliseconds;
  EXPECT_EQ(limits.pass_wait(0, std::nullopt), milliseconds(0));
  EXPECT_EQ(limits.pass_wait(1, std::nullopt), milliseconds(500));
  EXPECT_EQ(limits.pass_wait(2, std::nullopt), milliseconds(1000));
  EXPECT_EQ(limits.pass_wait(6, std::nullopt), milliseconds(15'000));
  EXPECT_EQ(limits.pass_wait(60, std::nullopt), milliseconds(15'000));
  EXPECT_EQ(limits.pass_wait(0, milliseconds(3000)), milliseconds(3000));
  EXPECT_EQ(limits.pass_wait(1, milliseconds(3600'000)), milliseconds(60'000));  // half the give-up time
  // Passes back to back against a dead server stay few within the give-up time.
  milliseconds waited{0};
  std::uint64_t passes = 0;
  while (waited < limits.give_up_after) waited += limits.pass_wait(++passes, std::nullopt);
  EXPECT_LT(passes, 20u);
  // A byte or two is not progress; a working line is.
  EXPECT_FALSE(limits.pass_gained(8, milliseconds(5)));
  EXPECT_FALSE(limits.pass_gained(8'000, std::chrono::seconds(2)));
  EXPECT_TRUE(limits.pass_gained(300'000, std::chrono::seconds(2)));
}

TEST(DownloadLimits, TheGiveUpClockRunsWhileLessThanTheLowestSpeedComes) {
  download::DownloadLimits limits;
  limits.lowest_speed_bps = 1000;
  limits.give_up_after = std::chrono::seconds(10);
  const Clock::time_point t0{};
  download::ProgressWatch watch(limits, t0);
  for (int s = 1; s <= 9; ++s) watch.add(1, t0 + std::chrono::seconds(s));  // a byte a second
  EXPECT_FALSE(watch.gave_up(t0 + std::chrono::milliseconds(9999)));
  EXPECT_TRUE(watch.gave_up(t0 + std::chrono::seconds(10)));
  watch.add(10'000, t0 + std::chrono::seconds(10));  // a working line starts the clock afresh
  EXPECT_FALSE(watch.gave_up(t0 + std::chrono::seconds(19)));
}

// Each server fails the download within the (lowered) give-up time, naming its
// cause after the pass text, and without a storm of requests. The limits leave
// a loaded machine room: between the trickle's bytes (300 ms apart, the stall
// limit 1 s), and between the first too-slow end (after 2 s) and the give-up.
TEST_F(DownloadPatienceTest, ADeadOrTricklingServerIsReportedWithItsCause) {
  ScopedEnv stall("LAUNCHER_CHUNK_STALL_LIMIT_MS", "1000");
  ScopedEnv give_up("LAUNCHER_DOWNLOAD_GIVE_UP_MS", "4000");
  ScopedEnv wait("LAUNCHER_PASS_WAIT_MS", "50");
  struct Case {
    const char* name;
    std::function<TestReply(const TestRequest&)> get;
    const char* cause;
  };
  auto cut = [this](TestReply::Cut how, std::size_t bytes) {
    return [this, how, bytes](const TestRequest& r) {
      TestReply reply = TestReply::for_range(r, package);
      reply.cut = how;
      reply.bytes_before_cut = bytes;
      return reply;
    };
  };
  const std::vector<Case> cases = {
      {"headers, then nothing", cut(TestReply::Cut::Stall, 0), "Operation stalled"},
      {"one byte, then a stall", cut(TestReply::Cut::Stall, 1), "Operation stalled"},
      {"a byte every 300 ms",
       [this](const TestRequest& r) {
         TestReply reply = TestReply::for_range(r, package);
         reply.piece_size = 1;
         reply.piece_delay = std::chrono::milliseconds(300);
         return reply;
       },
       "Operation too slow"},
      {"every answer cut after one byte", cut(TestReply::Cut::Close, 1), "transfer closed"},
      {"503 for ever", [](const TestRequest&) { return TestReply::with_body(503, "busy"); }, "HTTP error: 503"},
      // Last: its answers hold the server's threads until the server ends.
      {"no answer at all",
       [](const TestRequest&) {
         TestReply reply = TestReply::with_body(200, "late");
         reply.head_delay = std::chrono::seconds(30);
         return reply;
       },
       "Operation stalled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder());
    app = std::make_shared<FakeApp>();
    serve_gets(c.get);
    const std::size_t gets_before = gets();
    const auto begun = Clock::now();
    ASSERT_TRUE(start().ok());
    ASSERT_EQ(wait_end(60s), "download://error");
    // Twenty passes without the give-up time would take half a minute and more.
    EXPECT_LT(Clock::now() - begun, 15s);
    const std::string text = error_text();
    EXPECT_EQ(text.rfind("下载失败：重试", 0), 0u) << text;
    EXPECT_NE(text.find("次后仍有1个分块未完成，最后的错误: " + std::string(c.cause)), std::string::npos) << text;
    EXPECT_LT(gets() - gets_before, 40u);  // stalled answers hold server threads (32) until its end
  }
}

// The HTTP date `secs` seconds from now, as Retry-After may carry it.
std::string http_date_in(int secs) {
  const std::time_t at = std::time(nullptr) + secs;
  std::tm parts{};
  ::gmtime_r(&at, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  return text;
}

// A second without service from the first GET on, however long the start took
// before it. GETs come on the server's threads.
class Outage {
 public:
  bool over() {
    std::lock_guard lock(mutex_);
    if (!ends_) ends_ = Clock::now() + 1s;
    return Clock::now() >= *ends_;
  }

 private:
  std::mutex mutex_;
  std::optional<Clock::time_point> ends_;
};

// A server down for a second from the first GET answers 503 (with Retry-After
// in seconds, as a date, or without): the passes wait, and the download
// completes with a handful of requests.
TEST_F(DownloadPatienceTest, AnOutageOfASecondIsRiddenOut) {
  for (const char* retry_after : {"", "1", "date"}) {
    SCOPED_TRACE(std::string("Retry-After: ") + retry_after);
    std::filesystem::remove_all(folder());
    app = std::make_shared<FakeApp>();
    auto outage = std::make_shared<Outage>();
    serve_gets([this, outage, retry_after](const TestRequest& r) {
      if (outage->over()) return TestReply::for_range(r, package);
      TestReply reply = TestReply::with_body(503, "down for a moment");
      if (std::string_view(retry_after) == "date") {
        reply.headers.emplace_back("Retry-After", http_date_in(2));  // 1 to 2 s from now
      } else if (*retry_after != '\0') {
        reply.headers.emplace_back("Retry-After", retry_after);
      }
      return reply;
    });
    const std::size_t gets_before = gets();
    ASSERT_TRUE(start().ok());
    ASSERT_EQ(wait_end(), "download://complete") << error_text();
    EXPECT_EQ(read_file(zip_path()), package);
    const std::size_t asked = gets() - gets_before;
    if (*retry_after != '\0') {
      EXPECT_EQ(asked, 2u);
    } else {
      EXPECT_LE(asked, 4u);
    }
  }
}

// The wait after a pass is for chunks still to fetch: a pass that finished
// every chunk is followed by the digest at once.
TEST_F(DownloadPatienceTest, APassThatFinishedEveryChunkIsNotFollowedByAWait) {
  ScopedEnv wait("LAUNCHER_PASS_WAIT_MS", "20000");
  serve_gets([this](const TestRequest& r) { return TestReply::for_range(r, package); });
  const auto begun = Clock::now();
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(wait_end(15s), "download://complete") << error_text();
  EXPECT_LT(Clock::now() - begun, 10s);
  EXPECT_EQ(read_file(zip_path()), package);
}

// After a pause no request goes out: sends under way and retry waits are cut.
TEST_F(DownloadPatienceTest, APauseStopsEveryRequest) {
  ScopedEnv stall("LAUNCHER_CHUNK_STALL_LIMIT_MS", "300");
  serve_gets([](const TestRequest&) {
    TestReply reply = TestReply::with_body(200, "late");
    reply.head_delay = std::chrono::seconds(30);
    return reply;
  });
  ASSERT_TRUE(start().ok());
  const auto until = Clock::now() + 10s;
  while (gets() < 2 && Clock::now() < until) std::this_thread::sleep_for(10ms);  // a retry has gone out
  ASSERT_GE(gets(), 2u) << err.text();
  ASSERT_TRUE(download::pause_download(*state.active_download).ok());
  const std::size_t at_pause = gets();
  std::this_thread::sleep_for(2500ms);  // the old retry waits (1, 2 s) would have sent again by now
  EXPECT_EQ(gets(), at_pause) << err.text();
}

}  // namespace
}  // namespace launcher::testing
