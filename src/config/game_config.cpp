/*
 * Declares how each configuration record maps to JSON: every spec is built once as a
 * function-local static and returned by reference, and the outer specs embed the inner ones.
 * read_game_config parses a whole text against the GameConfig spec, and game_config_response
 * writes a record back through the same spec, so reading and writing use the same field names.
 * package_size is the one field read and written by its own lambdas rather than a field helper.
 */
#include "config/game_config.h"

#include "config/game_config_json.h"
#include "config/package_size.h"
#include "json/fields.h"

namespace launcher::config {

using json::bool_field;
using json::string_field;

const json::RecordSpec<GameInfo>& game_info_spec() {
  // A function-local static is initialized on the first call, once even when threads call at the
  // same time. Every later call returns that same object, so references handed to enclosing specs
  // stay valid.
  static const json::RecordSpec<GameInfo> spec{
      "GameInfo",
      {
          string_field("id", &GameInfo::id),
          string_field("name", &GameInfo::name),
          string_field("version", &GameInfo::version),
          string_field("package_url", &GameInfo::package_url),
          // Accepted as a JSON integer or a string of decimal digits; always written as a number.
          {"package_size", true, [](json::Reader& r, GameInfo& v) { v.package_size = read_package_size(r); },
           [](json::Writer& w, const GameInfo& v) { w.u64(v.package_size); }},
          string_field("package_sha256", &GameInfo::package_sha256),
          string_field("executable", &GameInfo::executable),
      }};
  return spec;
}

const json::RecordSpec<AssetsConfig>& assets_config_spec() {
  static const json::RecordSpec<AssetsConfig> spec{"AssetsConfig",
                                                   {
                                                       string_field("logo", &AssetsConfig::logo),
                                                       string_field("background", &AssetsConfig::background),
                                                       string_field("install_banner", &AssetsConfig::install_banner),
                                                   }};
  return spec;
}

namespace {

// ButtonColors and ProgressBarColors share their fields; only the record name differs.
template <class Colors>
json::RecordSpec<Colors> colors_spec(std::string_view name) {
  // Returned by value: each of the two callers keeps its own copy in its own static, so the
  // ButtonColors and ProgressBarColors specs are separate objects built from one field list.
  return {name,
          {
              string_field("fill_bg", &Colors::fill_bg),
              json::optional_string_field("border", &Colors::border, json::WhenNone::Omit),
              string_field("text", &Colors::text),
          }};
}

}  // namespace

const json::RecordSpec<ButtonColors>& button_colors_spec() {
  static const json::RecordSpec<ButtonColors> spec = colors_spec<ButtonColors>("ButtonColors");
  return spec;
}

const json::RecordSpec<ProgressBarColors>& progress_bar_colors_spec() {
  static const json::RecordSpec<ProgressBarColors> spec = colors_spec<ProgressBarColors>("ProgressBarColors");
  return spec;
}

// Calling the inner spec functions here builds the assets and colors specs before this one, even
// if none was requested before. The two color maps are read with the colors specs.
const json::RecordSpec<UiConfig>& ui_config_spec() {
  static const json::RecordSpec<UiConfig> spec{
      "UiConfig",
      {
          json::record_field("assets", &UiConfig::assets, assets_config_spec()),
          json::map_field("download_button", &UiConfig::download_button, button_colors_spec()),
          json::map_field("progress_bar", &UiConfig::progress_bar, progress_bar_colors_spec()),
      }};
  return spec;
}

const json::RecordSpec<MediaLink>& media_link_spec() {
  static const json::RecordSpec<MediaLink> spec{"MediaLink",
                                                {
                                                    string_field("type", &MediaLink::type),
                                                    string_field("category", &MediaLink::category),
                                                    string_field("title", &MediaLink::title),
                                                    string_field("icon", &MediaLink::icon),
                                                    string_field("url", &MediaLink::url),
                                                }};
  return spec;
}

const json::RecordSpec<InstallConfig>& install_config_spec() {
  static const json::RecordSpec<InstallConfig> spec{
      "InstallConfig",
      {
          bool_field("desktop_shortcut_default", &InstallConfig::desktop_shortcut_default),
          bool_field("start_menu_shortcut_default", &InstallConfig::start_menu_shortcut_default),
          bool_field("auto_start_default", &InstallConfig::auto_start_default),
          bool_field("launch_after_install_default", &InstallConfig::launch_after_install_default),
      }};
  return spec;
}

// The top record. It nests the GameInfo, UiConfig, MediaLink and InstallConfig specs through
// record_field and list_field. The signature is read as a plain string like the other fields, and
// nothing in this file checks it.
const json::RecordSpec<GameConfig>& game_config_spec() {
  static const json::RecordSpec<GameConfig> spec{
      "GameConfig",
      {
          json::u32_field("schema_version", &GameConfig::schema_version),
          json::optional_string_field("language", &GameConfig::language, json::WhenNone::Omit),
          json::record_field("game", &GameConfig::game, game_info_spec()),
          json::record_field("ui", &GameConfig::ui, ui_config_spec()),
          json::list_field("media_links", &GameConfig::media_links, media_link_spec()),
          json::record_field("install", &GameConfig::install, install_config_spec()),
          string_field("signature", &GameConfig::signature),
      }};
  return spec;
}

// The result comes from parse_record with the GameConfig spec. Reading it into nested structs is
// entirely up to the specs above.
util::Result<GameConfig> read_game_config(std::string_view text) {
  return json::parse_record(text, game_config_spec());
}

// Uses the same spec as read_game_config, so the output has the field names this file declares.
std::string game_config_response(const GameConfig& config) { return json::to_json(game_config_spec(), config); }

}  // namespace launcher::config
