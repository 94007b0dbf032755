#pragma once
// Serves the embedded page files at the application's own origin,
// app://localhost/, through a custom URI scheme of the web context.

#include <webkit2/webkit2.h>

#include "shell/embedded_assets.h"

namespace launcher::shell {

// Registers the "app" scheme on the context; the map must outlive it.
void serve_page_files(WebKitWebContext* context, const EmbeddedAssetMap& files);

}  // namespace launcher::shell
