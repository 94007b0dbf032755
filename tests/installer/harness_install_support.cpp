/*
 * Builds the shared fixtures of the launcher-harness install tests: a fixed game configuration
 * that a local test server returns as JSON, JSON argument strings for commands, and a temporary
 * home with its Desktop. InstallSetting's members are initialised in declaration order. config
 * therefore starts its server before options reads its URL, and home exists before base and dir
 * are derived from it.
 */
#include "harness_install_support.h"

#include "json/writer.h"
#include "support/test_certificates.h"

namespace launcher::test {

namespace fs = std::filesystem;

// The four install defaults here follow the same true, true, false, false pattern as the options
// array that install_args sends.
const std::string_view kHarnessConfig =
    R"({"schema_version":1,"language":null,)"
    R"("game":{"id":"10001","name":"My Game","version":"1.0.0","package_url":"https://127.0.0.1/game.zip",)"
    R"("package_size":"4096","package_sha256":"","executable":"game.exe"},)"
    R"("ui":{"assets":{"logo":"","background":"","install_banner":""},"download_button":{},"progress_bar":{}},)"
    R"("media_links":[],)"
    R"("install":{"desktop_shortcut_default":true,"start_menu_shortcut_default":true,)"
    R"("auto_start_default":false,"launch_after_install_default":false},"signature":""})";

// All string members are written before any raw member, whatever order the caller has in mind.
std::string args(std::initializer_list<std::pair<const char*, std::string>> strings,
                 std::initializer_list<std::pair<const char*, std::string>> raw) {
  json::Writer w;
  w.begin_object();
  // string() writes the value as a JSON string, so a path with backslashes or quotes still gives
  // valid JSON.
  for (const auto& [key, value] : strings) w.key(key).string(value);
  // raw() writes the value as it is, so each raw value must already be valid JSON text.
  for (const auto& [key, value] : raw) w.key(key).raw(value);
  w.end_object();
  return w.take();
}

std::string install_args(const fs::path& base) {
  // The options array goes in raw so that it stays an array of booleans and does not become a
  // quoted string.
  return args({{"installBasePath", base.string()}}, {{"options", "[true,true,false,false]"}});
}

ConfigServer::ConfigServer(const std::string& config) {
  server_.reply_with(launcher::testing::TestReply::with_body(200, config, "application/json"));
}

launcher::testing::HarnessOptions ConfigServer::harness_options() {
  launcher::testing::HarnessOptions options;
  // The harness gets the server's config URL and, alongside it, the shared test CA file.
  options.args = {"--config-url", server_.url("/quarn/v1/ucenter/api/other/pc-downloader.php"), "--ca-file",
                  launcher::testing::test_certificates().ca_file.string()};
  return options;
}

InstallSetting::InstallSetting()
    : options(config.harness_options()), base(home / "games"), dir(home / "games" / "MyGame") {
  // The harness uses the temporary directory as its home. Desktop is created up front so that
  // shortcut creation has an existing folder to write into.
  options.home = home.path();
  fs::create_directories(home / "Desktop");
}

std::vector<std::string> unpacking_folders(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code overloads end the loop on a missing or unreadable folder, which yields a
  // shorter or empty list rather than an exception.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // rfind with position 0 only matches at index 0, so this is a starts-with test.
    if (name.rfind(".unpacking", 0) == 0) out.push_back(name);
  }
  return out;
}

}  // namespace launcher::test
