/*
 * Builds the application's fixed definition from compile-time constants: an icon drawn by a
 * constexpr function into a static RGBA array, identity strings, the single main window, package
 * data parsed from the version constant, and the window permissions. parse_semantic_version and
 * check_url throw std::invalid_argument, so a malformed constant fails when build_app_definition
 * runs. app_definition_entry stores the result in storage the caller owns, and the definition
 * borrows the static icon bytes rather than copying them.
 */
#include "shell/app_definition.h"

#include <charconv>
#include <stdexcept>
#include <utility>

namespace launcher::shell {
namespace {

// Four bytes per pixel: 16 × 16 × 4 = 1,024.
constexpr std::uint32_t kIconBytes = kDefaultIconSize * kDefaultIconSize * 4;

// A rounded dark-blue tile with a light "V", drawn once at compile time.
constexpr std::array<std::uint8_t, kIconBytes> draw_default_icon() {
  std::array<std::uint8_t, kIconBytes> px{};
  for (std::uint32_t y = 0; y < kDefaultIconSize; ++y) {
    for (std::uint32_t x = 0; x < kDefaultIconSize; ++x) {
      // The two strokes of the V meet at the bottom centre.
      const int left = 3 + int(y) / 2, right = 12 - int(y) / 2;
      // Each stroke is two pixels wide, its own column plus the one inward, and only rows 3 to 12
      // carry strokes.
      const bool stroke =
          y >= 3 && y <= 12 && (int(x) - left == 0 || int(x) - left == 1 || right - int(x) == 0 || right - int(x) == 1);
      // Only the four corner pixels take the corner shade; no stroke reaches the edge columns, so
      // the two cases never overlap.
      const bool corner = (x == 0 || x == kDefaultIconSize - 1) && (y == 0 || y == kDefaultIconSize - 1);
      // Row-major offset: pixel (x, y) starts at byte (y * 16 + x) * 4, so (2, 1) starts at 72.
      std::uint8_t* p = &px[(y * kDefaultIconSize + x) * 4];
      if (stroke) {
        p[0] = 0xF2, p[1] = 0xC9, p[2] = 0x4C;
      } else if (corner) {
        p[0] = 0x10, p[1] = 0x18, p[2] = 0x2C;
      } else {
        p[0] = 0x1B, p[1] = 0x2A, p[2] = 0x4A;
      }
      p[3] = 0xFF;
    }
  }
  return px;
}

// Kept in static storage, so the span from default_window_icon_rgba stays valid for the whole
// program.
constexpr std::array<std::uint8_t, kIconBytes> kDefaultIcon = draw_default_icon();

constexpr const char* kProductName = "Velmora Game Launcher";
constexpr const char* kVersion = "0.2.0";
constexpr const char* kIdentifier = "com.velmora.game-launcher";
constexpr const char* kDevServerUrl = "http://localhost:1420/";

// from_chars stops at the first non-digit, so the end check refuses "1x"; "01" is refused for its
// leading zero while a lone "0" passes; an empty part or an overflowing number also throws.
std::uint64_t parse_number(std::string_view part, const std::string& whole) {
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
  bool leading_zero = part.size() > 1 && part.front() == '0';
  if (part.empty() || ec != std::errc() || end != part.data() + part.size() || leading_zero) {
    throw std::invalid_argument("invalid semantic version: " + whole);
  }
  return n;
}

// Accepts only an absolute http(s) URL with a host, the form of the development server address.
void check_url(const std::string& url) {
  // With no separator the whole text is copied as the scheme, but the npos test comes first, so it
  // is never compared.
  auto sep = url.find("://");
  std::string scheme = url.substr(0, sep);
  if (sep == std::string::npos || (scheme != "http" && scheme != "https") || url.size() == sep + 3 ||
      url[sep + 3] == '/') {
    throw std::invalid_argument("invalid URL: " + url);
  }
}

WindowDefinition main_window() {
  WindowDefinition w;
  w.label = "main";
  w.create = true;
  w.url = "index.html";
  w.center = true;
  w.width = 1000;
  w.height = 625;
  w.resizable = false;
  w.title = kProductName;
  w.decorations = false;
  return w;
}

}  // namespace

// Build metadata is split off at the first '+' before pre-release is looked for, so a '-' inside
// the build part stays there: "1.2.3-rc.1+b-5" gives build "b-5", pre-release "rc.1" and 1, 2, 3.
SemanticVersion parse_semantic_version(const std::string& text) {
  SemanticVersion v;
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build_metadata = std::string(rest.substr(plus + 1));
    if (v.build_metadata.empty()) throw std::invalid_argument("invalid semantic version: " + text);
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    if (v.pre_release.empty()) throw std::invalid_argument("invalid semantic version: " + text);
    rest = rest.substr(0, dash);
  }
  auto dot1 = rest.find('.');
  auto dot2 = dot1 == std::string_view::npos ? dot1 : rest.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) throw std::invalid_argument("invalid semantic version: " + text);
  v.major = parse_number(rest.substr(0, dot1), text);
  v.minor = parse_number(rest.substr(dot1 + 1, dot2 - dot1 - 1), text);
  v.patch = parse_number(rest.substr(dot2 + 1), text);
  return v;
}

std::span<const std::uint8_t> default_window_icon_rgba() { return kDefaultIcon; }

// Any throw leaves no definition; page_files is moved in, so the caller's map is left moved-from.
AppDefinition build_app_definition(EmbeddedAssetMap page_files) {
  AppDefinition d;
  d.product_name = kProductName;
  d.version = kVersion;
  d.identifier = kIdentifier;
  d.windows.push_back(main_window());

  check_url(kDevServerUrl);
  d.dev_server_url = kDevServerUrl;
  d.page_folder = "../dist";

  d.packaging_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                       "icons/icon.ico"};

  d.package.display_name = kProductName;
  d.package.version = parse_semantic_version(kVersion);
  d.package.authors = "Velmora Team";
  d.package.description = "Velmora Game Launcher - Universal Game Downloader";
  d.package.code_package_name = "velmora-game-launcher";

  d.permissions = build_window_permissions();

  d.page_files = std::move(page_files);
  // Width and height must agree with the 1,024-byte array.
  d.default_window_icon = BorrowedImage{default_window_icon_rgba(), kDefaultIconSize, kDefaultIconSize};
  return d;
}

// If building throws, the assignment never happens and place keeps what it held.
std::optional<AppDefinition>& app_definition_entry(std::optional<AppDefinition>& place, EmbeddedAssetMap page_files) {
  place = build_app_definition(std::move(page_files));
  return place;
}

}  // namespace launcher::shell
