/*
 * Tests the command dispatcher. It covers the table of eighteen command names, the rule that only
 * exact names are found, which commands answer before dispatch returns and which run as tasks, and
 * the error texts for bad arguments. Every test goes through the fixture's dispatch helper. The
 * helper parses the JSON arguments and passes them, with a fresh RecordingResponder, the shared
 * FakeApp and the AppState, to invoke_handler. TearDown then waits for the runtime to go idle, so
 * a task started by a test cannot outlive that test's home, app or state.
 */
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "app/command_table.h"
#include "app/invoke.h"
#include "runtime/runtime.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "support/temp_home.h"

namespace launcher::app {
namespace {

using launcher::testing::FakeApp;
using launcher::testing::RecordingResponder;
using launcher::testing::TempDir;
using launcher::testing::TempHome;
using namespace std::chrono_literals;

// Members are built in declaration order, so the temporary home exists before app_ and state_ are
// made and is destroyed only after them.
class DispatchTest : public ::testing::Test {
 protected:
  // handled is what invoke_handler returned. The responder is held by shared_ptr because
  // invoke_handler is given the same pointer, and the test reads it after dispatch has returned.
  struct Call {
    bool handled;
    std::shared_ptr<RecordingResponder> responder;
  };

  // If args_json does not parse, the test is marked failed but dispatch still goes ahead with a
  // default json::Value. A mistyped fixture therefore shows up as a failure, not a crash.
  Call dispatch(std::string_view name, std::string_view args_json = "{}") {
    auto args = json::parse_value(args_json);
    EXPECT_TRUE(args) << args.error();
    auto responder = std::make_shared<RecordingResponder>();
    bool handled = invoke_handler(name, args ? *args : json::Value(), responder, app_, state_);
    return {handled, responder};
  }

  // Dispatches and waits for the answer: "ok:<json>" or "err:<text>".
  std::string answer(std::string_view name, std::string_view args_json = "{}") {
    // answer() gives "(no answer)" when the name was not handled or when wait() reports false.
    // That text can never equal an "ok:" or "err:" expectation.
    Call call = dispatch(name, args_json);
    EXPECT_TRUE(call.handled) << name;
    if (!call.handled || !call.responder->wait()) return "(no answer)";
    return (call.responder->ok() ? "ok:" : "err:") + call.responder->text();
  }

  // If a command's task is still running after 20 s, the test fails here rather than leaving work
  // that touches members about to be destroyed.
  void TearDown() override { EXPECT_TRUE(runtime::wait_idle(20s)); }

  TempHome home_;
  // dispatch reads app_ on every call, so a test can swap in its own FakeApp subclass before
  // dispatching, as the folder-picker test does.
  std::shared_ptr<FakeApp> app_ = std::make_shared<FakeApp>();
  AppState state_;
};

// The set comparison alone would hide a duplicate name. The find_command check catches one,
// because a second entry with the same name would not be the entry find_command returns.
TEST_F(DispatchTest, TableHoldsTheEighteenNames) {
  const std::set<std::string_view> expected = {
      "open_url",           "close_game",          "load_config",         "launch_game",     "get_log_dir",
      "install_game",       "window_close",        "get_disk_info",       "start_download",  "pause_download",
      "resume_download",    "cancel_download",     "window_minimize",     "window_maximize", "check_game_update",
      "check_game_running", "choose_install_path", "check_game_installed"};
  std::set<std::string_view> names;
  for (const CommandEntry& entry : command_table()) {
    names.insert(entry.name);
    EXPECT_EQ(find_command(entry.name), &entry);
  }
  EXPECT_EQ(names, expected);
}

// Only byte-exact names match. The last entry is "open_url" followed by a NUL byte, nine bytes
// long; a lookup that stopped at the NUL would wrongly find open_url.
TEST_F(DispatchTest, NamesNotExactlyInTheTableAreNotFound) {
  const std::string names[] = {
      "Load_config",            // letter case
      "get_log_dir ",           // trailing blank
      " get_log_dir",           // leading blank
      "get_disk",               // prefix
      "window_",                // prefix
      "open_urls",              // 9 bytes
      "window_minimizes",       // 16 bytes
      "check_game_installedx",  // 21 bytes
      "check_game_installed_and_more",
      "",
      std::string("open_url\0", 9),
  };
  for (const std::string& name : names) {
    Call call = dispatch(name);
    EXPECT_FALSE(call.handled) << name;
    EXPECT_EQ(find_command(name), nullptr) << name;
  }
  // Waiting for idle first means any task that had been started by mistake would already have
  // opened a URL or asked for a window by the time the checks below run.
  ASSERT_TRUE(runtime::wait_idle(20s));
  // The not-found text embeds the name byte for byte, including blanks, the empty name and the NUL
  // byte.
  for (const std::string& name : names) EXPECT_EQ(command_not_found_text(name), "Command " + name + " not found");
  EXPECT_TRUE(app_->opened.empty());
  EXPECT_TRUE(app_->asked_labels.empty());
}

// get_log_dir is answered inline, before dispatch returns. It answers with the JSON-quoted logs
// folder under the data home, and asking for it must not create any folder.
TEST_F(DispatchTest, GetLogDirIsAnsweredBeforeDispatchReturns) {
  Call call = dispatch("get_log_dir");
  ASSERT_TRUE(call.handled);
  ASSERT_TRUE(call.responder->answered());
  EXPECT_TRUE(call.responder->ok());
  EXPECT_EQ(call.responder->text(), json::quote((home_.data_home() / "VelmoraGameLauncher" / "logs").string()));
  EXPECT_FALSE(std::filesystem::exists(home_.data_home()));
}

// The runtime is filled with blocked tasks: four per hardware thread, with the thread count taken
// as at least 2. That gives 8 tasks when hardware_concurrency() reports 0, and 32 on an 8-thread
// machine. EXPECT, not ASSERT, is used before set_value, so the tasks are always released and
// TearDown's wait_idle can succeed.
TEST_F(DispatchTest, GetLogDirIsAnsweredWhileEveryWorkerIsBusy) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const int busy = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) * 4;
  // Each task captures its own copy of the shared_future, so all of them wake on the single
  // set_value.
  for (int i = 0; i < busy; ++i) runtime::spawn([released] { released.wait(); });

