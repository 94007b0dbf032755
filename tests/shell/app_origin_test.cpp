/*
 * Checks at_app_origin against a table: only the app scheme with host exactly localhost counts,
 * whatever follows; look-alike hosts, other schemes, a copy inside a file path and empty text do
 * not.
 */
#include "shell/app_origin.h"

#include <gtest/gtest.h>

namespace launcher::shell {
namespace {

TEST(AppOrigin, OnlyTheOwnHostCounts) {
  const std::pair<const char*, bool> cases[] = {
      {"app://localhost", true},
      {"app://localhost/", true},
      {"app://localhost/index.html", true},
      {"app://localhost/assets/x.js?v=1#top", true},
      {"app://localhost.example/", false},
      {"app://localhostx/", false},
      {"app://other/", false},
      {"file:///home/player/app://localhost/", false},
      {"http://localhost/", false},
      {"", false},
  };
  // Each failure prints the address that went wrong.
  for (const auto& [uri, expected] : cases) EXPECT_EQ(at_app_origin(uri), expected) << uri;
}

}  // namespace
}  // namespace launcher::shell
