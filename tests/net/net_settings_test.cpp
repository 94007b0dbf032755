/*
 * Checks that the config API URL and the extra CA file start at the built-in values named by
 * EXPECTED_CONFIG_HOST and EXPECTED_EXTRA_CA_FILE. It then checks that the override setters
 * replace what the getters return.
 */
#include "net/net_settings.h"

#include <gtest/gtest.h>

namespace launcher::net {
namespace {

TEST(NetSettings, BuiltInValuesUntilReplaced) {
  EXPECT_EQ(config_api_url(),
            std::string("https://") + EXPECTED_CONFIG_HOST + "/quarn/v1/ucenter/api/other/pc-downloader.php");
  EXPECT_EQ(extra_ca_file(), EXPECTED_EXTRA_CA_FILE);

  set_config_api_url_override("https://127.0.0.1:8443/config.php");
  set_extra_ca_file("/tmp/test-ca.pem");
  EXPECT_EQ(config_api_url(), "https://127.0.0.1:8443/config.php");
  EXPECT_EQ(extra_ca_file(), "/tmp/test-ca.pem");
}

}  // namespace
}  // namespace launcher::net
