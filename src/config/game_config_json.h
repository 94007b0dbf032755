#pragma once
// The JSON record declarations of the configuration: names, fields in
// declaration order, and how each field is read and written.

#include "config/game_config.h"
#include "json/record.h"

namespace launcher::config {

const json::RecordSpec<GameConfig>& game_config_spec();
const json::RecordSpec<GameInfo>& game_info_spec();
const json::RecordSpec<UiConfig>& ui_config_spec();
const json::RecordSpec<AssetsConfig>& assets_config_spec();
const json::RecordSpec<ButtonColors>& button_colors_spec();
const json::RecordSpec<ProgressBarColors>& progress_bar_colors_spec();
const json::RecordSpec<MediaLink>& media_link_spec();
const json::RecordSpec<InstallConfig>& install_config_spec();

}  // namespace launcher::config
