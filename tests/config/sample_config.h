#pragma once
// A configuration answer as the service sends it, and the reply load_config
// writes back from the parsed record: the unknown key is gone, the string
// package_size is a number and the null language is left out.

#include <string_view>

namespace launcher::testing {

inline constexpr std::string_view kSampleConfig =
    R"({"schema_version":1,"language":null,)"
    R"("game":{"id":"g-100","name":"星辰 Café","version":"1.2.3","package_url":"https://127.0.0.1/pkg.zip",)"
    R"("package_size":"1048576","package_sha256":"abc","executable":"game.exe"},)"
    R"("ui":{"assets":{"logo":"l.png","background":"b.png","install_banner":"i.png"},)"
    R"("download_button":{"idle":{"fill_bg":"#fff","text":"#000"}},)"
    R"("progress_bar":{"downloading":{"fill_bg":"#0f0","border":"#111","text":"#222"}}},)"
    R"("media_links":[{"type":"x","category":"news","title":"T","icon":"i.png","url":"https://e/"}],)"
    R"("install":{"desktop_shortcut_default":true,"start_menu_shortcut_default":false,)"
    R"("auto_start_default":false,"launch_after_install_default":true},)"
    R"("signature":"sig","extra":{"deep":[[1,{"a":null}]]}})";

inline constexpr std::string_view kSampleReply =
    R"({"schema_version":1,)"
    R"("game":{"id":"g-100","name":"星辰 Café","version":"1.2.3","package_url":"https://127.0.0.1/pkg.zip",)"
    R"("package_size":1048576,"package_sha256":"abc","executable":"game.exe"},)"
    R"("ui":{"assets":{"logo":"l.png","background":"b.png","install_banner":"i.png"},)"
    R"("download_button":{"idle":{"fill_bg":"#fff","text":"#000"}},)"
    R"("progress_bar":{"downloading":{"fill_bg":"#0f0","border":"#111","text":"#222"}}},)"
    R"("media_links":[{"type":"x","category":"news","title":"T","icon":"i.png","url":"https://e/"}],)"
    R"("install":{"desktop_shortcut_default":true,"start_menu_shortcut_default":false,)"
    R"("auto_start_default":false,"launch_after_install_default":true},)"
    R"("signature":"sig"})";

}  // namespace launcher::testing
