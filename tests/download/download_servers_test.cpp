// Downloads from servers that differ from the common case: load-balanced back
// ends, HEAD refused, ranges ignored, odd letter case; and the files of a
// download that are damaged or links.

#include <unistd.h>

#include <algorithm>

#include "captured_stream.h"
#include "download_fixture.h"
#include "support/scoped_env.h"
#include "support/test_http_server.h"

namespace launcher::testing {
namespace {

constexpr std::size_t kPackageSize = 20'000'000;  // chunks of 8388608, 8388608, 3222784
constexpr std::uint64_t kChunk1 = 8'388'608;
using Kind = Misbehaviour::Kind;
using Style = PackageServer::ValidatorStyle;

class DownloadServerTest : public DownloadTest {
 protected:
  CapturedStream err{STDERR_FILENO, dir.path() / "stderr.txt"};

  PackageServer& package_server(bool with_digest = true) {
    PackageServer& server = serve(make_package(kPackageSize));
    configure(server.url(), with_digest ? sha256_hex(server.package()) : "");
    return server;
  }

  // Starts the download and expects it to finish with the server's package.
  void expect_download(PackageServer& server) {
    auto answer = start();
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_EQ(wait_end(), "download://complete") << error_text() << "\n" << err.text();
    EXPECT_TRUE(read_file(zip_path()) == server.package()) << "game.zip differs from the package";
  }

