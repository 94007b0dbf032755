// Whole downloads against the local package server: the events, the file, the
// resume file and the requests the server saw.

#include <algorithm>
#include <set>

#include "download_fixture.h"
#include "net/net_settings.h"
#include "support/test_certificates.h"
#include "support/test_http_server.h"

namespace launcher::testing {
namespace {

// kPackageSize is larger than two chunks of 8388608, so the plan has three, the last holding
// 20000000 − 2 × 8388608 = 3222784 bytes.
constexpr std::size_t kPackageSize = 20'000'000;  // chunks of 8388608, 8388608, 3222784

// Collects each request's inclusive start and end into a set, so comparisons ignore the order of
// requests and a range asked for twice shows only once.
std::set<std::pair<std::uint64_t, std::uint64_t>> ranges_of(const std::vector<ReceivedRequest>& requests) {
  std::set<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& r : requests) out.insert({r.start, r.end});
  return out;
}

// Inclusive ranges of the three chunks: each ends at its offset plus its size minus one, e.g.
// 8388608 + 8388608 − 1 = 16777215, and the last ends at kPackageSize − 1.
const std::set<std::pair<std::uint64_t, std::uint64_t>> kAllChunks = {
    {0, 8'388'607}, {8'388'608, 16'777'215}, {16'777'216, 19'999'999}};

TEST_F(DownloadTest, DownloadsAPackageInRangedChunks) {
  PackageServer& server = serve(make_package(kPackageSize));
  configure(server.url(), sha256_hex(server.package()));
  ::testing::internal::CaptureStdout();
  auto answer = start();
  ASSERT_TRUE(answer.ok()) << answer.error();
  // start_download answers with JSON null at once; the transfer goes on by itself and reports only
  // through events.
  EXPECT_EQ(*answer, "null");
  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  // Stdout is read only after the end event, so whatever the download printed while it ran, the
  // digest line included, is in the capture.
  const std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(read_file(zip_path()), server.package());
  EXPECT_FALSE(std::filesystem::exists(meta_path()));
  EXPECT_NE(out.find("File SHA256: " + sha256_hex(server.package()) + "\n"), std::string::npos) << out;

  // One size request, then one GET per chunk with its exact range.
  auto requests = server.requests();
  // The first request must be the size request, a HEAD with no Range header, before any chunk is
  // asked for.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[0].range, "");
  auto gets = server.gets();
  EXPECT_EQ(gets.size(), 3u);
  EXPECT_EQ(ranges_of(gets), kAllChunks);
  for (const auto& g : gets) {
    EXPECT_EQ(g.range, "bytes=" + std::to_string(g.start) + "-" + std::to_string(g.end));
  }

  // Progress only grows, ends at the total, and comes before the completion.
  auto events = app->events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back().name, "download://complete");
  EXPECT_EQ(events.back().payload, "null");
  std::uint64_t last = 0;
  // The loop stops short of the last event, the completion, so every earlier event must be
  // progress: an error or a second completion fails the ASSERT.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].name, "download://progress");
    auto v = json::parse_value(events[i].payload);
    ASSERT_TRUE(v.ok());
    const auto& fields = v->as_object();
    // Each progress payload carries exactly five fields; only downloaded, total and percent are
    // checked here.
    ASSERT_EQ(fields.size(), 5u);
    std::uint64_t d = v->find("downloaded")->as_u64();
    EXPECT_GE(d, last);
    last = d;
    EXPECT_EQ(v->find("total")->as_u64(), kPackageSize);
  }
  EXPECT_EQ(last, kPackageSize);
  // The event before the completion is the final progress; the trailing comma means percent is not
  // the payload's last field.
  EXPECT_NE(events[events.size() - 2].payload.find("\"percent\":100.0,"), std::string::npos);
  // The payload must begin with the downloaded key, which fixes the field order the page receives.
  EXPECT_EQ(events[0].payload.find("{\"downloaded\":"), 0u);
}

