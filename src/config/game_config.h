#pragma once
// The configuration of the one game, as the configuration service delivers it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace launcher::config {

struct GameInfo {
  std::string id;
  std::string name;
  std::string version;
  std::string package_url;
  std::uint64_t package_size = 0;
  std::string package_sha256;
  std::string executable;
};

struct AssetsConfig {
  std::string logo;
  std::string background;
  std::string install_banner;
};

struct ButtonColors {
  std::string fill_bg;
  std::optional<std::string> border;
  std::string text;
};

struct ProgressBarColors {
  std::string fill_bg;
  std::optional<std::string> border;
  std::string text;
};

struct UiConfig {
  AssetsConfig assets;
  std::map<std::string, ButtonColors> download_button;
  std::map<std::string, ProgressBarColors> progress_bar;
};

struct MediaLink {
  std::string type;
  std::string category;
  std::string title;
  std::string icon;
  std::string url;
};

struct InstallConfig {
  bool desktop_shortcut_default = false;
  bool start_menu_shortcut_default = false;
  bool auto_start_default = false;
  bool launch_after_install_default = false;
};

struct GameConfig {
  std::uint32_t schema_version = 0;
  std::optional<std::string> language;
  GameInfo game;
  UiConfig ui;
  std::vector<MediaLink> media_links;
  InstallConfig install;
  std::string signature;
};

// The whole configuration text: one record in object or array form, then only whitespace.
util::Result<GameConfig> read_game_config(std::string_view text);

// The compact JSON text that load_config answers with.
std::string game_config_response(const GameConfig& config);

// An independent deep copy (the records own all their strings, lists and maps).
inline GameConfig clone_game_config(const GameConfig& config) { return config; }

}  // namespace launcher::config