  std::size_t heads(PackageServer& server) {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.method == "HEAD" ? 1 : 0;
    return n;
  }
};

// Validators are hints: with the configured digest as the proof, back ends that
// name the same bytes differently finish the download, each chunk fetched once.
TEST_F(DownloadServerTest, ServersThatNameTheSameBytesDifferentlyFinish) {
  struct Case {
    const char* name;
    Style style;
    bool redeploy;  // the same bytes under a new version after the first GET
  };
  for (const Case& c : {Case{"load-balanced back ends", Style::PerAnswer, false},
                        Case{"ETag on HEAD only, If-Range answered whole", Style::HeadOnly, false},
                        Case{"a redeploy of identical bytes", Style::PerVersion, true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder());
    app = std::make_shared<FakeApp>();
    PackageServer& server = package_server();
    server.set_validator_style(c.style);
    if (c.redeploy) server.replace_package_after(1, server.package());
    expect_download(server);
    EXPECT_EQ(server.gets().size(), 3u);
    EXPECT_EQ(heads(server), 1u);
    for (const auto& g : server.gets()) EXPECT_TRUE(g.if_range.empty()) << g.if_range;
  }
  EXPECT_EQ(err.text().find("重新开始下载"), std::string::npos) << err.text();
}

// A package that really changed (same size) while it downloaded is never
// completed as a mix of both: the digest fails, and since answers had named
// another version, the download starts anew once and fetches the new one whole.
// A package that does not match the digest at all fails after that one new start.
TEST_F(DownloadServerTest, APackageThatReallyChangedIsNeverCompletedAsAMix) {
  for (const bool digest_of_new_version : {true, false}) {
    SCOPED_TRACE(digest_of_new_version);
    std::filesystem::remove_all(folder());
    app = std::make_shared<FakeApp>();
    PackageServer& server = serve(make_package(kPackageSize));
    const std::string first = server.package();
    const std::string second = make_package(kPackageSize, 4);
    configure(server.url(), sha256_hex(digest_of_new_version ? second : first));
    server.replace_package_after(1, second);
    ASSERT_TRUE(start().ok());
    if (digest_of_new_version) {
      ASSERT_EQ(wait_end(), "download://complete") << error_text();
      EXPECT_TRUE(read_file(zip_path()) == second);
    } else {
      ASSERT_EQ(wait_end(), "download://error");
      EXPECT_NE(error_text().find("SHA256 不匹配"), std::string::npos) << error_text();
      EXPECT_TRUE(app->events("download://complete").empty());
    }
    EXPECT_EQ(heads(server), 2u);
  }
  EXPECT_EQ(count_of(err.text(), "SHA256 不匹配"), 2u) << err.text();
}

// Without a digest the validator is the only word on a change of the same size:
// a changed package is fetched whole from the start.
TEST_F(DownloadServerTest, WithoutADigestAChangedValidatorStartsAnew) {
  PackageServer& server = package_server(false);
  server.replace_package_after(1, make_package(kPackageSize, 4));
  expect_download(server);
  EXPECT_NE(err.text().find("重新开始下载"), std::string::npos) << err.text();
}

// Without a digest, another validator is a hint checked with bytes: back ends
// that name the same bytes differently finish the download with its exact
// bytes, without starting anew.
TEST_F(DownloadServerTest, WithoutADigestServersThatNameTheSameBytesDifferentlyFinish) {
  struct Case {
    const char* name;
    Style style;
    bool etag;
    bool redeploy;  // the same bytes under a new version after the first GET
  };
  for (const Case& c : {Case{"back ends taking turns, ETags", Style::Alternating, true, false},
                        Case{"back ends taking turns, Last-Modified only", Style::Alternating, false, false},
                        Case{"a redeploy of identical bytes", Style::PerVersion, true, true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder());
    app = std::make_shared<FakeApp>();
    PackageServer& server = package_server(false);
    server.set_validator_style(c.style);
    server.set_validators(c.etag, true);
    if (c.redeploy) server.replace_package_after(1, server.package());
    expect_download(server);
    EXPECT_EQ(heads(server), 1u);
    const auto gets = server.gets();
    EXPECT_LE(gets.size(), 16u);  // each chunk asks again a few times at most
    // Some answer was checked with bytes asked again before a chunk's start.
    EXPECT_TRUE(std::any_of(gets.begin(), gets.end(), [](const auto& g) { return g.start % kChunk1 != 0; }));
  }
  EXPECT_EQ(err.text().find("重新开始下载"), std::string::npos) << err.text();
}

// Without a digest, a package that really changed behind back ends that name
// each version their own way is never completed as a mix: the second chunk
// breaks off, the new version is out when it goes on, its bytes differ from
// those on disk, and the download starts anew once and ends with the new
// version whole.
TEST_F(DownloadServerTest, WithoutADigestARealChangeBehindBackEndsStartsAnew) {
  PackageServer& server = package_server(false);
  server.set_validator_style(Style::Alternating);
  server.misbehave({.kind = Kind::DropMidBody, .bytes = 1'000'000}, 1, kChunk1);
  const std::string second = make_package(kPackageSize, 4);
  server.replace_package_after(3, second);
  expect_download(server);
  EXPECT_TRUE(read_file(zip_path()) == second);
  EXPECT_EQ(count_of(err.text(), "重新开始下载"), 1u) << err.text();
  EXPECT_EQ(app->events("download://complete").size(), 1u);
  EXPECT_EQ(heads(server), 2u);
}

// Without a digest, a rollout under way (one back end serves the new version,
// the other the old) never completes as a mix: every answer of the other
// version delivers other bytes, the download starts anew once and then fails.
TEST_F(DownloadServerTest, WithoutADigestARolloutUnderWayIsNeverCompletedAsAMix) {
  PackageServer& server = package_server(false);
  const std::string first = server.package();
  server.set_validator_style(Style::Alternating);
  server.roll_out_to_second_back_end(make_package(kPackageSize, 4));
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(wait_end(), "download://error") << err.text();
  EXPECT_NE(error_text().find("安装包已在服务器上更改"), std::string::npos) << error_text();
  EXPECT_EQ(count_of(err.text(), "重新开始下载"), 1u) << err.text();
  EXPECT_TRUE(app->events("download://complete").empty());
}

// A download resumed from its resume file (no size request) whose server now
// names the package otherwise: the chunks ask again for bytes they wrote; the
// same bytes go on from there, other bytes start the download anew.
TEST_F(DownloadServerTest, WithoutADigestAResumeChecksTheBytesItWrote) {
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    std::filesystem::remove_all(folder());
    app = std::make_shared<FakeApp>();
    PackageServer& server = package_server(false);
    server.hold(0, 1'000'000);
    ASSERT_TRUE(start().ok());
    ASSERT_TRUE(wait_downloaded(2'000'000));
    ASSERT_TRUE(download::pause_download(*state.active_download).ok());
    server.release();
    download::stop_running_loops(*download::loops_of(state.active_download));
    ASSERT_TRUE(download::cancel_download(*state.active_download).ok());

    const std::string second = changed ? make_package(kPackageSize, 4) : server.package();
    server.replace_package(second);
    server.set_validator_style(Style::Alternating);
    server.clear_requests();
    app = std::make_shared<FakeApp>();
    const std::size_t new_starts = count_of(err.text(), "重新开始下载");
    expect_download(server);
    EXPECT_TRUE(read_file(zip_path()) == second);
    EXPECT_EQ(count_of(err.text(), "重新开始下载") - new_starts, changed ? 1u : 0u) << err.text();
    EXPECT_EQ(heads(server), changed ? 1u : 0u);
  }
}

TEST_F(DownloadServerTest, ContentRangeUnitsAreCaseInsensitive) {
  PackageServer& server = package_server();
  server.set_range_unit("BYTES");
  expect_download(server);
  EXPECT_EQ(server.gets().size(), 3u);
}

// URLs signed for GET alone refuse HEAD; some servers send no length on it. A
// GET of the first byte tells the size by its Content-Range total.
TEST_F(DownloadServerTest, TheSizeComesFromAGetWhenHeadGivesNone) {
  struct Case {
    int status;
    std::optional<std::string> content_length;
  };
  for (const Case& c : {Case{403, "20"}, Case{405, std::nullopt}, Case{501, std::nullopt}, Case{200, std::nullopt}}) {
    SCOPED_TRACE(c.status);
    std::filesystem::remove_all(folder());
    app = std::make_shared<FakeApp>();
    PackageServer& server = package_server();
    server.set_head(c.status, c.content_length);
    expect_download(server);
    const auto gets = server.gets();
    ASSERT_FALSE(gets.empty());
    EXPECT_EQ(gets.front().range, "bytes=0-0");
  }

  // A server that ignores the range: its whole answer's length is the size.
  std::filesystem::remove_all(folder());
  app = std::make_shared<FakeApp>();
  PackageServer& whole = serve(make_package(1000));
  configure(whole.url(), sha256_hex(whole.package()));
  whole.set_head(405, std::nullopt);
  whole.misbehave({.kind = Kind::WholeFile}, -1);
  expect_download(whole);
}

// A server that sends the whole package for every range: every attempt says
// so, and no byte lands anywhere but at its own place.
TEST_F(DownloadServerTest, AServerWithoutRangesIsNamedAsTheCause) {
  launcher::testing::ScopedEnv wait("LAUNCHER_PASS_WAIT_MS", "1");  // the waits between the passes that gain nothing
  PackageServer& server = package_server();
  server.misbehave({.kind = Kind::WholeFile}, -1);
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(wait_end(), "download://error");
  EXPECT_NE(
      err.text().find(
          "⚠️ 分块下载失败（将稍后重试）: 服务器不支持分段下载: 200 OK 对起点为 8388608 "
          "的范围返回了整个安装包\n"),
      std::string::npos)
      << err.text();
  expect_recorded_bytes_right(server.package());
}

// A resume file that holds no plan is set aside, kept for inspection, and the
// download is planned afresh; the log says so.
TEST_F(DownloadServerTest, ADamagedResumeFileIsSetAsideAndPlannedAfresh) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"zeros", std::string(4096, '\0')},
      {"cut JSON", "{\"url\": \"http://127.0.0.1:9/game.zip\", "},
      {"bad UTF-8", "{\"url\": \"\xC3\x28\"}"},
      {"wrong types", R"({"url": 5, "total_size": "x", "chunk_size": [], "chunks": {}, "created_at": 0,)"
                      R"( "last_updated": 0})"},
  };
  CapturedStream out{STDOUT_FILENO, dir.path() / "stdout.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder());
    app = std::make_shared<FakeApp>();
    PackageServer& server = package_server();
    std::filesystem::create_directories(folder());
    std::ofstream(meta_path(), std::ios::binary) << c.text;
    expect_download(server);
    EXPECT_EQ(read_file(folder() / "game.download.meta.damaged"), c.text);
  }
  // The log line also goes to the console, in every test process.
  EXPECT_EQ(count_of(out.text(), "[WARN] download: 续传文件已损坏（"), cases.size()) << out.text();
}

