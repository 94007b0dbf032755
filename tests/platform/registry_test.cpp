// The current user's registry: its keys' semantics and limits, and its file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "installer_test_support.h"
#include "platform/registry.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

TEST(Registry, NestedKeysValuesOverwrittenOthersKept) {
  test::TempHome home;
  // Creating a four-level key also creates each missing parent, and everything lands in
  // registry.json under the user data folder, as the last check confirms.
  auto key = RegistryKey::create_current_user("Software\\Vendor\\App\\Sub");
  ASSERT_TRUE(key.ok()) << key.error();
  ASSERT_TRUE(key->set_string("Name", "first").ok());
  ASSERT_TRUE(key->set_dword("Count", 7).ok());

  // Opening again keeps what is there; a value set again is replaced in place.
  auto again = RegistryKey::create_current_user("software\\VENDOR\\app\\sub");
  // Key and value names match without regard to case: this differently cased path opens the same
  // key, and "name" replaces the existing "Name" value.
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(again->set_string("name", "second").ok());
  ASSERT_TRUE(again->set_dword("Max", 0xFFFFFFFFu).ok());

  // The replaced value keeps its first spelling, Name, while its data becomes "second"; a DWORD of
  // 0xFFFFFFFF reads back unchanged.
  EXPECT_EQ(query_current_user_value("Software\\Vendor\\App\\Sub", "Name").value(), RegistryData{"second"});
  EXPECT_EQ(query_current_user_value("Software\\Vendor\\App\\Sub", "Count").value(), RegistryData{7u});
  EXPECT_EQ(query_current_user_value("Software\\Vendor\\App\\Sub", "Max").value(), RegistryData{0xFFFFFFFFu});
  // Names come back in the order the values were first set, not sorted: Name, Count, Max.
  EXPECT_EQ(*current_user_value_names("Software\\Vendor\\App\\Sub").value(),
            (std::vector<std::string>{"Name", "Count", "Max"}));
  // The parents exist as keys of their own, without values.
  EXPECT_EQ(*current_user_value_names("Software\\Vendor").value(), std::vector<std::string>{});
  // A missing key or value is not an error: the result is ok, and the optional it holds is empty.
  EXPECT_FALSE(current_user_value_names("Software\\Other").value());
  EXPECT_FALSE(query_current_user_value("Software\\Vendor\\App\\Sub", "Missing").value());

  // Another key beside it leaves this one alone.
  auto other = RegistryKey::create_current_user("Software\\Vendor\\Other");
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other->set_string("Name", "o").ok());
  EXPECT_EQ(query_current_user_value("Software\\Vendor\\App\\Sub", "Name").value(), RegistryData{"second"});
  EXPECT_TRUE(fs::exists(home.user_data() / "registry.json"));
}

TEST(Registry, EmptyKeyNamesAreRefused) {
  test::TempHome home;
  // Each path has an empty component: nothing at all, a leading separator, a doubled separator and
  // a trailing one.
  for (const char* path : {"", "\\Software", "Software\\\\X", "Software\\"}) {
    EXPECT_FALSE(RegistryKey::create_current_user(path).ok()) << path;
  }
}

TEST(Registry, DamagedStoreIsKeptAsideAndANewOneStarts) {
  test::TempHome home;
  fs::create_directories(home.user_data());
  test::write_text(home.user_data() / "registry.json", "{ not json");
  ::testing::internal::CaptureStderr();
  // Whatever the store writes to stderr about the damaged file during this call is captured and
  // dropped.
  auto key = RegistryKey::create_current_user("Software\\X");
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(key.ok()) << key.error();
  ASSERT_TRUE(key->set_dword("V", 1).ok());
  // The unparsable content is kept byte for byte in registry.json.damaged, and a fresh store takes
  // its place.
  EXPECT_EQ(test::read_text(home.user_data() / "registry.json.damaged"), "{ not json");
  EXPECT_EQ(query_current_user_value("Software\\X", "V").value(), RegistryData{1u});
}

// A key path of `levels` components, each `width` letters long.
std::string key_path(std::size_t levels, std::size_t width = 1) {
  // For example key_path(3, 2) gives kk\kk\kk; with the default width each component is one
  // letter.
  std::string path(width, 'k');
  for (std::size_t i = 1; i < levels; ++i) path += "\\" + std::string(width, 'k');
  return path;
}

