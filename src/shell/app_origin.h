#pragma once
// The application's own origin, where the shell serves the embedded page.

#include <string_view>

namespace launcher::shell {

inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppOrigin = "app://localhost";

// Whether the URI names a place at the application's own origin
// ("app://localhost" itself or anything under "app://localhost/").
bool at_app_origin(std::string_view uri);

}  // namespace launcher::shell
