// Downloads against a server that misbehaves, and the commands' failures.

#include <sys/mount.h>

#include <algorithm>

#include "captured_stream.h"
#include "download/download_client.h"
#include "download/package_file.h"
#include "download_fixture.h"
#include "support/loopback_port.h"
#include "support/scoped_env.h"

namespace launcher::testing {
namespace {

constexpr std::size_t kPackageSize = 20'000'000;  // chunks of 8388608, 8388608, 3222784
constexpr std::uint64_t kChunk1 = 8'388'608;
constexpr std::uint64_t kChunk2 = 16'777'216;
using Kind = Misbehaviour::Kind;
const std::string kStalled = "Operation stalled: no data received for 5000 milliseconds\n";

class DownloadFaultTest : public DownloadTest {
 protected:
  CapturedStream err{STDERR_FILENO, dir.path() / "stderr.txt"};

  // Starts a download of a fresh package and waits for its end.
  PackageServer& download_with(Misbehaviour m, int times, std::optional<std::uint64_t> at) {
    PackageServer& server = serve(make_package(kPackageSize));
    configure(server.url(), sha256_hex(server.package()));
    server.misbehave(m, times, at);
    auto answer = start();
    EXPECT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(wait_end(), "download://complete") << error_text();
    EXPECT_TRUE(read_file(zip_path()) == server.package()) << "game.zip differs from the package";
    return server;
  }

  // The same with the stall limit lowered to five seconds (the healthy chunks
  // beside the stalled one must not trip it on a loaded machine) and a server
  // that stalls until the test ends: only the stall limit ends the attempt,
  // and the attempt's text names the lowered limit.
  PackageServer& download_with_stall(Misbehaviour m, std::uint64_t at) {
    ScopedEnv stall_limit("LAUNCHER_CHUNK_STALL_LIMIT_MS", "5000");
    m.stall = 3600s;
    return download_with(m, 1, at);
  }

  std::vector<std::uint64_t> starts_of_gets(PackageServer& server) {
    std::vector<std::uint64_t> starts;
    for (const auto& g : server.gets()) starts.push_back(g.start);
    std::sort(starts.begin(), starts.end());
    return starts;
  }
};

TEST(ContentLength, IsReadStrictly) {
  EXPECT_EQ(download::parse_content_length("1024"), std::optional<std::uint64_t>(1024));
  EXPECT_EQ(download::parse_content_length("+1024"), std::optional<std::uint64_t>(1024));
  EXPECT_EQ(download::parse_content_length("18446744073709551615"), std::optional<std::uint64_t>(UINT64_MAX));
  for (const char* bad : {"", "+", " 1", "1 ", "-1", "1a", "0x10", "18446744073709551616", "1\t"}) {
    EXPECT_FALSE(download::parse_content_length(bad)) << bad;
  }
}

TEST(PackageValidator, TellsVersionsApartOnlyWhenBothAreKnown) {
  struct Case {
    std::string kept;
    download::AnswerValidators answer;
    bool matches;
  };
  const std::string date = "Tue, 14 Nov 2023 22:13:21 GMT";
  const std::vector<Case> cases = {
      {"\"v1\"", {"\"v1\"", date}, true},
      {"\"v1\"", {"W/\"v1\"", ""}, true},
      {"\"v1\"", {"\"v2\"", date}, false},
      {"\"v1\"", {"", "Wed, 15 Nov 2023 22:13:21 GMT"}, true},  // no ETag to compare
      {date, {"\"v2\"", date}, true},
      {date, {"", "Wed, 15 Nov 2023 22:13:21 GMT"}, false},
      {date, {"\"v2\"", ""}, true},
      {"", {"\"v2\"", date}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(download::matches_validator(c.kept, c.answer), c.matches)
        << c.kept << " / " << c.answer.etag << " / " << c.answer.last_modified;
  }
}

TEST_F(DownloadFaultTest, TheSizeRequestMustGiveAUsableSize) {
  struct Case {
    int status;
    std::optional<std::string> content_length;
    std::string message;
  };
  const std::vector<Case> cases = {
      {200, std::nullopt, "无法获取文件大小"},    {200, "-5", "无法获取文件大小"},
      {200, "abc", "无法获取文件大小"},           {200, "18446744073709551616", "无法获取文件大小"},
      {404, "1000", "HTTP error: 404 Not Found"}, {503, "1000", "HTTP error: 503 Service Unavailable"},
  };
  PackageServer& server = serve(make_package(1000));
  configure(server.url());
  // A HEAD without a usable length is asked again by a GET of the first byte,
  // refused here too.
  server.misbehave({.kind = Misbehaviour::Kind::Status, .status = 403}, -1);
  for (const Case& c : cases) {
    server.set_head(c.status, c.content_length);
    auto answer = start();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.message) << c.status << " " << c.content_length.value_or("(none)");
    EXPECT_TRUE(std::filesystem::is_directory(folder()));
    EXPECT_FALSE(std::filesystem::exists(zip_path()));
    EXPECT_FALSE(std::filesystem::exists(meta_path()));
  }
  for (const auto& g : server.gets()) EXPECT_EQ(g.range, "bytes=0-0");
  server.clear_misbehaviour();

  server.set_head(200, "+1000");
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(wait_end(), "download://complete");
  EXPECT_EQ(read_file(zip_path()), server.package());
}

TEST_F(DownloadFaultTest, CommandsFailCleanlyBeforeAnyDownload) {
  auto unconfigured = start();
  ASSERT_FALSE(unconfigured.ok());
  EXPECT_EQ(unconfigured.error(), "配置未加载");
  EXPECT_FALSE(std::filesystem::exists(folder()));

  configure("http://127.0.0.1:9/game.zip");
  std::filesystem::create_directories(dir.path() / "games");
  std::ofstream(dir.path() / "games" / "velmora") << "a file, not a folder";
  auto blocked = start();
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "创建安装目录失败: Not a directory (os error 20)");