  Call log_dir = dispatch("get_log_dir");
  EXPECT_TRUE(log_dir.responder->answered());
  // Other commands are not held up either: the pool grows.
  Call disk = dispatch("get_disk_info", R"({"path":"/"})");
  EXPECT_TRUE(disk.responder->wait(20s));
  EXPECT_TRUE(disk.responder->ok()) << disk.responder->text();
  release.set_value();
}

// The blocked picker keeps choose_install_path unanswered while window_minimize is answered. This
// shows each command runs on its own task. The answer counts are read only after wait_idle, so a
// late second answer would still be counted.
TEST_F(DispatchTest, OtherCommandsRunAsTasksAndAnswerOnce) {
  // The folder picker blocks its worker; dispatch has returned long before.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  struct BlockingPicker : FakeApp {
    std::shared_future<void> until;
    std::optional<std::string> pick_folder() override {
      until.wait();
      return "/games/chosen";
    }
  };
  auto picker = std::make_shared<BlockingPicker>();
  picker->until = released;
  app_ = picker;

  Call pick = dispatch("choose_install_path");
  ASSERT_TRUE(pick.handled);
  Call other = dispatch("window_minimize");
  ASSERT_TRUE(other.responder->wait());
  EXPECT_FALSE(pick.responder->answered());
  release.set_value();
  ASSERT_TRUE(pick.responder->wait());
  EXPECT_EQ(pick.responder->text(), "\"/games/chosen\"");
  ASSERT_TRUE(runtime::wait_idle(20s));
  EXPECT_EQ(pick.responder->answer_count(), 1);
  EXPECT_EQ(other.responder->answer_count(), 1);
}

// Error texts follow the pattern "invalid args `<key>` for command `<command>`: <reason>". Key
// lookup is case-sensitive, so "installpath" counts as missing. Arguments that are an array also
// report the key as missing. Type reasons name the JSON kind, and also the value for integers and
// booleans.
TEST_F(DispatchTest, ArgumentErrorsNameTheKeyTheCommandAndTheReason) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"start_download", "{}",
       "invalid args `installPath` for command `start_download`: command start_download missing required key "
       "installPath"},
      {"start_download", R"({"installpath":"/x"})",
       "invalid args `installPath` for command `start_download`: command start_download missing required key "
       "installPath"},
      {"get_disk_info", R"({"path":5})",
       "invalid args `path` for command `get_disk_info`: invalid type: integer `5`, expected a string"},
      {"get_disk_info", R"({"path":null})",
       "invalid args `path` for command `get_disk_info`: invalid type: null, expected a string"},
      {"get_disk_info", R"({"path":["/"]})",
       "invalid args `path` for command `get_disk_info`: invalid type: sequence, expected a string"},
      {"open_url", R"({"url":true})",
       "invalid args `url` for command `open_url`: invalid type: boolean `true`, expected a string"},
      {"open_url", R"(["https://example.org"])",
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(answer(c.command, c.args), std::string("err:") + c.error) << c.command << " " << c.args;
  // None of the open_url cases reached the app, since each failed while its arguments were read.
  EXPECT_TRUE(app_->opened.empty());
}

// Only the exact key "path" is read. Unknown keys, nested values and a differently cased "Path" of
// the wrong type are all skipped. The path is a real temporary directory, so the disk query
// succeeds.
TEST_F(DispatchTest, ExtraKeysAreIgnored) {
  TempDir dir;
  std::string args =
      R"({"zzz":[1,{"a":null}],"path":)" + json::quote(dir.path().string()) + R"(,"Path":5,"extra":"x"})";
  std::string got = answer("get_disk_info", args);
  EXPECT_TRUE(got.starts_with("ok:{\"total\":")) << got;
  EXPECT_EQ(answer("open_url", R"({"url":"https://example.org/a?b=c","target":"_blank"})"), "ok:null");
  EXPECT_EQ(app_->opened, std::vector<std::string>{"https://example.org/a?b=c"});
}

}  // namespace
}  // namespace launcher::app
