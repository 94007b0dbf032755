#pragma once
// In-process download tests: the four commands called as the dispatcher calls
// them, a fake application handle that records events, a package server and a fresh install
// folder per test.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/app_state.h"
#include "download/download_commands.h"
#include "download/download_meta.h"
#include "download/download_slot.h"
#include "json/value.h"
#include "support/fake_app.h"
#include "support/package_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/temp_home.h"

namespace launcher::testing {

using namespace std::chrono_literals;

// How long a test waits for an event of a download that works: far longer than
// the few seconds it takes, so that a loaded machine never fails a healthy one.
inline constexpr std::chrono::milliseconds kEventWait = 120s;

// The stall limit and the give-up time of the tests' downloads. Tests hold
// answers on purpose (a server's hold(), a stall) for as long as a loaded
// machine takes to reach their next step: only the tests of these limits,
// which set their own, see an attempt end for a stall or a download give up.
inline constexpr const char* kHeldAnswersLimitMs = "600000";
// The connect limit of the tests' downloads: a TLS handshake of a sanitizer
// build on a loaded machine has taken longer than the shipped 10 s.
inline constexpr const char* kLoadedConnectLimitMs = "120000";

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DownloadTest : public ::testing::Test {
 protected:
  ~DownloadTest() override {
    // No loop of this test may outlive it.
    (void)download::cancel_download(*state.active_download);
    download::stop_running_loops(*download::loops_of(state.active_download));
  }

  void configure(const std::string& url, const std::string& sha256 = "") {
    config::GameConfig config;
    config.game.package_url = url;
    config.game.package_sha256 = sha256;
    std::lock_guard lock(state.loaded_config->mutex);
    state.loaded_config->value = config;
  }

  std::filesystem::path folder() const { return dir.path() / "games" / "velmora"; }
  std::filesystem::path zip_path() const { return folder() / "game.zip"; }
  std::filesystem::path meta_path() const { return folder() / "game.download.meta"; }

  command::CommandOutcome start() {
    return download::start_download(app, folder().string(), *state.loaded_config, state.active_download);
  }

  // Waits for download://complete or download://error; the event's name.
  std::string wait_end(std::chrono::milliseconds timeout = kEventWait) {
    std::string name;
    app->wait_until(timeout, [&](const std::vector<RecordedEvent>& events) {
      for (const auto& e : events) {
        if (e.name == "download://complete" || e.name == "download://error") {
          name = e.name;
          return true;
        }
      }
      return false;
    });
    return name;
  }

  // The last progress event's downloaded count reaches n.
  bool wait_downloaded(std::uint64_t n, std::chrono::milliseconds timeout = kEventWait) {
    return app->wait_until(timeout, [&](const std::vector<RecordedEvent>& events) {
      for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (it->name != "download://progress") continue;
        auto v = json::parse_value(it->payload);
        return v.ok() && v->find("downloaded")->as_u64() >= n;
      }
      return false;
    });
  }

  // The error event's text.
  std::string error_text() {
    auto e = app->wait_event("download://error", 0ms);
    if (!e) return "";
    auto v = json::parse_value(e->payload);
    return v.ok() ? v->as_string() : e->payload;
  }

  // Polls the resume file until pred holds for its plan (the loop saves as it goes).
  template <class Pred>
  bool wait_saved(Pred pred, std::chrono::milliseconds timeout = kEventWait) {
    auto until = std::chrono::steady_clock::now() + timeout;
    do {
      auto meta = download::load_download_meta(meta_path());
      if (meta.ok() && pred(*meta)) return true;
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  download::DownloadMeta saved_meta() {
    auto meta = download::load_download_meta(meta_path());
    EXPECT_TRUE(meta.ok()) << meta.error();
    return meta.ok() ? *meta : download::DownloadMeta{};
  }

  // Every recorded byte of the resume file matches the package in game.zip.
  void expect_recorded_bytes_right(const std::string& package) {
    download::DownloadMeta meta = saved_meta();
    std::string zip = read_file(zip_path());
    ASSERT_EQ(zip.size(), package.size());
    for (const download::ChunkState& c : meta.chunks) {
      EXPECT_EQ(zip.compare(c.offset, c.downloaded, package, c.offset, c.downloaded), 0) << "chunk " << c.index;
    }
  }

  // A package server that lives until the download's connections are closed
  // (the state goes first), so its end does not wait for idle connections.
  PackageServer& serve(std::string package) {
    servers_.push_back(std::make_unique<PackageServer>(std::move(package)));
    return *servers_.back();
  }

  std::vector<std::unique_ptr<PackageServer>> servers_;
  ScopedEnv stall_limit_{"LAUNCHER_CHUNK_STALL_LIMIT_MS", kHeldAnswersLimitMs};
  ScopedEnv give_up_{"LAUNCHER_DOWNLOAD_GIVE_UP_MS", kHeldAnswersLimitMs};
  ScopedEnv connect_limit_{"LAUNCHER_CONNECT_TIMEOUT_MS", kLoadedConnectLimitMs};
  TempHome home;
  TempDir dir;
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  app::AppState state;
};

}  // namespace launcher::testing
