// The game folder's name and where an archive entry may land.

#include <gtest/gtest.h>

#include "installer/extract.h"
#include "installer/folder_name.h"

namespace launcher::installer {
namespace {

TEST(SanitizeName, KeepsLettersNumbersHyphensAndLowLines) {
  const std::pair<const char*, const char*> cases[] = {
      {"My Game: Deluxe-Edition_2", "MyGameDeluxe-Edition_2"},
      {"星之旅途 2", "星之旅途2"},
      {"?!.:/\\", ""},
      {"Ⅻ ²½ ٣", "Ⅻ²½٣"},                // Nl, No and Nd numbers
      {"Café\tNoël\u200d", "CaféNoël"},  // tab and zero-width joiner are dropped
      {"a/../b", "ab"},
  };
  // Each pair is an input name and the folder name expected from it; the input is printed on
  // failure to tell the cases apart.
  for (const auto& [name, folder] : cases) EXPECT_EQ(sanitize_name(name), folder) << name;
  // Unlike sanitize_name, keep_name_chars keeps the space and the hyphen here; only the "!" is
  // dropped.
  EXPECT_EQ(keep_name_chars("A b-c!"), "A b-c");
}

TEST(EntryTarget, RefusesNamesLeadingOutOfTheFolder) {
  for (const char* name : {"../x.dll", "..\\x.dll", "\\x.dll", "C:\\x.dll", "/x.dll", "c:x.dll", "a/../../x",
                           "a\\..\\..\\x", "//server/share/x"}) {
    auto target = entry_target("/install", name);
    ASSERT_FALSE(target.ok()) << name;
    // rfind with position 0 can only match at the start, so this checks that the error begins with
    // the fixed prefix, whatever detail follows.
    EXPECT_EQ(target.error().rfind("压缩包内的路径不安全: ", 0), 0u) << target.error();
  }
}

TEST(EntryTarget, JoinsBothSeparatorKindsInsideTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"Game/bin\\game.exe", "/install/Game/bin/game.exe"},
      {"a/./b//c", "/install/a/b/c"},
      {"a/../b", "/install/b"},
      {"data/", "/install/data"},
      {"ab:c", "/install/ab:c"},
  };
  // "a/../b" is accepted because the ".." never climbs above the folder, and "ab:c" keeps its
  // colon because more than one letter comes before it, unlike the refused "c:x.dll".
  for (const auto& [name, path] : cases) {
    auto target = entry_target("/install", name);
    ASSERT_TRUE(target.ok()) << name;
    EXPECT_EQ(target->string(), path) << name;
  }
}

}  // namespace
}  // namespace launcher::installer