// A zero-length package still leaves an empty game.zip and no resume file, yet sends no GET and
// emits no progress event.
TEST_F(DownloadTest, AnEmptyPackageCompletesWithoutRequests) {
  PackageServer& server = serve("");
  configure(server.url(), sha256_hex(""));
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  EXPECT_TRUE(std::filesystem::exists(zip_path()));
  EXPECT_EQ(std::filesystem::file_size(zip_path()), 0u);
  EXPECT_FALSE(std::filesystem::exists(meta_path()));
  EXPECT_TRUE(server.gets().empty());
  EXPECT_TRUE(app->events("download://progress").empty());
}

TEST_F(DownloadTest, PauseStopsAtOnceAndResumeFetchesOnlyTheRest) {
  PackageServer& server = serve(make_package(kPackageSize));
  configure(server.url(), sha256_hex(server.package()));
  server.hold(0, 1'000'000);  // every chunk sends its first 1000000 bytes, then waits
  ASSERT_TRUE(start().ok());
  // Each of the three chunks is held after 1000000 bytes, so a total of 3000000 means all three
  // reached their hold.
  ASSERT_TRUE(wait_downloaded(3'000'000));

  auto before = std::chrono::steady_clock::now();
  // saved_meta() below reads the resume file with no polling, so pause_download must have written
  // it before returning.
  auto paused = download::pause_download(*state.active_download);
  ASSERT_TRUE(paused.ok()) << paused.error();
  EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
  const std::size_t events_at_pause = app->events().size();

  download::DownloadMeta meta = saved_meta();
  ASSERT_EQ(meta.chunks.size(), 3u);
  for (const auto& c : meta.chunks) {
    EXPECT_EQ(c.downloaded, 1'000'000u) << c.index;
    // A chunk stopped part-way records no digest.
    EXPECT_FALSE(c.hash) << "a stopped run keeps the chunk's earlier digest";
  }
  expect_recorded_bytes_right(server.package());

  // Nothing moves while paused: no event, no request.
  server.clear_requests();
  // Releasing the held answers while paused must bring neither events nor GETs: the paused
  // transfers were dropped, not merely held.
  server.release();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(app->events().size(), events_at_pause);
  EXPECT_TRUE(server.gets().empty());

  ASSERT_TRUE(download::resume_download(app, state.active_download).ok());
  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  EXPECT_EQ(read_file(zip_path()), server.package());
  // Each chunk resumes 1000000 bytes past its offset: 0 + 1000000, 8388608 + 1000000 = 9388608,
  // 16777216 + 1000000 = 17777216.
  EXPECT_EQ(ranges_of(server.gets()), (std::set<std::pair<std::uint64_t, std::uint64_t>>{
                                          {1'000'000, 8'388'607}, {9'388'608, 16'777'215}, {17'777'216, 19'999'999}}));
  EXPECT_TRUE(app->events("download://error").empty());
}