// A link at the package or the resume file is never written through.
TEST_F(DownloadServerTest, ALinkAtThePackageOrResumeFileIsNeverWrittenThrough) {
  PackageServer& server = package_server();
  const std::filesystem::path victim = dir.path() / "victim.txt";
  for (const char* name : {"game.zip", "game.download.meta"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    std::ofstream(victim) << "the player's own file";
    std::filesystem::create_symlink(victim, folder() / name);
    auto answer = start();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), std::string(name) + ": a symbolic link, not written through");
    EXPECT_EQ(read_file(victim), "the player's own file");
  }

  // A link put in place of the package while the download runs.
  std::filesystem::remove_all(folder());
  server.hold(kChunk1, 500'000);
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(wait_downloaded(kChunk1 + 1'000'000));
  std::filesystem::remove(zip_path());
  std::filesystem::create_symlink(victim, zip_path());
  server.release();
  ASSERT_EQ(wait_end(), "download://error");
  EXPECT_EQ(read_file(victim), "the player's own file");
}

// A plan kept under a new URL whose server sends no validator (and so answers
// any If-Range whole) finishes from where it was.
TEST_F(DownloadServerTest, ANewUrlWhoseServerDropsTheValidatorGoesOn) {
  PackageServer& server = serve(make_package(kPackageSize));
  configure(server.url() + "?token=a");
  server.hold(kChunk1, 1'000'000);
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(wait_downloaded(kChunk1 + 2'000'000));
  ASSERT_TRUE(download::pause_download(*state.active_download).ok());
  ASSERT_TRUE(download::cancel_download(*state.active_download).ok());
  server.release();

  server.set_validators(false, false);
  configure(server.url() + "?token=b");
  app = std::make_shared<FakeApp>();
  server.clear_requests();
  expect_download(server);
  for (const auto& g : server.gets()) EXPECT_NE(g.start, 0u) << "the first chunk was fetched again";
}