  // Pause, resume and cancel without a download answer null.
  auto before = std::chrono::steady_clock::now();
  auto paused = download::pause_download(*state.active_download);
  ASSERT_TRUE(paused.ok());
  EXPECT_EQ(*paused, "null");
  EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
  EXPECT_EQ(*download::resume_download(app, state.active_download), "null");
  EXPECT_EQ(*download::cancel_download(*state.active_download), "null");
  EXPECT_TRUE(app->events().empty());
}

TEST_F(DownloadFaultTest, ABrokenBodyGoesOnInTheNextPassFromItsLastByte) {
  PackageServer& server = download_with({.kind = Kind::DropMidBody, .bytes = 1'000'000}, 1, kChunk1);
  EXPECT_EQ(starts_of_gets(server), (std::vector<std::uint64_t>{0, kChunk1, kChunk1 + 1'000'000, kChunk2}));
  const std::string text = err.text();
  EXPECT_EQ(count_of(text, "⚠️ 分块下载失败（将稍后重试）: "), 1u) << text;
  EXPECT_NE(text.find("🔄 第 2 轮下载，剩余 1 个分块\n"), std::string::npos) << text;
}

TEST_F(DownloadFaultTest, AnErrorStatusFailsTheAttemptWithItsReason) {
  PackageServer& server = download_with({.kind = Kind::Status, .status = 503}, 1, kChunk2);
  EXPECT_EQ(starts_of_gets(server), (std::vector<std::uint64_t>{0, kChunk1, kChunk2, kChunk2}));
  EXPECT_NE(err.text().find("⚠️ 分块下载失败（将稍后重试）: HTTP error: 503 Service Unavailable\n"),
            std::string::npos)
      << err.text();
}

TEST_F(DownloadFaultTest, TheWholePackageForALaterRangeIsNeverWrittenAsTheChunk) {
  PackageServer& server = download_with({.kind = Kind::WholeFile}, 1, kChunk1);
  EXPECT_EQ(starts_of_gets(server), (std::vector<std::uint64_t>{0, kChunk1, kChunk1, kChunk2}));
  EXPECT_NE(err.text().find("服务器不支持分段下载: 200 OK 对起点为 8388608 的范围返回了整个安装包"), std::string::npos)
      << err.text();
}

TEST_F(DownloadFaultTest, TheWholePackageForTheFirstRangeFillsOnlyTheFirstChunk) {
  PackageServer& server = download_with({.kind = Kind::WholeFile}, 1, 0);
  EXPECT_EQ(starts_of_gets(server), (std::vector<std::uint64_t>{0, kChunk1, kChunk2}));
  EXPECT_EQ(count_of(err.text(), "分块下载失败"), 0u) << err.text();
}

TEST_F(DownloadFaultTest, AContentRangeForOtherBytesFailsTheAttempt) {
  PackageServer& server = download_with({.kind = Kind::WrongContentRange, .bytes = 100}, 1, kChunk2);
  EXPECT_EQ(starts_of_gets(server), (std::vector<std::uint64_t>{0, kChunk1, kChunk2, kChunk2}));
  EXPECT_NE(err.text().find("HTTP error: 206 Partial Content (Content-Range \"bytes 16777316-19999999/20000000\" "
                            "does not start at 16777216)"),
            std::string::npos)
      << err.text();
}

TEST_F(DownloadFaultTest, AShortBodyLeavesTheRestForTheNextPass) {
  PackageServer& server = download_with({.kind = Kind::ShortBody, .bytes = 3'000'000}, 1, kChunk1);
  EXPECT_EQ(starts_of_gets(server), (std::vector<std::uint64_t>{0, kChunk1, kChunk1 + 3'000'000, kChunk2}));
  EXPECT_EQ(count_of(err.text(), "分块下载失败"), 0u) << err.text();
  EXPECT_NE(err.text().find("🔄 第 2 轮下载，剩余 1 个分块"), std::string::npos);
}

TEST_F(DownloadFaultTest, ABodyWithoutLengthIsReadToItsEnd) {
  PackageServer& server = download_with({.kind = Kind::NoContentLength}, -1, std::nullopt);
  EXPECT_EQ(starts_of_gets(server), (std::vector<std::uint64_t>{0, kChunk1, kChunk2}));
}

// A length that promises more than comes: the chunk is full all the same.
TEST_F(DownloadFaultTest, ALengthLongerThanTheBodyStillFillsTheChunk) {
  PackageServer& server = download_with({.kind = Kind::ContentLengthTooLong, .bytes = 10}, 1, 0);
  EXPECT_EQ(starts_of_gets(server), (std::vector<std::uint64_t>{0, kChunk1, kChunk2}));
  EXPECT_EQ(count_of(err.text(), "分块下载失败"), 0u) << err.text();
}

// A length that promises less than the range: the rest is asked for again.
TEST_F(DownloadFaultTest, ALengthShorterThanTheRangeLeavesTheRest) {
  PackageServer& server = download_with({.kind = Kind::ContentLengthTooShort, .bytes = 10}, 1, kChunk1);
  EXPECT_EQ(starts_of_gets(server), (std::vector<std::uint64_t>{0, kChunk1, 2 * kChunk1 - 10, kChunk2}));
}

// A length that promises more than comes, for a body that ends early: the
// attempt fails, and the next one asks for the bytes it did not get.
TEST_F(DownloadFaultTest, ABodyCutShortOfItsLengthFailsTheAttempt) {
  PackageServer& server = download_with({.kind = Kind::DropMidBody, .bytes = 4'000'000}, 1, 0);
  EXPECT_EQ(starts_of_gets(server), (std::vector<std::uint64_t>{0, 4'000'000, kChunk1, kChunk2}));
  EXPECT_EQ(count_of(err.text(), "⚠️ 分块下载失败（将稍后重试）: transfer closed with"), 1u)
      << err.text();
}

// Every answer breaks off after 1000000 bytes: each attempt goes on where the
// one before broke off, and each chunk's digest still covers the whole chunk.
TEST_F(DownloadFaultTest, ALineThatBreaksEveryAnswerOffStillFinishes) {
  PackageServer& server = download_with({.kind = Kind::DropMidBody, .bytes = 1'000'000}, -1, std::nullopt);
  std::vector<std::uint64_t> expected;
  for (std::uint64_t chunk_start : {std::uint64_t{0}, kChunk1, kChunk2}) {
    const std::uint64_t chunk_end = std::min<std::uint64_t>(chunk_start + kChunk1, kPackageSize);
    for (std::uint64_t at = chunk_start; at < chunk_end; at += 1'000'000) expected.push_back(at);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(starts_of_gets(server), expected);
  std::lock_guard slot_lock(state.active_download->mutex);
  std::lock_guard plan_lock(state.active_download->value->meta->mutex);
  for (const download::ChunkState& c : state.active_download->value->meta->plan.chunks) {
    EXPECT_EQ(c.hash, sha256_hex(server.package().substr(c.offset, c.size))) << c.index;
  }
}

// A line that breaks off every answer so early that a chunk takes more than
// twenty attempts still finishes: only passes that add nothing count.
TEST_F(DownloadFaultTest, PassesThatAddBytesAreNotCountedAgainstTheLimit) {
  constexpr std::uint64_t kPerAnswer = 300'000;  // 28 attempts for an 8 MiB chunk
  PackageServer& server = download_with({.kind = Kind::DropMidBody, .bytes = kPerAnswer}, -1, std::nullopt);
  EXPECT_GT(server.gets().size(), 20u * 3);
}

// A body that stops coming ends its attempt after the stall limit, however long
// the server would wait; the attempt's bytes are kept.
TEST_F(DownloadFaultTest, AStalledBodyEndsItsAttemptAfterTheStallLimit) {
  PackageServer& server = download_with_stall({.kind = Kind::StallMidBody, .bytes = 1'000'000}, kChunk1);
  EXPECT_EQ(starts_of_gets(server), (std::vector<std::uint64_t>{0, kChunk1, kChunk1 + 1'000'000, kChunk2}));
  EXPECT_EQ(count_of(err.text(), "⚠️ 分块下载失败（将稍后重试）: " + kStalled), 1u) << err.text();
}

// An answer that does not come is a failed send once the stall limit is over.
TEST_F(DownloadFaultTest, AStalledAnswerIsAFailedSendAfterTheStallLimit) {
  PackageServer& server = download_with_stall({.kind = Kind::StallBeforeAnswer}, kChunk2);
  EXPECT_EQ(starts_of_gets(server), (std::vector<std::uint64_t>{0, kChunk1, kChunk2, kChunk2}));
  EXPECT_EQ(count_of(err.text(), "⚠️ HTTP 请求失败（第1次），1秒后重试: " + kStalled), 1u)
      << err.text();
}

TEST_F(DownloadFaultTest, AShortStallIsWaitedOut) {
  PackageServer& server = download_with({.kind = Kind::StallMidBody, .bytes = 100'000, .stall = 400ms}, 1, 0);
  EXPECT_EQ(starts_of_gets(server), (std::vector<std::uint64_t>{0, kChunk1, kChunk2}));
}

TEST_F(DownloadFaultTest, AStartDuringStalledSendsDoesNotWaitThemOut) {
  PackageServer& server = serve(make_package(kPackageSize));
  configure(server.url(), sha256_hex(server.package()));
  server.misbehave({.kind = Kind::StallBeforeAnswer, .stall = 60s}, 3);
  ASSERT_TRUE(start().ok());
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (server.gets().size() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.gets().size(), 3u) << "the three sends stall";
  ASSERT_TRUE(download::pause_download(*state.active_download).ok());  // the sends run on, as a pause leaves them
  ASSERT_TRUE(download::cancel_download(*state.active_download).ok());

  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(start().ok());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 20s) << "the new start waited for the stalled sends";
  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  EXPECT_TRUE(read_file(zip_path()) == server.package());
}

TEST_F(DownloadFaultTest, TwentyPassesAtMost) {
  ScopedEnv wait("LAUNCHER_PASS_WAIT_MS", "1");  // the waits between the passes that gain nothing
  PackageServer& server = serve(make_package(kPackageSize));
  configure(server.url());
  server.misbehave({.kind = Kind::Status, .status = 404}, -1, kChunk1);
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(wait_end(), "download://error");
  const std::string failure = "下载失败：重试20次后仍有1个分块未完成，最后的错误: HTTP error: 404 Not Found";
  EXPECT_EQ(error_text(), failure);
  const std::string text = err.text();
  EXPECT_EQ(count_of(text, "⚠️ 分块下载失败（将稍后重试）: HTTP error: 404 Not Found\n"), 20u);
  EXPECT_NE(text.find("🔄 第 20 轮下载，剩余 1 个分块"), std::string::npos);
  EXPECT_EQ(text.find("第 21 轮"), std::string::npos);
  EXPECT_EQ(text.find("🔄 第 1 轮"), std::string::npos);
  EXPECT_EQ(server.gets().size(), 22u);
  EXPECT_EQ(app->events("download://error").size(), 1u);
  // The log holds the same text after its own prefix.
  std::string log;
  for (const auto& f : std::filesystem::directory_iterator(home.data_home() / "VelmoraGameLauncher" / "logs")) {
    log += read_file(f.path());
  }
  EXPECT_NE(log.find("[ERROR] [download] 下载失败: " + failure + "\n"), std::string::npos) << log;
  // The good chunks stay recorded for the page's retry.
  download::DownloadMeta meta = saved_meta();
  EXPECT_EQ(meta.chunks[0].downloaded, kChunk1);
  EXPECT_EQ(meta.chunks[1].downloaded, 0u);
  // A finished chunk records the digest of its bytes.
  EXPECT_EQ(meta.chunks[0].hash, sha256_hex(server.package().substr(0, kChunk1)));
  EXPECT_EQ(meta.chunks[2].hash, sha256_hex(server.package().substr(kChunk2)));
  EXPECT_FALSE(meta.chunks[1].hash);
}

// Five failed sends of one chunk: four retries after 1, 2, 4 and 8 seconds.
TEST_F(DownloadFaultTest, FailedSendsAreRetriedFourTimes) {
  // A port nobody listens on: every send fails at the connect.
  const int port = testing::free_port();
  ASSERT_NE(port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/game.zip";
  configure(url);
  // A saved plan of one chunk: no size request is needed.
  std::filesystem::create_directories(folder());
  auto plan = download::new_download_meta(url, 1000, download::CHUNK_SIZE);
  ASSERT_TRUE(plan.ok());
  ASSERT_TRUE(download::write_download_meta_file(meta_path(), *plan).ok());

  auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(err.wait_for("分块下载失败", 40s)) << err.text();
  auto waited = std::chrono::steady_clock::now() - begun;
  ASSERT_TRUE(download::cancel_download(*state.active_download).ok());
  EXPECT_GE(waited, 15s);
  EXPECT_LT(waited, 25s);
  // What came before the chunk's failure (the next pass may have begun since).
  std::string text = err.text();
  text = text.substr(0, text.find("🔄"));
  const std::vector<std::string> expected = {
      "（第1次），1秒后重试: ", "（第2次），2秒后重试: ", "（第3次），4秒后重试: ", "（第4次），8秒后重试: "};
  std::size_t pos = 0;
  for (const auto& e : expected) {
    pos = text.find("⚠️ HTTP 请求失败" + e, pos);
    ASSERT_NE(pos, std::string::npos) << e << "\n" << text;
  }
  EXPECT_EQ(count_of(text, "⚠️ HTTP 请求失败"), 4u) << text;
  EXPECT_NE(text.find("⚠️ 分块下载失败（将稍后重试）: ", pos), std::string::npos) << text;
}

TEST_F(DownloadFaultTest, APackageOfAnotherLengthIsFittedToAFreshPlan) {
  PackageServer& server = serve(make_package(100'000));
  configure(server.url(), sha256_hex(server.package()));
  std::filesystem::create_directories(folder());
  std::ofstream(zip_path()) << std::string(300'000, 'x');
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  EXPECT_EQ(read_file(zip_path()), server.package());
}

// A small file system of its own; needs the right to mount (root).
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& where, std::uint64_t bytes) : path_(where) {
    std::filesystem::create_directories(path_);
    std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
};

TEST_F(DownloadFaultTest, AFullDiskFailsWithItsOwnTextAndLosesNothing) {
  SmallDisk disk(dir.path() / "games", 24 * 1024 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  PackageServer& server = serve(make_package(kPackageSize));
  configure(server.url(), sha256_hex(server.package()));

  // Too little room for the package: the start fails before anything is
  // written, with a text that says how much room it lacks.
  std::filesystem::create_directories(folder());
  std::ofstream(folder() / "filler") << std::string(10 * 1024 * 1024, 'f');
  auto answer = start();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "磁盘空间不足: 安装包需要 20000000 字节，可用 14680064 字节");
  EXPECT_FALSE(std::filesystem::exists(zip_path()));
  std::filesystem::remove(folder() / "filler");

  // Room for the package, then the disk fills up while it downloads: the save
  // of the resume file fails, the last good one stays whole.
  server.hold(kChunk1, 500'000);
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(wait_downloaded(kChunk1 + 1'000'000));
  ASSERT_TRUE(download::pause_download(*state.active_download).ok());
  const std::string saved = read_file(meta_path());
  {
    std::ofstream filler(folder() / "filler");
    filler << std::string(8 * 1024 * 1024, 'f');
  }
  server.release();
  ASSERT_TRUE(download::resume_download(app, state.active_download).ok());
  ASSERT_EQ(wait_end(), "download://error");
  EXPECT_EQ(error_text(), "No space left on device (os error 28)");
  EXPECT_EQ(read_file(meta_path()), saved);

  // With room again, the retry finishes the package.
  std::filesystem::remove(folder() / "filler");
  ASSERT_TRUE(download::resume_download(app, state.active_download).ok());
  ASSERT_TRUE(app->wait_event("download://complete", kEventWait)) << error_text();
  EXPECT_EQ(read_file(zip_path()), server.package());
}

}  // namespace
}  // namespace launcher::testing
