// Two installations of one game folder at the same time, from two launchers
// (two processes) or from one launcher asked twice: the one that began first
// runs to its end untouched, the second fails at once and says why.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness_install_support.h"
#include "installer_test_support.h"
#include "support/harness_driver.h"
#include "support/temp_dir.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using launcher::testing::HarnessProcess;

constexpr const char* kFolderInUse = "锁定安装目录失败: 另一个安装正在使用此目录";
constexpr int kDataFiles = 3000;

// game.exe and kDataFiles small files, each holding the version and its number.
std::vector<test::ZipItem> many_files(const std::string& version) {
  std::vector<test::ZipItem> items{{"game.exe", version, 0100755}};
  for (int i = 0; i < kDataFiles; ++i) items.emplace_back("data/f" + std::to_string(i), version + std::to_string(i));
  return items;
}

// The files of many_files(version) that `dir` lacks or holds with other content.
std::vector<std::string> missing_or_changed(const fs::path& dir, const std::string& version) {
  std::vector<std::string> out;
  for (const test::ZipItem& item : many_files(version)) {
    std::error_code ec;
    if (!fs::is_regular_file(dir / item.name, ec) || test::read_text(dir / item.name) != item.content) {
      out.push_back(item.name);
    }
  }
  return out;
}

struct Overlap {
  const char* label;
  bool one_launcher;     // the second install_game goes to the launcher that runs the first
  bool update_in_place;  // the first updates the installed folder; the second installs from the base folder
};

TEST(TwoLaunchers, TheSecondInstallOfAGameFolderFailsAndTheFirstEndsWhole) {
  const std::vector<Overlap> cases{
      {"two launchers, one base folder", false, false},
      {"two launchers, update in place against a new install", false, true},
      {"one launcher asked twice", true, false},
  };
  for (const Overlap& c : cases) {
    SCOPED_TRACE(c.label);
    test::InstallSetting setting;
    const launcher::testing::HarnessOptions& options = setting.options;
    const fs::path& base = setting.base;
    const fs::path& dir = setting.dir;

    fs::path first_base = base;
    if (c.update_in_place) {
      test::make_zip(base / "game.zip", {{"game.exe", "v1", 0100755}, {"saves/slot1", "player data"}});
      HarnessProcess earlier(options);
      ASSERT_TRUE(earlier.call("load_config").ok);
      auto installed = earlier.call("install_game", test::install_args(base));
      ASSERT_TRUE(installed.ok) << installed.error;
      first_base = dir;
      test::make_zip(base / "game.zip", {{"game.exe", "other", 0100755}});
    }
    test::make_zip(first_base / "game.zip", many_files("v2"));

    HarnessProcess first(options);
    ASSERT_TRUE(first.call("load_config").ok);
    std::optional<HarnessProcess> other;
    if (!c.one_launcher) {
      other.emplace(options);
      ASSERT_TRUE(other->call("load_config").ok);
    }
    HarnessProcess& second = c.one_launcher ? first : *other;

    const int first_id = first.send("install_game", test::install_args(first_base));
    ASSERT_TRUE(first.wait_event("install://progress"));
    auto second_answer = second.call("install_game", test::install_args(base));
    auto first_answer = first.wait_answer(first_id);

    ASSERT_TRUE(first_answer.ok) << first_answer.error;
    EXPECT_FALSE(second_answer.ok);
    EXPECT_EQ(second_answer.error, kFolderInUse);
    EXPECT_EQ(missing_or_changed(dir, "v2"), std::vector<std::string>{});
    EXPECT_EQ(test::unpacking_folders(dir), std::vector<std::string>{});
    if (c.update_in_place) {
      EXPECT_EQ(test::read_text(dir / "saves" / "slot1"), "player data");
    }
    EXPECT_EQ(first.events("install://complete").size(), 1u);
    if (other) {
      EXPECT_EQ(other->events("install://complete").size(), 0u);
    }

    // The lock ends with the installation: the next one may begin.
    test::make_zip(dir / "game.zip", {{"game.exe", "v3", 0100755}});
    auto next = second.call("install_game", test::install_args(dir));
    ASSERT_TRUE(next.ok) << next.error;
    EXPECT_EQ(test::read_text(dir / "game.exe"), "v3");
  }
}

}  // namespace
}  // namespace launcher
