#pragma once
// What the installer's launcher-harness tests share: the configuration the
// harness loads, the arguments of a command, the folders an installation
// unpacks into.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/harness_driver.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace launcher::test {

// The configuration of "My Game" (id 10001, executable game.exe).
extern const std::string_view kHarnessConfig;

// A command's JSON arguments: string members, then members given as JSON text.
std::string args(std::initializer_list<std::pair<const char*, std::string>> strings,
                 std::initializer_list<std::pair<const char*, std::string>> raw = {});

// install_game's arguments for a base folder, with both shortcuts and no launch.
std::string install_args(const std::filesystem::path& base);

// A local server that answers the configuration request with kHarnessConfig.
class ConfigServer {
 public:
  explicit ConfigServer(const std::string& config = std::string(kHarnessConfig));
  // Options of a harness that loads its configuration from here.
  launcher::testing::HarnessOptions harness_options();

 private:
  launcher::testing::TestHttpServer server_;
};

// What a harness test of an installation starts from: the configuration server,
// a home with its Desktop, harness options that use both, the base folder
// "games" and the game folder "games/MyGame".
struct InstallSetting {
  InstallSetting();
  ConfigServer config;
  launcher::testing::TempDir home;
  launcher::testing::HarnessOptions options;
  std::filesystem::path base;
  std::filesystem::path dir;
};

// The names in a folder that begin with ".unpacking": folders an installation unpacked into.
std::vector<std::string> unpacking_folders(const std::filesystem::path& folder);

}  // namespace launcher::test
