/*
 * Tests the table of embedded page files from both sides. resolve_asset turns a request path into
 * a key by a fixed order of tries, falling back to the start page or to null. content_type_for
 * picks a type from the extension. decompress_asset refuses data that is corrupt or that unpacks
 * to any length but the recorded one. The generated table must match the built page folder byte
 * for byte, with sorted keys and a digest for each script.
 */
#include "shell/embedded_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace launcher::shell {
namespace {

// One element gives every fixture asset a non-null data pointer, while each recorded size stays 0.
constexpr std::uint8_t kNoData[] = {0};

// Keys only: lookup never looks at the data.
const std::array<EmbeddedAsset, 6> kFixtureAssets = {{
    {"/Logo.png", kNoData, 0},
    {"/assets/app.js", kNoData, 0},
    {"/docs.html", kNoData, 0},
    {"/guide/index.html", kNoData, 0},
    {"/index.html", kNoData, 0},
    {"/logo.svg", kNoData, 0},
}};

// The two empty braces leave both digest lists empty; the keys are already in byte order ("/L"
// before "/a"), as the generated table keeps them.
EmbeddedAssetMap fixture() { return EmbeddedAssetMap{kFixtureAssets, {}, {}}; }

// The fixture holds /index.html, so every path here resolves to something; the expected key shows
// which try won. For "/guide", "/guide" and "/guide.html" miss and "/guide/index.html" hits.
TEST(AssetLookup, FollowsTheOrderOfTriesAndFallsBackToTheStartPage) {
  const EmbeddedAssetMap map = fixture();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/index.html"},              // empty path: the root
      {"/", "/index.html"},             // the root
      {"/index.html", "/index.html"},   // the file itself
      {"/index", "/index.html"},        // + ".html"
      {"/docs", "/docs.html"},          // + ".html"
      {"/guide", "/guide/index.html"},  // + "/index.html"
      {"/guide/", "/index.html"},       // "guide/" + ".html" and "/index.html" miss: start page
      {"/assets/app.js", "/assets/app.js"},
      {"/settings", "/index.html"},  // names no file: start page
      {"/logo.png", "/index.html"},  // keys compare with case: no match, start page
      {"/LOGO.svg", "/index.html"},
      {"/Logo.png", "/Logo.png"},
      {"//index.html", "/index.html"},  // only one "/" is dropped: "/index.html" misses, start page
  };
  for (const auto& [path, key] : cases) {
    const EmbeddedAsset* asset = resolve_asset(map, path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->key, key) << path;
  }
}

// With no /index.html in the map, a miss has nowhere to fall back to, and even the root returns
// null.
TEST(AssetLookup, WithoutAStartPageAnUnknownPathIsNotFound) {
  const std::array<EmbeddedAsset, 1> assets = {{{"/a.css", kNoData, 0}}};
  const EmbeddedAssetMap map{assets, {}, {}};
  EXPECT_EQ(resolve_asset(map, "/"), nullptr);
  EXPECT_EQ(resolve_asset(map, "/b.css"), nullptr);
  ASSERT_NE(resolve_asset(map, "/a.css"), nullptr);
  EXPECT_EQ(resolve_asset(map, "/a"), nullptr) << "no .html file, and no start page to fall back to";
}

// The extension is taken from the last path segment only, so the dot in "/a.b/LICENSE" does not
// count. It compares without case, as .JPG shows, and anything unknown becomes octet-stream.
TEST(AssetLookup, ContentTypesByKind) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/index-DyIs89vw.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/index-BJ69cjQ7.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/vite.svg"), "image/svg+xml");
  EXPECT_EQ(content_type_for("/dev-assets/logo.png"), "image/png");
  EXPECT_EQ(content_type_for("/dev-assets/background.jpg"), "image/jpeg");
  EXPECT_EQ(content_type_for("/dev-assets/BACKGROUND.JPG"), "image/jpeg");
  EXPECT_EQ(content_type_for("/LICENSE"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/a.b/LICENSE"), "application/octet-stream");
}

// Sizes the buffer to the encoder's worst-case bound, compresses at quality 5, then shrinks it to
// the real length; a failed encode is recorded but does not stop the test.
std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(AssetData, DecompressionChecksTheRecordedSize) {
  const std::string text = "<!doctype html><p>hello</p>";
  const std::string packed = brotli(text);
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size());

  auto good = decompress_asset({"/x.html", bytes, text.size()});
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(*good, text);

  // The recorded size is checked both ways: here the data holds one byte more than recorded, and
  // on the next line one byte fewer.
  EXPECT_FALSE(decompress_asset({"/x.html", bytes, text.size() - 1}));  // longer than recorded
  EXPECT_FALSE(decompress_asset({"/x.html", bytes, text.size() + 1}));  // shorter than recorded
  // Half of a valid stream cannot finish decoding, and the error names the key.
  auto corrupt = decompress_asset({"/x.html", bytes.first(bytes.size() / 2), text.size()});
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error(), "corrupt embedded page file /x.html");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Produces the hash-source form for a script: 32 digest bytes give 44 base64 characters, plus the
// 8 of "'sha256-" and the closing quote, 53 in all, the length the table test checks.
std::string hash_source(const std::string& data) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr);
  // Zero-filled so the string always ends right after the encoded text.
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// The generated table holds every file of the built page, byte for byte, sorted,
// and the digest of every script in hash-source form.
TEST(EmbeddedPage, TableMatchesThePageFolder) {
  const std::filesystem::path dir = LAUNCHER_PAGE_DIR;
  const EmbeddedAssetMap map = embedded_page_files();
  std::vector<std::string> scripts_digests;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // A generic relative path always uses "/", so the key looks the same on every platform, e.g.
    // "/assets/app.js".
    const std::string key = "/" + entry.path().lexically_relative(dir).generic_string();
    const EmbeddedAsset* asset = map.find(key);
    ASSERT_NE(asset, nullptr) << key;
    auto data = decompress_asset(*asset);
    ASSERT_TRUE(data) << data.error();
    const std::string original = read_file(entry.path());
    EXPECT_EQ(*data, original) << key;
    if (entry.path().extension() == ".js") scripts_digests.push_back(hash_source(original));
  }
  // Equal counts mean the table holds no file beyond those found on disk.
  EXPECT_EQ(map.assets.size(), files);
  EXPECT_TRUE(std::is_sorted(map.assets.begin(), map.assets.end(),
                             [](const EmbeddedAsset& a, const EmbeddedAsset& b) { return a.key < b.key; }));
  ASSERT_NE(map.find("/index.html"), nullptr);
  // Both lists are sorted first, since the table may list digests in any order.
  std::sort(scripts_digests.begin(), scripts_digests.end());
  std::vector<std::string> listed = map.global_script_digests;
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, scripts_digests);
  for (const std::string& d : listed) EXPECT_EQ(d.size(), 53u) << d;
  EXPECT_TRUE(map.page_digests.empty());
}

}  // namespace
}  // namespace launcher::shell
