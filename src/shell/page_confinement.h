#pragma once
// What keeps the launcher's web view the launcher rather than a browser: it
// stays on the page of the application's own origin (no navigation elsewhere,
// no new windows, no drops from other programs, no reload or history moves,
// no browser menu items), and it lays the page out at the window's own size in
// CSS pixels whatever the desktop's text scale.

#include <webkit2/webkit2.h>

namespace launcher::shell {

void confine_to_page(WebKitWebView* view);

}  // namespace launcher::shell
