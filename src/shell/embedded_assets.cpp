/*
 * Looks up, types and unpacks the page files compiled into the executable. A request path is
 * turned into candidate keys, each found by binary search over the key-sorted table. The chosen
 * entry's extension picks its content type, and its Brotli stream is decoded into a string that
 * must match the recorded size.
 */
#include "shell/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "util/ascii_text.h"

namespace launcher::shell {

const EmbeddedAsset* EmbeddedAssetMap::find(std::string_view key) const {
  // The search relies on the table being sorted by byte order of the keys. It stops at the first
  // key not less than the one sought, so the equality test below rejects a near miss.
  auto it = std::lower_bound(assets.begin(), assets.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  if (it == assets.end() || it->key != key) return nullptr;
  return &*it;
}

const EmbeddedAsset* resolve_asset(const EmbeddedAssetMap& map, std::string_view request_path) {
  constexpr std::string_view kStartPage = "index.html";
  std::string path(request_path);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = kStartPage;

  // For "/settings" the keys tried are "/settings", "/settings.html", "/settings/index.html" and
  // then "/index.html", so an unknown path falls back to the start page whenever it exists.
  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html", std::string(kStartPage)};
  for (const std::string& candidate : candidates) {
    if (const EmbeddedAsset* asset = map.find("/" + candidate)) return asset;
  }
  return nullptr;
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // Only the last path segment is read, so a dot in a folder name is not taken as an extension.
  // For "/assets/Logo.PNG" the name is "/Logo.PNG" and the lowercased extension is ".png".
  std::string_view name = key.substr(key.rfind('/') == std::string_view::npos ? 0 : key.rfind('/'));
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string ext = util::ascii_lowercase(name.substr(dot));
    for (const auto& [suffix, type] : kTypes) {
      if (ext == suffix) return type;
    }
  }
  return "application/octet-stream";
}

util::Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  // One byte more than recorded, so that a stream that is too long shows itself.
  std::string out(asset.size + 1, '\0');
  // The buffer's capacity goes in, and the number of bytes written comes back.
  std::size_t out_size = out.size();
  BrotliDecoderResult r = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &out_size,
                                                  reinterpret_cast<std::uint8_t*>(out.data()));
  // A stream longer than size + 1 bytes fails to fit the buffer, and one of exactly size + 1 bytes
  // shows up as a size mismatch.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size) {
    return util::fail("corrupt embedded page file " + std::string(asset.key));
  }
  out.resize(out_size);
  return out;
}

}  // namespace launcher::shell
