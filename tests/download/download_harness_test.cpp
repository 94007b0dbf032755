// The download driven through launcher-harness as the page drives it, and a
// download that survives the process being killed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "download/download_meta.h"
#include "json/writer.h"
#include "support/harness_driver.h"
#include "support/package_server.h"
#include "support/temp_dir.h"

namespace launcher::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kPackageSize = 20'000'000;  // chunks of 8388608, 8388608, 3222784
constexpr std::uint64_t kChunk1 = 8'388'608;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A configuration answer whose package is the server's.
std::string config_for(const PackageServer& server) {
  return R"({"schema_version":1,"game":{"id":"g-1","name":"Velmora","version":"1.0.0","package_url":)" +
         json::quote(server.url()) + R"(,"package_size":0,"package_sha256":")" + sha256_hex(server.package()) +
         R"(","executable":"game.exe"},"ui":{"assets":{"logo":"","background":"","install_banner":""},)"
         R"("download_button":{},"progress_bar":{}},"media_links":[],)"
         R"("install":{"desktop_shortcut_default":false,"start_menu_shortcut_default":false,)"
         R"("auto_start_default":false,"launch_after_install_default":false},"signature":""})";
}

using Ranges = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// What a plan still lacks: one range per unfinished chunk.
Ranges missing_ranges(const DownloadMeta& meta) {
  Ranges out;
  for (const ChunkState& c : meta.chunks) {
    if (c.downloaded < c.size) out.insert({c.offset + c.downloaded, c.offset + c.size - 1});
  }
  return out;
}

Ranges ranges_of(const std::vector<ReceivedRequest>& requests) {
  Ranges out;
  for (const auto& r : requests) out.insert({r.start, r.end});
  return out;
}

class DownloadHarnessTest : public ::testing::Test {
 protected:
  DownloadHarnessTest() : server(make_package(kPackageSize)) {}

  std::unique_ptr<HarnessProcess> launch() { return launch_for(server); }

  // A harness whose configuration names `from`'s package.
  std::unique_ptr<HarnessProcess> launch_for(PackageServer& from, HarnessOptions options = {}) {
    from.serve_text("/config", "application/json", config_for(from));
    options.args = {"--config-url", from.base_url() + "/config"};
    auto h = std::make_unique<HarnessProcess>(options);
    Answer config = h->call("load_config");
    EXPECT_TRUE(config.ok) << config.error;
    return h;
  }

  Answer start(HarnessProcess& h) {
    return h.call("start_download", "{\"installPath\":" + json::quote(folder().string()) + "}");
  }

  std::filesystem::path folder() const { return dir.path() / "Velmora"; }
  std::filesystem::path zip_path() const { return folder() / "game.zip"; }
  std::filesystem::path meta_path() const { return folder() / "game.download.meta"; }

  // Polls the resume file until pred holds for its plan.
  template <class Pred>
  std::optional<DownloadMeta> wait_for_save(Pred pred, std::chrono::milliseconds timeout = 20s) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      auto meta = load_download_meta(meta_path());
      if (meta.ok() && pred(*meta)) return *meta;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  // A second process continues from the resume file and must ask only for
  // what the last save lacked.
  void expect_continued_from(const DownloadMeta& last_save) {
    server.clear_requests();
    server.release();
    auto h = launch();
    Answer started = start(*h);
    ASSERT_TRUE(started.ok) << started.error;
    auto done = h->wait_event("download://complete");
    ASSERT_TRUE(done) << h->stderr_text();
    EXPECT_EQ(read_file(zip_path()), server.package());
    EXPECT_FALSE(std::filesystem::exists(meta_path()));
    const auto requests = server.requests();
    EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](auto& r) { return r.method == "HEAD"; }));
    EXPECT_EQ(ranges_of(server.gets()), missing_ranges(last_save));
    EXPECT_NE(h->stdout_text().find("File SHA256: " + sha256_hex(server.package())), std::string::npos);
  }

  PackageServer server;
  TempDir dir;
};

TEST_F(DownloadHarnessTest, DownloadsAsThePageDrivesIt) {
  auto h = launch();
  Answer missing = h->call("start_download", "{}");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error,
            "invalid args `installPath` for command `start_download`: command start_download missing required key "
            "installPath");

  Answer started = start(*h);
  ASSERT_TRUE(started.ok) << started.error;
  EXPECT_EQ(started.value, "null");
  auto done = h->wait_event("download://complete");
  ASSERT_TRUE(done) << h->stderr_text();
  EXPECT_EQ(done->payload, "null");
  EXPECT_EQ(read_file(zip_path()), server.package());
  EXPECT_FALSE(std::filesystem::exists(meta_path()));
  auto progress = h->events("download://progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().json.find("downloaded")->as_u64(), kPackageSize);
  EXPECT_EQ(progress.back().json.find("total")->as_u64(), kPackageSize);
  EXPECT_TRUE(h->events("download://error").empty());
}

