// The download driven through launcher-harness as the page drives it, a
// download that survives the process being killed, and plans that heal when the
// package on the server is not the one they were made for.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "download/download_meta.h"
#include "json/writer.h"
#include "platform/volume_space.h"
#include "support/harness_driver.h"
#include "support/loopback_port.h"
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

// A configuration answer naming this package URL and digest (empty: none).
std::string config_for(const std::string& package_url, const std::string& sha256) {
  return R"({"schema_version":1,"game":{"id":"g-1","name":"Velmora","version":"1.0.0","package_url":)" +
         json::quote(package_url) + R"(,"package_size":0,"package_sha256":")" + sha256 +
         R"(","executable":"game.exe"},"ui":{"assets":{"logo":"","background":"","install_banner":""},)"
         R"("download_button":{},"progress_bar":{}},"media_links":[],)"
         R"("install":{"desktop_shortcut_default":false,"start_menu_shortcut_default":false,)"
         R"("auto_start_default":false,"launch_after_install_default":false},"signature":""})";
}

using Ranges = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// What a plan still lacks: one range per unfinished chunk.
Ranges missing_ranges(const download::DownloadMeta& meta) {
  Ranges out;
  for (const download::ChunkState& c : meta.chunks) {
    if (c.downloaded < c.size) out.insert({c.offset + c.downloaded, c.offset + c.size - 1});
  }
  return out;
}

Ranges ranges_of(const std::vector<ReceivedRequest>& requests) {
  Ranges out;
  for (const auto& r : requests) out.insert({r.start, r.end});
  return out;
}

// An address on the loopback where nobody listens.
std::string unreachable_url() {
  const int port = free_port();
  if (port == 0) throw std::runtime_error("no free port on the loopback");
  return "http://127.0.0.1:" + std::to_string(port) + "/game.zip";
}

class DownloadHarnessTest : public ::testing::Test {
 protected:
  DownloadHarnessTest() : server(make_package(kPackageSize)) { serve_config(server.url()); }

  // The configuration names this URL and, unless told otherwise, the digest of
  // the server's current package.
  void serve_config(const std::string& package_url, bool with_digest = true) {
    server.serve_text("/config", "application/json",
                      config_for(package_url, with_digest ? sha256_hex(server.package()) : ""));
  }

  std::unique_ptr<HarnessProcess> launch() { return launch_from(server); }

  // A harness whose configuration names `from`'s package and its digest.
  std::unique_ptr<HarnessProcess> launch_for(PackageServer& from, HarnessOptions options = {}) {
    from.serve_text("/config", "application/json", config_for(from.url(), sha256_hex(from.package())));
    return launch_from(from, std::move(options));
  }

  // A harness that loads the configuration `from` serves.
  // Answers held on purpose end for a stall, or make the download give up,
  // only where a test sets the limit; the connect limit leaves a loaded
  // machine's TLS handshakes room.
  std::unique_ptr<HarnessProcess> launch_from(PackageServer& from, HarnessOptions options = {}) {
    options.args = {"--config-url", from.base_url() + "/config"};
    for (const char* limit :
         {"LAUNCHER_CHUNK_STALL_LIMIT_MS", "LAUNCHER_DOWNLOAD_GIVE_UP_MS", "LAUNCHER_CONNECT_TIMEOUT_MS"}) {
      options.set_env_default(limit, "600000");
    }
    auto h = std::make_unique<HarnessProcess>(options);
    Answer config = h->call("load_config");
    EXPECT_TRUE(config.ok) << config.error;
    return h;
  }

  Answer start(HarnessProcess& h) {
    return h.call("start_download", "{\"installPath\":" + json::quote(folder().string()) + "}");
  }

