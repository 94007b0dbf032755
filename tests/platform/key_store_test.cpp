// The current user's key store: the registry's semantics in one file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "installer_test_support.h"
#include "platform/key_store.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

// Missing parent keys are created. Key paths and value names are matched without case, so the
// second open reaches the same key and "name" replaces "Name" in place; the listing keeps the
// first spelling "Name" and the order in which values were first set. 0xFFFFFFFF comes back whole
// as a dword.
TEST(KeyStore, NestedKeysValuesOverwrittenOthersKept) {
  test::TempHome home;
  auto key = RegistryKey::create_current_user("Software\\Vendor\\App\\Sub");
  ASSERT_TRUE(key.ok()) << key.error();
  ASSERT_TRUE(key->set_string("Name", "first").ok());
  ASSERT_TRUE(key->set_dword("Count", 7).ok());

  // Opening again keeps what is there; a value set again is replaced in place.
  auto again = RegistryKey::create_current_user("software\\VENDOR\\app\\sub");
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(again->set_string("name", "second").ok());
  ASSERT_TRUE(again->set_dword("Max", 0xFFFFFFFFu).ok());

  EXPECT_EQ(query_current_user_value("Software\\Vendor\\App\\Sub", "Name").value(), RegistryData{"second"});
  EXPECT_EQ(query_current_user_value("Software\\Vendor\\App\\Sub", "Count").value(), RegistryData{7u});
  EXPECT_EQ(query_current_user_value("Software\\Vendor\\App\\Sub", "Max").value(), RegistryData{0xFFFFFFFFu});
  // A key without values gives an empty list. A missing key gives an empty optional, not an error.
  EXPECT_EQ(*current_user_value_names("Software\\Vendor\\App\\Sub").value(),
            (std::vector<std::string>{"Name", "Count", "Max"}));
  // The parents exist as keys of their own, without values.
  EXPECT_EQ(*current_user_value_names("Software\\Vendor").value(), std::vector<std::string>{});
  EXPECT_FALSE(current_user_value_names("Software\\Other").value());
  // A missing value is likewise an empty optional inside an ok result.
  EXPECT_FALSE(query_current_user_value("Software\\Vendor\\App\\Sub", "Missing").value());

  // Another key beside it leaves this one alone.
  auto other = RegistryKey::create_current_user("Software\\Vendor\\Other");
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other->set_string("Name", "o").ok());
  EXPECT_EQ(query_current_user_value("Software\\Vendor\\App\\Sub", "Name").value(), RegistryData{"second"});
  // The whole store is the single registry.json under TempHome's user data directory.
  EXPECT_TRUE(fs::exists(home.user_data() / "registry.json"));
}

TEST(KeyStore, EmptyKeyNamesAreRefused) {
  test::TempHome home;
  // Each rejected path has an empty segment: the whole path is empty, or it has a leading, doubled
  // or trailing backslash.
  for (const char* path : {"", "\\Software", "Software\\\\X", "Software\\"}) {
    EXPECT_FALSE(RegistryKey::create_current_user(path).ok()) << path;
  }
}

TEST(KeyStore, DamagedStoreIsKeptAsideAndANewOneStarts) {
  test::TempHome home;
  fs::create_directories(home.user_data());
  test::write_text(home.user_data() / "registry.json", "{ not json");
  ::testing::internal::CaptureStderr();
  auto key = RegistryKey::create_current_user("Software\\X");
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(key.ok()) << key.error();
  ASSERT_TRUE(key->set_dword("V", 1).ok());
  // The unparsable file is kept byte for byte as registry.json.damaged. A fresh store takes its
  // place and accepts new values.
  EXPECT_EQ(test::read_text(home.user_data() / "registry.json.damaged"), "{ not json");
  EXPECT_EQ(query_current_user_value("Software\\X", "V").value(), RegistryData{1u});
}

}  // namespace
}  // namespace launcher::platform