TEST_F(DownloadHarnessTest, KilledAfterSomeChunksTheNextProcessFetchesOnlyTheRest) {
  server.hold(kChunk1, 600'000);  // chunk 0 completes; the others stop after 600000 bytes
  std::optional<DownloadMeta> last_save;
  {
    auto h = launch();
    ASSERT_TRUE(start(*h).ok);
    last_save = wait_for_save([](const DownloadMeta& m) { return m.chunks[0].downloaded == m.chunks[0].size; });
    ASSERT_TRUE(last_save) << h->stderr_text();
    h->kill_now();
  }
  // The file on disk is the last save; only chunk 0 is recorded.
  last_save = load_download_meta(meta_path()).value();
  EXPECT_EQ(missing_ranges(*last_save), (Ranges{{kChunk1, 2 * kChunk1 - 1}, {2 * kChunk1, kPackageSize - 1}}));
  expect_continued_from(*last_save);
}

TEST_F(DownloadHarnessTest, KilledWhilePausedTheNextProcessFetchesOnlyTheRest) {
  server.hold(kChunk1, 600'000);
  {
    auto h = launch();
    ASSERT_TRUE(start(*h).ok);
    ASSERT_TRUE(wait_for_save([](const DownloadMeta& m) { return m.chunks[0].downloaded == m.chunks[0].size; }));
    // Let the held chunks take their first bytes, then pause and kill.
    auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      auto p = h->events("download://progress");
      if (!p.empty() && p.back().json.find("downloaded")->as_u64() >= kChunk1 + 1'200'000) break;
      std::this_thread::sleep_for(20ms);
    }
    Answer paused = h->call("pause_download");
    ASSERT_TRUE(paused.ok) << paused.error;
    h->kill_now();
  }
  DownloadMeta last_save = load_download_meta(meta_path()).value();
  EXPECT_EQ(missing_ranges(last_save),
            (Ranges{{kChunk1 + 600'000, 2 * kChunk1 - 1}, {2 * kChunk1 + 600'000, kPackageSize - 1}}));
  expect_continued_from(last_save);
}

TEST_F(DownloadHarnessTest, KilledAtAnyMomentTheLastSaveIsWholeAndEnough) {
  server.set_rate(12 * 1024 * 1024);
  {
    auto h = launch();
    ASSERT_TRUE(start(*h).ok);
    ASSERT_TRUE(wait_for_save([](const DownloadMeta& m) { return m.chunks[2].downloaded == m.chunks[2].size; }));
    std::this_thread::sleep_for(150ms);
    h->kill_now();
  }
  server.set_rate(0);
  auto last_save = load_download_meta(meta_path());
  ASSERT_TRUE(last_save.ok()) << last_save.error();
  // Every byte the save records is in game.zip.
  const std::string zip = read_file(zip_path());
  for (const ChunkState& c : last_save->chunks) {
    EXPECT_EQ(zip.compare(c.offset, c.downloaded, server.package(), c.offset, c.downloaded), 0) << c.index;
  }
  expect_continued_from(*last_save);
}

// A line of 150 kB/s per connection needs about a minute for each 8 MiB chunk:
// far longer than any limit on a whole request, yet no attempt may fail, since
// the body never stalls (bytes come every half second; the stall limit is
// lowered to 5 s so that it is tested too).
TEST_F(DownloadHarnessTest, ASlowLineFinishes) {
  PackageServer slow(make_package(40 * 1024 * 1024, 5));
  slow.set_rate(150'000);
  HarnessOptions options;
  options.env = {{"LAUNCHER_CHUNK_STALL_LIMIT_MS", "5000"}};
  auto h = launch_for(slow, options);
  ASSERT_TRUE(start(*h).ok);
  auto done = h->wait_event("download://complete", 120s);
  ASSERT_TRUE(done) << h->stderr_text();
  EXPECT_TRUE(read_file(zip_path()) == slow.package());
  EXPECT_NE(h->stdout_text().find("File SHA256: " + sha256_hex(slow.package())), std::string::npos);
  EXPECT_EQ(h->stderr_text().find("分块下载失败"), std::string::npos) << h->stderr_text();
  EXPECT_EQ(slow.gets().size(), 5u);
}

}  // namespace
}  // namespace launcher::testing
