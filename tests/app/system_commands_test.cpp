/*
 * Tests the window and system commands directly against FakeApp and FakeWindow. Each command
 * returns a CommandOutcome holding either JSON text or an error text. Window commands ask the app
 * for the window labelled "main". They answer null when there is none, toggle maximize after
 * asking is_maximized, and pass the window's failure text through. choose_install_path, open_url
 * and get_disk_info turn the app's answer or the file system's figures into JSON, or into an error
 * text.
 */
#include "app/system_commands.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstring>

#include "app/window_commands.h"
#include "json/value.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace launcher::app {
namespace {

using launcher::testing::FakeApp;
using launcher::testing::FakeWindow;
using launcher::testing::TempDir;

// Puts the outcome in one string, "ok:<json>" or "err:<text>", so each case needs a single EXPECT.
std::string shown(const command::CommandOutcome& outcome) {
  return outcome ? "ok:" + *outcome : "err:" + outcome.error();
}

// Each command asks for "main" once even when none exists, giving three asks.
TEST(WindowCommands, WithoutWindowMainTheyAnswerNull) {
  FakeApp app;
  EXPECT_EQ(shown(window_minimize(app)), "ok:null");
  EXPECT_EQ(shown(window_maximize(app)), "ok:null");
  EXPECT_EQ(shown(window_close(app)), "ok:null");
  EXPECT_EQ(app.asked_labels, (std::vector<std::string>{"main", "main", "main"}));
}

// FakeWindow records every call, so the sequence shows that maximize asks is_maximized before
// choosing maximize or unmaximize.
TEST(WindowCommands, MaximizeToggles) {
  FakeApp app;
  app.main_window = std::make_shared<FakeWindow>();
  FakeWindow& w = *app.main_window;

  EXPECT_EQ(shown(window_maximize(app)), "ok:null");
  EXPECT_TRUE(w.maximized);
  EXPECT_EQ(shown(window_maximize(app)), "ok:null");
  EXPECT_FALSE(w.maximized);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"is_maximized", "maximize", "is_maximized", "unmaximize"}));

  // A failing question is not reported: the window is maximised.
  w.calls.clear();
  w.question_fails = true;
  w.maximized = true;
  EXPECT_EQ(shown(window_maximize(app)), "ok:null");
  // The window was already maximized, yet maximize is called, not unmaximize. A failed
  // is_maximized is therefore treated as not maximized.
  EXPECT_EQ(w.calls, (std::vector<std::string>{"is_maximized", "maximize"}));
}

// The failure text is returned verbatim. Maximize still asks is_maximized first and fails on the
// maximize call that follows.
TEST(WindowCommands, FailedOperationAnswersTheShellsText) {
  FakeApp app;
  app.main_window = std::make_shared<FakeWindow>();
  app.main_window->failure = "event loop has ended";
  EXPECT_EQ(shown(window_minimize(app)), "err:event loop has ended");
  EXPECT_EQ(shown(window_maximize(app)), "err:event loop has ended");
  EXPECT_EQ(shown(window_close(app)), "err:event loop has ended");
  EXPECT_EQ(app.main_window->calls, (std::vector<std::string>{"minimize", "is_maximized", "maximize", "close"}));
}

// With no folder picked the answer is JSON null. A picked folder is JSON-quoted, with its inner
// quotes escaped.
TEST(SystemCommands, ChooseInstallPath) {
  FakeApp app;
  EXPECT_EQ(shown(choose_install_path(app)), "ok:null");  // cancelled: null, not ""
  app.picked_folder = "/home/p/Games \"new\"";
  EXPECT_EQ(shown(choose_install_path(app)), R"(ok:"/home/p/Games \"new\"")");
}

TEST(SystemCommands, ChooseInstallPathAnswersValidJsonForAnyFolderName) {
  // A folder name that is not valid UTF-8 (possible on Linux) comes back as
  // text with U+FFFD in place of the bad bytes, as the log folder does.
  FakeApp app;
  // The two trailing bytes are not valid UTF-8 here, and the expected answer has one U+FFFD for
  // each of them.
  app.picked_folder = "/home/p/Spiele-\xE4\xF6";
  command::CommandOutcome answer = choose_install_path(app);
  ASSERT_TRUE(answer);
  auto parsed = json::parse_value(*answer);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->as_string(), "/home/p/Spiele-\uFFFD\uFFFD");
}

// Every text, URL or not, reaches the app unchanged and answers null. When the app reports a
// failure, its text becomes the error verbatim.
TEST(SystemCommands, OpenUrlPassesTheTextUnchanged) {
  FakeApp app;
  for (const char* text : {"https://example.org/?q=1#x", "mailto:a@b.c", "/home/p/Games", "not a url"}) {
    EXPECT_EQ(shown(open_url(app, text)), "ok:null");
  }
  EXPECT_EQ(app.opened,
            (std::vector<std::string>{"https://example.org/?q=1#x", "mailto:a@b.c", "/home/p/Games", "not a url"}));
  app.open_failure = "No application knows how to open \"not a url\"";
  EXPECT_EQ(shown(open_url(app, "not a url")), "err:No application knows how to open \"not a url\"");
}

// A path that does not exist yet still answers, with the same totals as the directory above it.
// total must equal f_blocks times f_frsize. Free space can change between calls, so it is only
// checked to be no more than total.
TEST(SystemCommands, GetDiskInfoAnswersTotalThenFree) {
  TempDir dir;
  for (const auto& path : {dir.path(), dir.path() / "not" / "yet"}) {
    command::CommandOutcome got = get_disk_info(path.string());
    ASSERT_TRUE(got) << got.error();
    ASSERT_TRUE(got->starts_with("{\"total\":")) << *got;
    auto value = json::parse_value(*got);
    ASSERT_TRUE(value) << value.error();
    struct statvfs info {};
    ASSERT_EQ(statvfs(dir.path().c_str(), &info), 0);
    EXPECT_EQ(value->find("total")->as_u64(), static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize);
    EXPECT_LE(value->find("free")->as_u64(), value->find("total")->as_u64());
  }
  // The formatter writes total before free, and prints UINT64_MAX as its full decimal value.
  EXPECT_EQ(disk_info_response(1000, 10), R"({"total":1000,"free":10})");
  EXPECT_EQ(disk_info_response(UINT64_MAX, 0), R"({"total":18446744073709551615,"free":0})");
}

// One 300-byte path component is too long for the file system, so the error is strerror's text
// followed by " (os error <number>)".
TEST(SystemCommands, GetDiskInfoAnswersTheSystemsErrorText) {
  command::CommandOutcome got = get_disk_info("/" + std::string(300, 'n'));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), std::string(std::strerror(ENAMETOOLONG)) + " (os error " + std::to_string(ENAMETOOLONG) + ")");
}

}  // namespace
}  // namespace launcher::app