  // The end of a download that follows `earlier` ends in this process:
  // download://complete or download://error, whichever came.
  std::optional<Event> wait_end(HarnessProcess& h, std::size_t earlier = 0) {
    const std::string complete = "{\"event\":\"download://complete\"";
    const std::string error = "{\"event\":\"download://error\"";
    auto until = std::chrono::steady_clock::now() + kHarnessTimeout;
    while (std::chrono::steady_clock::now() < until) {
      std::size_t ends = 0, completes = 0, errors = 0;
      for (const std::string& line : h.lines()) {
        const bool completed = line.starts_with(complete);
        if (!completed && !line.starts_with(error)) continue;
        if (ends++ == earlier) {
          return completed ? h.events("download://complete")[completes] : h.events("download://error")[errors];
        }
        ++(completed ? completes : errors);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  // The next end of the download is its completion, with the server's package in game.zip.
  void expect_completed(HarnessProcess& h, std::size_t earlier = 0) {
    auto done = wait_end(h, earlier);
    ASSERT_TRUE(done) << h.stderr_text();
    EXPECT_EQ(done->name, "download://complete") << done->payload;
    EXPECT_TRUE(read_file(zip_path()) == server.package()) << "game.zip is not the server's package";
  }

  // Downloads until the first chunk is saved as finished and the others have
  // some bytes, then kills the process: the plan on disk is partial.
  download::DownloadMeta leave_partial_download() {
    server.hold(kChunk1, 600'000);
    auto h = launch();
    EXPECT_TRUE(start(*h).ok);
    auto saved = wait_for_save([](const download::DownloadMeta& m) { return m.chunks[0].finished(); });
    EXPECT_TRUE(saved) << h->stderr_text();
    h->kill_now();
    server.release();
    return download::load_download_meta(meta_path()).value();
  }

  std::size_t heads() const {
    auto requests = server.requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [](auto& r) { return r.method == "HEAD"; }));
  }

  std::filesystem::path folder() const { return dir.path() / "Velmora"; }
  std::filesystem::path zip_path() const { return folder() / "game.zip"; }
  std::filesystem::path meta_path() const { return folder() / "game.download.meta"; }

  // Polls the resume file until pred holds for its plan.
  template <class Pred>
  std::optional<download::DownloadMeta> wait_for_save(Pred pred, std::chrono::milliseconds timeout = 20s) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      auto meta = download::load_download_meta(meta_path());
      if (meta.ok() && pred(*meta)) return *meta;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  // A second process continues from the resume file and must ask only for
  // what the last save lacked.
  void expect_continued_from(const download::DownloadMeta& last_save) {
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
  std::optional<download::DownloadMeta> last_save;
  {
    auto h = launch();
    ASSERT_TRUE(start(*h).ok);
    last_save = wait_for_save([](const download::DownloadMeta& m) {
      return m.chunks[0].finished() && m.chunks[1].downloaded == 600'000 && m.chunks[2].downloaded == 600'000;
    });
    ASSERT_TRUE(last_save) << h->stderr_text();
    h->kill_now();
  }
  // The file on disk is the last save: chunk 0, and what the running chunks had written.
  last_save = download::load_download_meta(meta_path()).value();
  EXPECT_EQ(missing_ranges(*last_save),
            (Ranges{{kChunk1 + 600'000, 2 * kChunk1 - 1}, {2 * kChunk1 + 600'000, kPackageSize - 1}}));
  expect_continued_from(*last_save);
}

TEST_F(DownloadHarnessTest, KilledWhilePausedTheNextProcessFetchesOnlyTheRest) {
  server.hold(kChunk1, 600'000);
  {
    auto h = launch();
    ASSERT_TRUE(start(*h).ok);
    ASSERT_TRUE(
        wait_for_save([](const download::DownloadMeta& m) { return m.chunks[0].downloaded == m.chunks[0].size; }));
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
  download::DownloadMeta last_save = download::load_download_meta(meta_path()).value();
  EXPECT_EQ(missing_ranges(last_save),
            (Ranges{{kChunk1 + 600'000, 2 * kChunk1 - 1}, {2 * kChunk1 + 600'000, kPackageSize - 1}}));
  expect_continued_from(last_save);
}

TEST_F(DownloadHarnessTest, KilledAtAnyMomentTheLastSaveIsWholeAndEnough) {
  // Slow enough that the two long chunks are still running when the kill comes,
  // even on a loaded machine: the last chunk ends after about 1.6 s, the others
  // after about 4 s.
  server.set_rate(2 * 1024 * 1024);
  {
    auto h = launch();
    ASSERT_TRUE(start(*h).ok);
    ASSERT_TRUE(
        wait_for_save([](const download::DownloadMeta& m) { return m.chunks[2].downloaded == m.chunks[2].size; }));
    std::this_thread::sleep_for(150ms);
    h->kill_now();
  }
  server.set_rate(0);
  auto last_save = download::load_download_meta(meta_path());
  ASSERT_TRUE(last_save.ok()) << last_save.error();
  // Every byte the save records is in game.zip.
  const std::string zip = read_file(zip_path());
  for (const download::ChunkState& c : last_save->chunks) {
    EXPECT_EQ(zip.compare(c.offset, c.downloaded, server.package(), c.offset, c.downloaded), 0) << c.index;
  }
  expect_continued_from(*last_save);
}

// Killed at 40 % while every chunk is still running (512 KiB/s a connection):
// the resume file kept up with the running chunks, so the next process fetches
// again at most a few seconds of what the first one had. A plan that kept only
// finished chunks would fetch all of it again.
TEST_F(DownloadHarnessTest, KilledHalfWayTheNextProcessFetchesLittleTwice) {
  constexpr std::uint64_t kRate = 512 * 1024;
  server.set_rate(kRate);
  constexpr std::uint64_t kKillAt = 8'000'000;  // after some 5 s, before even the short last chunk is done
  std::uint64_t sent_before_kill = 0;
  {
    HarnessOptions options;
    options.env = {{"LAUNCHER_PLAN_SAVE_INTERVAL_MS", "300"}};
    auto h = launch_from(server, options);
    ASSERT_TRUE(start(*h).ok);
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (server.bytes_sent() < kKillAt && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    h->kill_now();
    sent_before_kill = server.bytes_sent();
  }
  ASSERT_GE(sent_before_kill, kKillAt);
  server.set_rate(0);
  auto h = launch();
  ASSERT_TRUE(start(*h).ok);
  expect_completed(*h);
  const std::uint64_t fetched_twice = sent_before_kill + (server.bytes_sent() - sent_before_kill) - kPackageSize;
  // Three connections at 512 KiB/s, saved every 300 ms: the saves may lag
  // behind the line by seconds on a loaded machine, not by half of it.
  EXPECT_LE(fetched_twice, kKillAt / 2) << "fetched twice: " << fetched_twice;
}

// A SIGTERM, or the end of the harness's input (as when the window closes),
// saves the plan at once, with what the running chunks have written, although
// no periodic save is due for minutes.
TEST_F(DownloadHarnessTest, ASigtermOrAClosedWindowSavesTheRunningChunks) {
  for (const bool sigterm : {true, false}) {
    SCOPED_TRACE(sigterm ? "SIGTERM" : "end of input");
    std::filesystem::remove_all(folder());
    server.hold(0, 600'000);  // every chunk stops after 600000 bytes
    HarnessOptions options;
    options.env = {{"LAUNCHER_PLAN_SAVE_INTERVAL_MS", "600000"}};
    auto h = launch_from(server, options);
    ASSERT_TRUE(start(*h).ok);
    const auto until = std::chrono::steady_clock::now() + 60s;
    auto all_held = [&] {
      auto p = h->events("download://progress");
      return !p.empty() && p.back().json.find("downloaded")->as_u64() >= 3 * 600'000;
    };
    while (!all_held() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(all_held()) << h->stderr_text();
    // The held bytes reach game.zip once the line is quiet, and the plan learns
    // of them at the loop's next write-back (every 200 ms).
    auto held_bytes_written = [&] {
      const std::string zip = read_file(zip_path());
      for (std::uint64_t offset : {std::uint64_t{0}, kChunk1, 2 * kChunk1}) {
        if (zip.size() < offset + 600'000 || zip.compare(offset, 600'000, server.package(), offset, 600'000) != 0) {
          return false;
        }
      }
      return true;
    };
    while (!held_bytes_written() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(held_bytes_written()) << h->stderr_text();
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(std::filesystem::exists(meta_path())) << "a periodic save came";
    if (sigterm) {
      EXPECT_EQ(h->terminate(10s), 128 + SIGTERM);
    } else {
      EXPECT_EQ(h->wait_exit(10s), 0);
    }
    server.release();
    auto saved = download::load_download_meta(meta_path());
    ASSERT_TRUE(saved.ok()) << saved.error();
    for (const download::ChunkState& c : saved->chunks) EXPECT_EQ(c.downloaded, 600'000u) << c.index;
    const std::string zip = read_file(zip_path());
    EXPECT_EQ(zip.compare(kChunk1, 600'000, server.package(), kChunk1, 600'000), 0);
  }
}

// A size answer of 0 once: the digest fails, and the retry, in the same process
// or in a new one, asks for the size again and completes.
TEST_F(DownloadHarnessTest, APlanOfAWrongSizeHealsOnTheRetry) {
  for (const bool new_process : {false, true}) {
    SCOPED_TRACE(new_process ? "retry in a new process" : "retry in the same process");
    std::filesystem::remove_all(folder());
    server.set_head(200, "0");
    auto h = launch();
    ASSERT_TRUE(start(*h).ok);
    auto failed = wait_end(*h);
    ASSERT_TRUE(failed);
    ASSERT_EQ(failed->name, "download://error");
    EXPECT_EQ(failed->json.as_string().rfind("文件校验失败", 0), 0u) << failed->payload;
    EXPECT_FALSE(std::filesystem::exists(meta_path())) << "the wrong plan was kept";

    server.set_head(200, std::to_string(kPackageSize));
    server.clear_requests();
    if (new_process) {
      h->kill_now();
      h = launch();
      ASSERT_TRUE(start(*h).ok);
    } else {
      ASSERT_TRUE(h->call("resume_download").ok);
    }
    expect_completed(*h, new_process ? 0 : 1);
    EXPECT_EQ(heads(), 1u);
    EXPECT_FALSE(std::filesystem::exists(meta_path()));
  }
}

// The package was replaced by one of another size between two runs: the saved
// plan's ranges meet another Content-Range total (a bigger package) or 416
// answers (a smaller one); the plan is dropped and the package fetched anew.
TEST_F(DownloadHarnessTest, APackageOfAnotherSizeBetweenRunsIsFetchedAnew) {
  for (const std::size_t new_size : {30'000'000u, 10'000'000u}) {
    SCOPED_TRACE(new_size);
    std::filesystem::remove_all(folder());
    server.replace_package(make_package(kPackageSize));
    serve_config(server.url());
    leave_partial_download();

    server.replace_package(make_package(new_size, 9));
    serve_config(server.url());
    server.clear_requests();
    auto h = launch();
    ASSERT_TRUE(start(*h).ok);
    expect_completed(*h);
    EXPECT_EQ(heads(), 1u);
    EXPECT_NE(h->stderr_text().find("⚠️ 安装包已在服务器上更改: "), std::string::npos)
        << h->stderr_text();
  }
}

// Without a digest to catch it, a package swapped on the server after the first
// GET (same URL, same size) must not end as a file of both versions.
TEST_F(DownloadHarnessTest, APackageChangedDuringTheDownloadIsFetchedWhole) {
  struct Case {
    const char* validator;
    bool etag;
    bool last_modified;
    std::uint32_t seed;  // of the new version: other bytes than every earlier one
  };
  for (const Case& c : {Case{"ETag", true, false, 5}, Case{"Last-Modified", false, true, 6}}) {
    SCOPED_TRACE(c.validator);
    std::filesystem::remove_all(folder());
    server.set_validators(c.etag, c.last_modified);
    serve_config(server.url(), false);
    const std::string second = make_package(kPackageSize, c.seed);
    server.replace_package_after(1, second);
    server.clear_requests();

    auto h = launch();
    ASSERT_TRUE(start(*h).ok);
    expect_completed(*h);
    EXPECT_EQ(heads(), 2u);
    EXPECT_NE(h->stderr_text().find("，重新开始下载"), std::string::npos) << h->stderr_text();
  }
}

// Without a digest, back ends that take turns, each naming the package its own
// way, finish the download, a chunk broken off included; when the package
// really changes behind them, it is fetched whole once more, never a mix.
TEST_F(DownloadHarnessTest, WithoutADigestBackEndsTakingTurnsFinish) {
  server.set_validator_style(PackageServer::ValidatorStyle::Alternating);
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    std::filesystem::remove_all(folder());
    serve_config(server.url(), false);
    server.misbehave({.kind = Misbehaviour::Kind::DropMidBody, .bytes = 1'000'000}, 1, kChunk1);
    if (changed) server.replace_package_after(3, make_package(kPackageSize, 9));
    server.clear_requests();

    auto h = launch();
    ASSERT_TRUE(start(*h).ok);
    expect_completed(*h);
    EXPECT_EQ(h->stderr_text().find("，重新开始下载") != std::string::npos, changed) << h->stderr_text();
  }
}

// A server that ignores ranges and sends no validator: a whole package of
// another length than the plan's is another version, never cut to the plan's size.
TEST_F(DownloadHarnessTest, AWholePackageOfAnotherLengthIsFetchedAnew) {
  PackageServer whole(make_package(1'000'000));
  whole.set_validators(false, false);
  whole.misbehave({.kind = Misbehaviour::Kind::WholeFile}, -1);
  whole.serve_text("/config", "application/json", config_for(whole.url(), ""));
  whole.replace_package_after(0, make_package(1'500'000, 7));

  auto h = launch_from(whole);
  ASSERT_TRUE(start(*h).ok);
  auto done = wait_end(*h);
  ASSERT_TRUE(done) << h->stderr_text();
  EXPECT_EQ(done->name, "download://complete") << done->payload;
  EXPECT_TRUE(read_file(zip_path()) == whole.package()) << "game.zip is not the server's package";
  EXPECT_NE(h->stderr_text().find("，重新开始下载"), std::string::npos) << h->stderr_text();
}

// A FIFO where the package or the resume file belongs is refused at once: opening
// it would wait for ever, and every later start with it.
TEST_F(DownloadHarnessTest, AFifoAtThePackageOrResumeFileIsRefused) {
  for (const char* name : {"game.zip", "game.download.meta"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    ASSERT_EQ(::mkfifo((folder() / name).c_str(), 0644), 0);
    auto h = launch();
    Answer started = h->call("start_download", "{\"installPath\":" + json::quote(folder().string()) + "}", 30s);
    ASSERT_TRUE(started.answered) << started.error;
    EXPECT_FALSE(started.ok);
    EXPECT_EQ(started.error, std::string(name) + ": not a regular file");
    EXPECT_EQ(std::filesystem::status(folder() / name).type(), std::filesystem::file_type::fifo);
  }
}

// A package that changes at every GET: one new start, then the download fails.
TEST_F(DownloadHarnessTest, APackageThatKeepsChangingFailsAfterOneNewStart) {
  serve_config(server.url(), false);
  server.new_version_on_every_get();
  auto h = launch();
  ASSERT_TRUE(start(*h).ok);
  auto failed = wait_end(*h);
  ASSERT_TRUE(failed);
  ASSERT_EQ(failed->name, "download://error");
  EXPECT_EQ(failed->json.as_string().rfind("安装包已在服务器上更改: ", 0), 0u) << failed->payload;
  EXPECT_EQ(heads(), 2u);
  EXPECT_FALSE(std::filesystem::exists(meta_path()));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(h->events("download://complete").empty());
}

// A signed URL whose token changed: nothing is lost while the new URL cannot
// be reached, and once it answers with the same package the download goes on.
TEST_F(DownloadHarnessTest, ANewTokenInTheUrlKeepsThePartialDownload) {
  serve_config(server.url() + "?token=a");
  download::DownloadMeta last_save = leave_partial_download();
  const std::string zip_before = read_file(zip_path());
  const std::string meta_before = read_file(meta_path());

  serve_config(unreachable_url() + "?token=b");
  {
    auto h = launch();
    Answer refused = start(*h);
    ASSERT_FALSE(refused.ok);
    EXPECT_TRUE(read_file(zip_path()) == zip_before);
    EXPECT_EQ(read_file(meta_path()), meta_before);
  }

  serve_config(server.url() + "?token=c");
  server.clear_requests();
  server.hold(kChunk1, 100'000);
  auto h = launch();
  ASSERT_TRUE(start(*h).ok);
  // Only what the plan lacks is asked for, and the plan goes on under the new URL.
  auto until = std::chrono::steady_clock::now() + 10s;
  while (server.gets().size() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ranges_of(server.gets()), missing_ranges(last_save));
  ASSERT_TRUE(h->call("pause_download").ok);
  EXPECT_EQ(download::load_download_meta(meta_path()).value().url, server.url() + "?token=c");
  server.release();
  ASSERT_TRUE(h->call("resume_download").ok);
  expect_completed(*h);
  EXPECT_EQ(heads(), 1u);
}

// The same size under a new URL but another validator: another package.
TEST_F(DownloadHarnessTest, ANewUrlWithAnotherVersionStartsAfresh) {
  serve_config(server.url() + "?token=a");
  leave_partial_download();
  server.replace_package(make_package(kPackageSize, 6));
  serve_config(server.url() + "?token=b");
  server.clear_requests();
  auto h = launch();
  ASSERT_TRUE(start(*h).ok);
  expect_completed(*h);
  EXPECT_EQ(ranges_of(server.gets()),
            (Ranges{{0, kChunk1 - 1}, {kChunk1, 2 * kChunk1 - 1}, {2 * kChunk1, kPackageSize - 1}}));
}

// A size no volume here can hold fails at once, before any plan or file is made.
TEST_F(DownloadHarnessTest, ASizeBeyondTheFreeSpaceFailsAtOnce) {
  server.set_head(200, "109951162777600");  // 100 TiB
  auto h = launch();
  Answer refused = start(*h);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error.rfind("磁盘空间不足: 安装包需要 109951162777600 字节，可用 ", 0), 0u) << refused.error;
  EXPECT_FALSE(std::filesystem::exists(zip_path()));
  EXPECT_FALSE(std::filesystem::exists(meta_path()));
}

// Hand-edited resume files that do not describe a plan of the engine are not
// trusted: the bytes they claim (zeros here) are fetched again.
TEST_F(DownloadHarnessTest, AStaleResumeFileIsPlannedAnew) {
  auto plan_of = [&](std::uint64_t chunk_size, std::vector<download::ChunkState> chunks) {
    download::DownloadMeta plan;
    plan.url = server.url();
    plan.total_size = kPackageSize;
    plan.chunk_size = chunk_size;
    plan.chunks = std::move(chunks);
    return plan;
  };
  constexpr std::uint64_t kMiB = 1 << 20;
  std::vector<download::ChunkState> mebibytes;
  for (std::uint64_t i = 0; i * kMiB < kPackageSize; ++i) {
    const std::uint64_t size = std::min(kMiB, kPackageSize - i * kMiB);
    mebibytes.push_back({i, i * kMiB, size, i < 10 ? size : 0, std::nullopt});
  }
  const std::uint64_t half = std::uint64_t{1} << 63;
  const std::vector<download::ChunkState> wrapping = {
      {0, 0, half, half, std::nullopt},
      {1, half, half, half, std::nullopt},
      {2, 0, kPackageSize, 10'000'000, std::nullopt},
  };
  download::DownloadMeta bad_hash =
      download::new_download_meta(server.url(), kPackageSize, download::CHUNK_SIZE).value();
  bad_hash.chunks[0].downloaded = kChunk1;
  bad_hash.chunks[0].hash = "not a digest";
  const std::vector<std::pair<const char*, download::DownloadMeta>> cases = {
      {"chunks of another size", plan_of(kMiB, mebibytes)},
      {"sizes whose sum wraps past 2^64", plan_of(half, wrapping)},
      {"a hash that is not 64 hexadecimal digits", bad_hash},
  };
  for (const auto& [name, plan] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(folder());
    std::ofstream(zip_path(), std::ios::binary) << std::string(kPackageSize, '\0');
    ASSERT_TRUE(download::write_download_meta_file(meta_path(), plan).ok());
    server.clear_requests();
    auto h = launch();
    ASSERT_TRUE(start(*h).ok);
    expect_completed(*h);
    EXPECT_EQ(heads(), 1u);
  }
}

// A resume file longer than any plan for a package this volume could hold is
// not even read (a hand-made one of a million chunks cost seconds and hundreds
// of megabytes): the plan it holds, which claims bytes that are zeros, is not trusted.
TEST_F(DownloadHarnessTest, AResumeFileLongerThanAnyPlanIsNotRead) {
  auto space = platform::volume_space_of_path(dir.path().string());
  ASSERT_TRUE(space.ok()) << space.error();
  const std::uint64_t longest = download::longest_resume_file(space->total_bytes);
  if (longest > (256u << 20)) GTEST_SKIP() << "a file longer than any plan would take " << longest << " bytes";
  std::filesystem::create_directories(folder());
  std::ofstream(zip_path(), std::ios::binary) << std::string(kPackageSize, '\0');
  download::DownloadMeta plan = download::new_download_meta(server.url(), kPackageSize, download::CHUNK_SIZE).value();
  plan.chunks[0].downloaded = kChunk1;
  std::ofstream(meta_path(), std::ios::binary) << download::download_meta_text(plan) << std::string(longest, ' ');

  auto h = launch();
  ASSERT_TRUE(start(*h).ok);
  expect_completed(*h);
  EXPECT_EQ(heads(), 1u);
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
  auto done = h->wait_event("download://complete", 300s);
  ASSERT_TRUE(done) << h->stderr_text();
  EXPECT_TRUE(read_file(zip_path()) == slow.package());
  EXPECT_NE(h->stdout_text().find("File SHA256: " + sha256_hex(slow.package())), std::string::npos);
  EXPECT_EQ(h->stderr_text().find("分块下载失败"), std::string::npos) << h->stderr_text();
  EXPECT_EQ(slow.gets().size(), 5u);
}

// A resume file cut short by a crash of the disk: the start sets it aside for
// inspection, plans afresh and says so in the log; the next start is not held up.
TEST_F(DownloadHarnessTest, ACutResumeFileIsSetAsideAndTheLogSaysSo) {
  leave_partial_download();
  const std::string saved = read_file(meta_path());
  std::ofstream(meta_path(), std::ios::binary | std::ios::trunc) << saved.substr(0, saved.size() / 2);
  auto h = launch();
  ASSERT_TRUE(start(*h).ok);
  expect_completed(*h);
  EXPECT_EQ(read_file(folder() / "game.download.meta.damaged"), saved.substr(0, saved.size() / 2));
  ASSERT_EQ(h->wait_exit(), 0);
  std::string log;
  for (const auto& f : std::filesystem::directory_iterator(h->data_home() / "VelmoraGameLauncher" / "logs")) {
    log += read_file(f.path());
  }
  EXPECT_NE(log.find("[WARN] [download] 续传文件已损坏（EOF while parsing"), std::string::npos) << log;
}

}  // namespace
}  // namespace launcher::testing
