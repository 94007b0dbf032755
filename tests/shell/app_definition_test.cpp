#include "shell/app_definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "shell/url_target.h"
#include "shell/window_permissions.h"
#include "support/temp_dir.h"

namespace launcher::shell {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t big_endian(const std::string& s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

// Every icon the packaging list names is there, in its format and size: PNGs of
// the named size (the @2x one twice it), an .ico holding the executable's single
// 256 x 256 image, and an .icns.
TEST(AppDefinition, PackagingIconsExist) {
  const std::string icons = std::string(LAUNCHER_APP_DIR) + "/";
  const struct {
    const char* path;
    std::uint32_t size;
  } pngs[] = {{"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
  for (const auto& [path, size] : pngs) {
    const std::string png = read_file(icons + path);
    ASSERT_GE(png.size(), 24u) << path;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << path;
    EXPECT_EQ(big_endian(png, 16), size) << path;
    EXPECT_EQ(big_endian(png, 20), size) << path;
    EXPECT_EQ(png[25], 6) << path << " is RGBA";
  }
  const std::string ico = read_file(icons + "icons/icon.ico");
  ASSERT_GE(ico.size(), 22u);
  EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\1\0", 6)) << "one image";
  EXPECT_EQ(ico[6], 0) << "256 pixels wide";
  EXPECT_EQ(ico[7], 0) << "256 pixels high";
  EXPECT_EQ(ico[12], 32) << "32 bits per pixel";
  const std::string icns = read_file(icons + "icons/icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  EXPECT_EQ(big_endian(icns, 4), icns.size());
}

// The launcher tells one name and one version wherever it is asked: the page's
// version query, the window's title, the package, the build and the page's own
// package all agree.
TEST(AppDefinition, OneNameAndOneVersionEverywhere) {
  const AppDefinition d = build_app_definition(embedded_page_files());
  EXPECT_EQ(d.windows.front().title, d.product_name);
  EXPECT_EQ(d.package.display_name, d.product_name);

  EXPECT_EQ(d.version, LAUNCHER_PROJECT_VERSION);
  const std::string page_package = read_file(std::string(LAUNCHER_SOURCE_DIR) + "/ui/package.json");
  EXPECT_NE(page_package.find("\"version\": \"" + d.version + "\""), std::string::npos) << page_package;
  const SemanticVersion parsed = parse_semantic_version(d.version);
  EXPECT_EQ(std::tie(d.package.version.major, d.package.version.minor, d.package.version.patch),
            std::tie(parsed.major, parsed.minor, parsed.patch));
  EXPECT_EQ(d.package.version.pre_release, parsed.pre_release);
  EXPECT_EQ(d.package.version.build_metadata, parsed.build_metadata);
}

// The definition hands on what it was built from, and lends the window icon
// (an opaque 16 x 16 image) rather than copying it.
TEST(AppDefinition, HandsOnItsPartsAndLendsTheIcon) {
  const AppDefinition d = build_app_definition(embedded_page_files());
  EXPECT_EQ(d.page_files.assets.data(), embedded_page_files().assets.data());
  EXPECT_EQ(d.permissions.granted, build_window_permissions().granted);
  EXPECT_EQ(d.default_window_icon.rgba.size(),
            std::size_t{d.default_window_icon.width} * d.default_window_icon.height * 4);
  EXPECT_EQ(d.default_window_icon.rgba.data(), default_window_icon_rgba().data()) << "lent, not copied";
  for (std::size_t i = 3; i < d.default_window_icon.rgba.size(); i += 4) {
    ASSERT_EQ(d.default_window_icon.rgba[i], 0xFF) << "pixel " << i / 4;
  }
}

// The one window shows the page's start file from the embedded page files,
// falls under the page's grant, and has the fixed, frameless 1000 x 625 size
// that the page's layout is drawn for.
TEST(AppDefinition, TheOneWindowShowsTheEmbeddedPage) {
  const AppDefinition d = build_app_definition(embedded_page_files());
  ASSERT_EQ(d.windows.size(), 1u);
  const WindowDefinition& w = d.windows.front();
  EXPECT_TRUE(w.create);
  EXPECT_NE(resolve_asset(d.page_files, "/" + w.url), nullptr) << w.url;
  EXPECT_NE(std::find(d.permissions.window_patterns.begin(), d.permissions.window_patterns.end(), w.label),
            d.permissions.window_patterns.end())
      << w.label;
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1000.0, 625.0));
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.visible);
}

TEST(AppDefinition, EntryFillsThePlace) {
  std::optional<AppDefinition> place;
  std::optional<AppDefinition>& filled = app_definition_entry(place, embedded_page_files());
  EXPECT_EQ(&filled, &place);
  ASSERT_TRUE(place.has_value());
  EXPECT_EQ(place->version, "0.2.0");
}

TEST(SemanticVersion, ParsesAndRefuses) {
  SemanticVersion v = parse_semantic_version("1.22.333-beta.1+build.5");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 22u);
  EXPECT_EQ(v.patch, 333u);
  EXPECT_EQ(v.pre_release, "beta.1");
  EXPECT_EQ(v.build_metadata, "build.5");
  for (const char* bad : {"", "0.2", "0.2.", "0.02.0", "a.b.c", "1.2.3-", "1.2.3+", "1.2.3.4", " 0.2.0"}) {
    EXPECT_THROW(parse_semantic_version(bad), std::invalid_argument) << bad;
  }
}

TEST(UrlTarget, SchemesGoToTheDefaultHandlerExceptFile) {
  for (const char* url : {"https://velmora.example/", "mailto:a@b.example", "steam://run/1", "tel:+1"}) {
    auto t = classify_url_target(url);
    ASSERT_TRUE(t) << url;
    ASSERT_TRUE(std::holds_alternative<OpenWithDefaultHandler>(*t)) << url;
    EXPECT_EQ(std::get<OpenWithDefaultHandler>(*t).uri, url);
  }
  for (const char* url : {"file:///etc/passwd", "FILE:///tmp", "file:relative"}) {
    auto t = classify_url_target(url);
    ASSERT_FALSE(t) << url;
    EXPECT_EQ(t.error(), std::string("拒绝打开本地文件链接: ") + url);
  }
}

TEST(UrlTarget, PathsMustBeExistingFolders) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "game folder");
  std::ofstream(dir.path() / "setup.sh") << "#!/bin/sh\n";

  auto folder = classify_url_target((dir.path() / "game folder").string());
  ASSERT_TRUE(folder) << folder.error();
  ASSERT_TRUE(std::holds_alternative<OpenInFileManager>(*folder));
  EXPECT_EQ(std::get<OpenInFileManager>(*folder).folder, (dir.path() / "game folder").string());

  for (const std::string& path : {(dir.path() / "setup.sh").string(), (dir.path() / "missing").string(),
                                  std::string("C:\\VelmoraGames"), std::string("")}) {
    auto t = classify_url_target(path);
    ASSERT_FALSE(t) << path;
    EXPECT_EQ(t.error(), "拒绝打开: " + path + " 不是已存在的文件夹");
  }
}

// A text holding a NUL is refused: every system call would see it cut at the
// NUL, and would open another folder or address than the one asked for.
TEST(UrlTarget, TextHoldingANulIsRefused) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "game folder");
  const std::string nul(1, '\0');
  for (const std::string& text :
       {(dir.path() / "game folder").string() + nul + "/../elsewhere", "https://velmora.example/" + nul + "x"}) {
    auto t = classify_url_target(text);
    ASSERT_FALSE(t) << text.substr(0, text.find('\0'));
    EXPECT_EQ(t.error(), "Invalid argument (os error 22)");
  }
}

TEST(UrlTarget, SchemeRecognition) {
  EXPECT_EQ(url_scheme("https://x"), "https");
  EXPECT_EQ(url_scheme("com.velmora+x-y.z:abc"), "com.velmora+x-y.z");
  EXPECT_EQ(url_scheme("C:\\x"), "");  // a drive letter
  EXPECT_EQ(url_scheme("/tmp/a:b"), "");
  EXPECT_EQ(url_scheme("1abc:x"), "");
  EXPECT_EQ(url_scheme("noscheme"), "");
}

}  // namespace
}  // namespace launcher::shell