TEST(Registry, EveryKeyWithinTheRegistryLimitsReadsBack) {
  test::TempHome home;
  // The test accepts 512 levels and 255-letter components; the next step beyond each, 513 levels
  // or 256 letters, is refused below.
  for (const std::string& path : {key_path(512), key_path(40, 255)}) {
    auto key = RegistryKey::create_current_user(path);
    ASSERT_TRUE(key.ok()) << key.error();
    ASSERT_TRUE(key->set_string("Name", "deep").ok());
    EXPECT_EQ(query_current_user_value(path, "Name").value(), RegistryData{"deep"});
  }
  // Keys made before stay readable beside them.
  EXPECT_EQ(*current_user_value_names(key_path(511)).value(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(home.user_data() / "registry.json.damaged"));
}

TEST(Registry, KeysBeyondTheRegistryLimitsAreRefusedAndChangeNothing) {
  test::TempHome home;
  auto kept = RegistryKey::create_current_user("Software\\Kept");
  ASSERT_TRUE(kept.ok());
  ASSERT_TRUE(kept->set_dword("V", 1).ok());
  const std::string before = test::read_text(home.user_data() / "registry.json");
  // Even 60000 levels must be refused within two seconds, and no refusal may change the store
  // file, which is compared byte for byte afterwards.
  for (const std::string& path : {key_path(513), key_path(60000), key_path(3, 256)}) {
    const auto started = std::chrono::steady_clock::now();
    auto key = RegistryKey::create_current_user(path);
    ASSERT_FALSE(key.ok());
    // Only the error's prefix is fixed; the message is cut to 80 characters because it can carry a
    // very long path.
    EXPECT_EQ(key.error().rfind("invalid registry key path: ", 0), 0u) << key.error().substr(0, 80);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_FALSE(query_current_user_value(path, "V").ok());
  }
  EXPECT_EQ(test::read_text(home.user_data() / "registry.json"), before);
}

TEST(Registry, ASecondDamagedStoreNeverReplacesTheFirst) {
  test::TempHome home;
  fs::create_directories(home.user_data());
  // Each round writes different damaged content, so three files whose names start with
  // registry.json.damaged must each be kept.
  for (const char* damaged : {"{ first", "{ second", "{ third"}) {
    test::write_text(home.user_data() / "registry.json", damaged);
    ::testing::internal::CaptureStderr();
    auto key = RegistryKey::create_current_user("Software\\X");
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(key.ok()) << key.error();
  }
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(home.user_data())) {
    if (e.path().filename().string().rfind("registry.json.damaged", 0) == 0) kept.push_back(test::read_text(e.path()));
  }
  // Sorted because directory_iterator gives no fixed order.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"{ first", "{ second", "{ third"}));
}

// A store that is a pipe is never opened: the change fails at once, and the
// pipe is neither waited on nor taken for a damaged store.
TEST(Registry, StoreThatIsAPipeFailsAtOnce) {
  test::TempHome home;
  fs::create_directories(home.user_data());
  const fs::path store = home.user_data() / "registry.json";
  ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0);
  // The call runs on its own thread, so a blocking open of the fifo shows up as a timeout instead
  // of a hung test.
  auto created = std::async(std::launch::async, [] { return RegistryKey::create_current_user("Software\\Vendor"); });
  const bool answered = created.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!answered) ::close(::open(store.c_str(), O_WRONLY | O_NONBLOCK));  // lets the read end
  const auto result = created.get();
  EXPECT_TRUE(answered);
  ASSERT_FALSE(result.ok());
  // The fifo is left in place and is not moved aside as damaged, unlike an unparsable regular
  // file.
  EXPECT_EQ(result.error(), "not a regular file");
  EXPECT_TRUE(fs::is_fifo(store));
  EXPECT_FALSE(fs::exists(home.user_data() / "registry.json.damaged"));
}

TEST(Registry, StoreOfNestedKeysIsStillRead) {
  test::TempHome home;
  fs::create_directories(home.user_data());
  // This store nests keys as objects with name, values and keys lists, and each value carries a
  // REG_SZ or REG_DWORD type tag.
  test::write_text(home.user_data() / "registry.json", R"({
  "name": "HKEY_CURRENT_USER", "values": [],
  "keys": [{"name": "Software", "values": [], "keys": [
    {"name": "Game", "values": [{"name": "DisplayName", "type": "REG_SZ", "data": "My Game"},
                                {"name": "NoModify", "type": "REG_DWORD", "data": 1}], "keys": []}]}]
})");
  EXPECT_EQ(query_current_user_value("Software\\Game", "DisplayName").value(), RegistryData{"My Game"});
  auto key = RegistryKey::create_current_user("Software\\Other");
  ASSERT_TRUE(key.ok()) << key.error();
  ASSERT_TRUE(key->set_dword("V", 2).ok());
  // After a write to another key, the nested entries read from the file are still there and are
  // found case-insensitively.
  EXPECT_EQ(query_current_user_value("software\\game", "nomodify").value(), RegistryData{1u});
  EXPECT_EQ(query_current_user_value("Software\\Other", "V").value(), RegistryData{2u});
  EXPECT_FALSE(fs::exists(home.user_data() / "registry.json.damaged"));
}

}  // namespace
}  // namespace launcher::platform