// The save of a pause that came during the final digest lands after the
// completion: it must not bring back the resume file that the completion removed.
TEST_F(DownloadTest, APauseAfterTheCompletionWritesNoResumeFile) {
  PackageServer& server = serve(make_package(kPackageSize));
  configure(server.url(), sha256_hex(server.package()));
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  // A pause after completion still succeeds.
  ASSERT_TRUE(download::pause_download(*state.active_download).ok());
  EXPECT_FALSE(std::filesystem::exists(meta_path()));

  // Once the plan has bytes to fetch again, its progress is saved again.
  std::filesystem::remove(zip_path());
  // Chunk 0 lies below the held offset and can finish while the others wait, so its saved finish
  // shows the plan is saved again.
  server.hold(8'388'608, 100'000);
  ASSERT_TRUE(download::resume_download(app, state.active_download).ok());
  EXPECT_TRUE(wait_saved([](const download::DownloadMeta& m) { return m.chunks[0].finished(); }));
  server.release();
  // Index 1 waits for the second completion; the first one is still among the recorded events.
  ASSERT_TRUE(app->wait_event("download://complete", kEventWait, 1)) << error_text();
  EXPECT_TRUE(read_file(zip_path()) == server.package());
  EXPECT_FALSE(std::filesystem::exists(meta_path()));
}

TEST_F(DownloadTest, CancelThenStartContinuesFromTheResumeFile) {
  PackageServer& server = serve(make_package(kPackageSize));
  configure(server.url(), sha256_hex(server.package()));
  server.hold(8'388'608, 500'000);  // chunk 0 completes, the others send 500000 bytes and wait
  ASSERT_TRUE(start().ok());
  // Chunk 0 whole plus 500000 bytes from each of the two held chunks: 8388608 + 1000000.
  ASSERT_TRUE(wait_downloaded(8'388'608 + 2 * 500'000));
  ASSERT_TRUE(download::cancel_download(*state.active_download).ok());
  {
    std::lock_guard lock(state.active_download->mutex);
    // The cancel empties the active-download slot at once, before the loop has saved its progress.
    EXPECT_FALSE(state.active_download->value);
  }
  // The loop sees the cancel within its 50 ms look and saves what it has.
  ASSERT_TRUE(wait_saved([](const download::DownloadMeta& m) {
    // The predicate checks chunks 0 and 2; chunk 1 is checked on the loaded plan right after.
    return m.chunks[0].downloaded == 8'388'608 && m.chunks[2].downloaded == 500'000;
  }));
  download::DownloadMeta meta = saved_meta();
  EXPECT_EQ(meta.chunks[0].downloaded, 8'388'608u);
  EXPECT_EQ(meta.chunks[1].downloaded, 500'000u);
  EXPECT_EQ(meta.chunks[2].downloaded, 500'000u);
  EXPECT_TRUE(app->events("download://complete").empty());

  server.release();
  server.clear_requests();
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  EXPECT_EQ(read_file(zip_path()), server.package());
  auto requests = server.requests();
  // The resume file already gives the size, so the restart sends no HEAD; the gets resume at
  // 8388608 + 500000 = 8888608 and 16777216 + 500000 = 17277216.
  EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](auto& r) { return r.method == "HEAD"; }));
  EXPECT_EQ(ranges_of(server.gets()),
            (std::set<std::pair<std::uint64_t, std::uint64_t>>{{8'888'608, 16'777'215}, {17'277'216, 19'999'999}}));
}

TEST_F(DownloadTest, ResumeWhileTheLoopRunsDoesNotStartASecondOne) {
  PackageServer& server = serve(make_package(kPackageSize));
  configure(server.url(), sha256_hex(server.package()));
  server.hold(0, 1'000'000);
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(wait_downloaded(3'000'000));
  // Each extra resume while the loop runs must succeed without starting another loop.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(download::resume_download(app, state.active_download).ok());
  std::this_thread::sleep_for(100ms);
  server.release();
  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  EXPECT_EQ(read_file(zip_path()), server.package());
  EXPECT_EQ(app->events("download://complete").size(), 1u);
  // No byte was fetched twice and progress never passed the total.
  std::uint64_t asked = 0;
  // Sums the inclusive length of every GET; this equals the package size only if no byte was asked
  // for twice, which the range set alone would hide.
  for (const auto& g : server.gets()) asked += g.end - g.start + 1;
  EXPECT_EQ(asked, kPackageSize + 0u) << "ranges were requested twice";
  for (const auto& e : app->events("download://progress")) {
    auto v = json::parse_value(e.payload);
    EXPECT_LE(v->find("downloaded")->as_u64(), kPackageSize);
  }
}

TEST_F(DownloadTest, AnotherStartStopsTheEarlierLoopFirst) {
  PackageServer& server = serve(make_package(kPackageSize));
  configure(server.url(), sha256_hex(server.package()));
  // All three chunks are held at 2000000 bytes, so the wait below for 6000000 means all three
  // reached the hold.
  server.hold(0, 2'000'000);
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(wait_downloaded(6'000'000));
  server.clear_requests();
  // The earlier loop's held transfers are dropped, its progress saved; the new
  // start continues from that save.
  ASSERT_TRUE(start().ok());
  // The held answers are released only after the second start, so the first loop's transfers end
  // by being dropped rather than finishing.
  std::this_thread::sleep_for(100ms);
  server.release();
  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  EXPECT_EQ(read_file(zip_path()), server.package());
  // The new start continues 2000000 bytes into each chunk: 2000000, 8388608 + 2000000 = 10388608,
  // 16777216 + 2000000 = 18777216.
  EXPECT_EQ(ranges_of(server.gets()), (std::set<std::pair<std::uint64_t, std::uint64_t>>{
                                          {2'000'000, 8'388'607}, {10'388'608, 16'777'215}, {18'777'216, 19'999'999}}));
}

TEST_F(DownloadTest, APackageReplacedOnTheServerStartsAfresh) {
  PackageServer& old_server = serve(make_package(kPackageSize, 7));
  // The old package is configured with no digest; seeds 7 and 8 give the two versions different
  // bytes.
  configure(old_server.url());
  old_server.hold(8'388'608, 100'000);
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(wait_downloaded(8'388'608 + 200'000));
  ASSERT_TRUE(download::pause_download(*state.active_download).ok());
  old_server.release();
  ASSERT_TRUE(wait_saved([](const download::DownloadMeta& m) { return m.chunks[0].downloaded == 8'388'608; }));

  // A new version at a new address: the old plan and its bytes are dropped.
  PackageServer& new_server = serve(make_package(kPackageSize - 5'000'000, 8));
  configure(new_server.url(), sha256_hex(new_server.package()));
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  EXPECT_EQ(read_file(zip_path()), new_server.package());
  EXPECT_EQ(new_server.requests().front().method, "HEAD");
  // The new package of 15000000 bytes splits into two chunks, 8388608 and 6611392, and its size is
  // asked for anew.
  EXPECT_EQ(new_server.gets().size(), 2u);
}

TEST_F(DownloadTest, AMissingPackageIsDownloadedAgain) {
  PackageServer& server = serve(make_package(kPackageSize));
  configure(server.url(), sha256_hex(server.package()));
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  // The installation removed the package, then failed; the page retries.
  std::filesystem::remove(zip_path());
  server.clear_requests();
  // Resume after a completion whose file was removed fetches every chunk again.
  ASSERT_TRUE(download::resume_download(app, state.active_download).ok());
  ASSERT_TRUE(app->wait_event("download://complete", kEventWait, 1)) << error_text();
  EXPECT_EQ(read_file(zip_path()), server.package());
  EXPECT_EQ(ranges_of(server.gets()), kAllChunks);
}

TEST_F(DownloadTest, APackageGoneBeforeTheNextStartIsFetchedWhole) {
  PackageServer& server = serve(make_package(kPackageSize));
  configure(server.url());  // no digest to catch a wrong file
  server.hold(8'388'608, 500'000);
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(wait_downloaded(8'388'608 + 2 * 500'000));
  ASSERT_TRUE(download::cancel_download(*state.active_download).ok());
  ASSERT_TRUE(wait_saved([](const download::DownloadMeta& m) { return m.chunks[0].downloaded == 8'388'608; }));
  // The cancelled loop is stopped before the file is removed below, so no late write of it follows
  // the removal.
  download::stop_running_loops(*download::loops_of(state.active_download));

  // The recorded bytes went with the file: the next start must not trust them.
  std::filesystem::remove(zip_path());
  server.release();
  server.clear_requests();
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  // Trusting the saved plan would have left zeros where the recorded chunks were.
  EXPECT_TRUE(read_file(zip_path()) == server.package()) << "the recorded chunks kept their zeros";
  EXPECT_EQ(ranges_of(server.gets()), kAllChunks);
}

TEST_F(DownloadTest, APackageCutShortBeforeTheNextStartLosesOnlyTheChunksPastItsEnd) {
  PackageServer& server = serve(make_package(kPackageSize));
  configure(server.url());           // no digest to catch a wrong file
  // Chunks 0 and 1 lie below the held offset and finish; chunk 2 stops after 500000 bytes.
  server.hold(16'777'216, 500'000);  // chunks 0 and 1 complete, chunk 2 waits
  ASSERT_TRUE(start().ok());
  ASSERT_TRUE(wait_downloaded(16'777'216 + 500'000));
  ASSERT_TRUE(download::cancel_download(*state.active_download).ok());
  ASSERT_TRUE(wait_saved([](const download::DownloadMeta& m) { return m.chunks[1].downloaded == 8'388'608; }));
  download::stop_running_loops(*download::loops_of(state.active_download));

  // 12000000 falls inside chunk 1 (8388608 to 16777215): chunk 0 survives whole, chunk 1 is
  // refetched whole, and chunk 2, past the new end, is fetched from its offset.
  std::filesystem::resize_file(zip_path(), 12'000'000);  // chunk 1's tail is gone
  server.release();
  server.clear_requests();
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(wait_end(), "download://complete") << error_text();
  EXPECT_TRUE(read_file(zip_path()) == server.package());
  EXPECT_EQ(ranges_of(server.gets()),
            (std::set<std::pair<std::uint64_t, std::uint64_t>>{{8'388'608, 16'777'215}, {16'777'216, 19'999'999}}));
}

TEST_F(DownloadTest, ADigestMismatchMakesTheRetryDownloadAgain) {
  PackageServer& server = serve(make_package(kPackageSize));
  // Sixty-four hex digits form a well-shaped digest that cannot match, so the failure is a
  // mismatch, not a malformed digest.
  const std::string wrong(64, 'a');
  configure(server.url(), wrong);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(start().ok());
  ASSERT_EQ(wait_end(), "download://error");
  ::testing::internal::GetCapturedStdout();
  const std::string actual = sha256_hex(server.package());
  // The error text names both the expected and the computed digest.
  EXPECT_EQ(error_text(), "文件校验失败: SHA256 不匹配（期望 " + wrong + "，实际 " + actual + "）");
  EXPECT_TRUE(app->events("download://complete").empty());
  // The plan is discarded with its resume file; the package keeps its length.
  EXPECT_FALSE(std::filesystem::exists(meta_path()));
  EXPECT_EQ(std::filesystem::file_size(zip_path()), kPackageSize);

  // The retry asks for the size again and downloads every chunk anew.
  server.clear_requests();
  ASSERT_TRUE(download::resume_download(app, state.active_download).ok());
  // Index 1 waits for the second error, since the wrong digest is still configured.
  ASSERT_TRUE(app->wait_event("download://error", kEventWait, 1));
  EXPECT_EQ(server.requests().front().method, "HEAD");
  EXPECT_EQ(ranges_of(server.gets()), kAllChunks);
  EXPECT_FALSE(std::filesystem::exists(meta_path()));
}

TEST_F(DownloadTest, DownloadsOverHttpsTrustingTheExtraCa) {
  const std::string package = make_package(kPackageSize, 3);
  TestHttpServer server(TestHttpServer::Scheme::Https);
  server.set_handler([&](const TestRequest& r) { return TestReply::for_range(r, package); });
  // The test CA is added so the client accepts the server's certificate; it is cleared again below
  // so later tests do not inherit it.
  net::set_extra_ca_file(test_certificates().ca_file.string());
  configure(server.url("/game.zip"), sha256_hex(package));
  auto answer = start();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(wait_end(), "download://complete") << error_text();
  EXPECT_EQ(read_file(zip_path()), package);
  // One HEAD plus one GET for each of the three chunks.
  EXPECT_EQ(server.request_count(), 4u);  // the size request and three chunks
  net::set_extra_ca_file("");
  (void)download::cancel_download(*state.active_download);  // closes the pooled connections before the server ends
}

TEST_F(DownloadTest, ADigestInCapitalsMatches) {
  // 100000 bytes fit in a single chunk.
  PackageServer& server = serve(make_package(100'000));
  std::string upper = sha256_hex(server.package());
  // Upper-cases the configured digest; the download must still complete, so the digest comparison
  // ignores case.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  configure(server.url(), upper);
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(wait_end(), "download://complete") << error_text();
}

}  // namespace
}  // namespace launcher::testing
