#pragma once
// The page files compiled into the executable: each one a Brotli stream under
// its path at the application's origin, plus the digest lists of the page's
// scripts. The table itself is generated at build time from the built page.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace launcher::shell {

struct EmbeddedAsset {
  std::string_view key;  // "/index.html": path at the origin, compared byte for byte
  std::span<const std::uint8_t> brotli;
  std::size_t size = 0;  // the file's size once decompressed
};

struct EmbeddedAssetMap {
  std::span<const EmbeddedAsset> assets;  // sorted by key
  // SHA-256 of each page script in hash-source form: 'sha256-<base64>'.
  std::vector<std::string> global_script_digests;
  std::map<std::string, std::vector<std::string>> page_digests;  // page -> digests; empty

  // The entry with exactly this key, or nullptr.
  const EmbeddedAsset* find(std::string_view key) const;
};

// The table generated from the built page.
EmbeddedAssetMap embedded_page_files();

// The file served for a request path ("/", "/settings", "/assets/x.js"):
// the root gives "index.html"; otherwise one leading "/" is dropped and the path
// itself, the path + ".html", the path + "/index.html" and last "index.html" are
// tried in that order. nullptr when none exists.
const EmbeddedAsset* resolve_asset(const EmbeddedAssetMap& map, std::string_view request_path);

// Content type for a key by its extension (HTML, stylesheet, module script, SVG,
// PNG, JPEG, ...); "application/octet-stream" for anything unknown.
std::string_view content_type_for(std::string_view key);

// The file's bytes. Fails when the stream is corrupt or not of the recorded size.
util::Result<std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace launcher::shell