// A package URL written as a person writes it, with a space or letters outside
// ASCII in the file name, or a stray space around it, is requested as a browser
// requests it: percent-encoded, the %XX already there left alone.
TEST_F(DownloadServerTest, APackageUrlAsAPersonWritesItIsRequestedEncoded) {
  struct Case {
    const char* written;  // after "http://127.0.0.1:PORT"
    const char* sent;
  };
  const std::string package = make_package(100'000);
  TestHttpServer server(TestHttpServer::Scheme::Http);
  server.set_handler([&](const TestRequest& r) { return TestReply::for_range(r, package); });
  for (const Case& c : {Case{"/games/Velmora 1.0.zip", "/games/Velmora%201.0.zip"},
                        Case{"/游戏/包.zip?v=1 2", "/%E6%B8%B8%E6%88%8F/%E5%8C%85.zip?v=1%202"},
                        Case{"/a%20b/<c>.zip", "/a%20b/%3Cc%3E.zip"}}) {
    SCOPED_TRACE(c.written);
    std::filesystem::remove_all(folder());
    app = std::make_shared<FakeApp>();
    const std::size_t before = server.request_count();
    configure(" " + server.url(c.written) + "\n", sha256_hex(package));
    auto answer = start();
    ASSERT_TRUE(answer.ok()) << answer.error();
    ASSERT_EQ(wait_end(), "download://complete") << error_text();
    EXPECT_TRUE(read_file(zip_path()) == package);
    const auto requests = server.requests();
    ASSERT_GT(requests.size(), before);
    for (std::size_t i = before; i < requests.size(); ++i) EXPECT_EQ(requests[i].target, c.sent);
  }
}

}  // namespace
}  // namespace launcher::testing
