/*
 * Tests the window grant that build_window_permissions makes and the checks built on it. Granted
 * operation names are counted by the area before the '|'. check_shell_operation decides by exact
 * name, window label and local origin, and check_own_command by origin alone. Also covers the
 * opener's URL scope and glob matching with * and ?.
 */
#include "shell/window_permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace launcher::shell {
namespace {

// Each source pairs a window label with whether the call came from the local origin; the two other
// sources each change one of these.
const CallSource kMainLocal{"main", true};
const CallSource kMainRemote{"main", false};
const CallSource kOtherWindow{"other", true};

TEST(Grant, HoldsTheDefaultSetsOfTheCoreAreasAndTheUrlOpener) {
  const WindowPermissions p = build_window_permissions();
  ASSERT_EQ(p.granted.size(), 94u);
  EXPECT_EQ(std::set<std::string>(p.granted.begin(), p.granted.end()).size(), 94u) << "no duplicates";
  std::map<std::string, int> per_area;
  // The area is the text before the first '|', so "window|toggle_maximize" counts under window;
  // the ten expected counts add up to 94.
  for (const std::string& op : p.granted) per_area[op.substr(0, op.find('|'))]++;
  const std::map<std::string, int> expected = {{"app", 8},     {"event", 4},     {"image", 5}, {"menu", 22},
                                               {"path", 8},    {"resources", 1}, {"tray", 12}, {"webview", 4},
                                               {"window", 28}, {"opener", 2}};
  EXPECT_EQ(per_area, expected);
  EXPECT_EQ(p.window_patterns, std::vector<std::string>{"main"});
  EXPECT_TRUE(p.webview_patterns.empty());
  EXPECT_TRUE(p.denied.empty());
  EXPECT_TRUE(p.local_origin_only);
  EXPECT_FALSE(p.app_declares_own_permissions);
  EXPECT_EQ(p.url_allow, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(p.url_deny.empty());
}

TEST(Grant, ShellOperationsAreCheckedByNameWindowAndOrigin) {
  const WindowPermissions p = build_window_permissions();
  struct Case {
    std::string name;
    CallSource source;
    bool allowed;
  };
  // Each case changes one thing from an allowed call: origin, window, operation, case or a
  // trailing space.
  const std::vector<Case> cases = {
      {"app|version", kMainLocal, true},
      {"event|listen", kMainLocal, true},
      {"event|unlisten", kMainLocal, true},
      {"window|toggle_maximize", kMainLocal, true},
      {"window|is_maximized", kMainLocal, true},
      {"opener|open_url", kMainLocal, true},
      {"app|version", kMainRemote, false},     // another origin is granted nothing
      {"app|version", kOtherWindow, false},    // the grant names the window main only
      {"window|minimize", kMainLocal, false},  // window changes other than the toggle
      {"window|close", kMainLocal, false},
      {"window|start_dragging", kMainLocal, false},
      {"webview|set_zoom", kMainLocal, false},
      {"fs|read_file", kMainLocal, false},  // no file-system operation
      {"dialog|open", kMainLocal, false},   // no dialog
      {"opener|open_path", kMainLocal, false},
      {"app|hide", kMainLocal, false},
      {"app|default_window_icon", kMainLocal, false},
      {"APP|version", kMainLocal, false},  // names compare exactly
      {"app|version ", kMainLocal, false},
  };
  for (const Case& c : cases) {
    util::Status s = check_shell_operation(p, c.name, c.source);
    EXPECT_EQ(s.ok(), c.allowed) << c.name << " from " << c.source.window_label << "/" << c.source.local_origin;
    if (!s.ok()) {
      // Every refusal gets the same text, so the message does not tell which check failed.
      EXPECT_EQ(s.error(), "Command " + c.name + " not allowed by ACL");
    }
  }
}

TEST(Grant, OwnCommandsNeedNoGrantButTheLocalOrigin) {
  const WindowPermissions p = build_window_permissions();
  // Even a name no command has, "no_such_command", passes from the local origin; only the origin
  // is varied here.
  for (const char* name : {"load_config", "window_close", "get_log_dir", "no_such_command"}) {
    EXPECT_TRUE(check_own_command(p, name, kMainLocal)) << name;
    util::Status remote = check_own_command(p, name, kMainRemote);
    ASSERT_FALSE(remote) << name;
    EXPECT_EQ(remote.error(), std::string("Command ") + name + " not allowed by ACL");
  }
}

// The operation names shown contain '|'; a bare command name and a colon-separated name are not
// counted as operations.
TEST(Grant, OperationNamesAreTellApartFromCommandNames) {
  EXPECT_TRUE(is_shell_operation("app|version"));
  EXPECT_TRUE(is_shell_operation("fs|read_file"));
  EXPECT_FALSE(is_shell_operation("get_disk_info"));
  EXPECT_FALSE(is_shell_operation("plugin:app:version"));
}

TEST(UrlScope, OpensMailTelephoneAndWebUrlsOnly) {
  const WindowPermissions p = build_window_permissions();
  // The upper-case HTTPS address passes although every allow pattern is lower case, so the scope
  // ignores case in at least that address.
  for (const char* url : {"https://velmora.example/", "http://127.0.0.1:8080/a?b", "mailto:a@b.example", "tel:+4930123",
                          "HTTPS://VELMORA.EXAMPLE/"}) {
    EXPECT_TRUE(url_in_opener_scope(p, url)) << url;
  }
  // Schemes outside the four patterns are refused, and so is "https:/x", which lacks the "//" that
  // the pattern needs.
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "steam://run/1", "/etc", "https:/x", "ftp://x.example/", ""}) {
    EXPECT_FALSE(url_in_opener_scope(p, url)) << url;
  }
}

// A pattern must cover the whole text: "*" matches any run, even an empty one, and "?" matches
// exactly one character, so "a*b*c" fails on "aXbYbZ", which has no final c.
TEST(Glob, StarAndQuestionMark) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_FALSE(glob_match("main", "mai"));
  EXPECT_TRUE(glob_match("ma*", "main"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("m?in", "main"));
  EXPECT_TRUE(glob_match("a*b*c", "aXbYbZc"));
  EXPECT_FALSE(glob_match("a*b*c", "aXbYbZ"));
  EXPECT_TRUE(glob_match("http://*", "http://x"));
  EXPECT_FALSE(glob_match("http://*", "https://x"));
}

}  // namespace
}  // namespace launcher::shell
