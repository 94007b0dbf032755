/*
 * Keeps the hive's keys in one vector where each key records its parent's position, and finds keys
 * by walking from the root at position 0 one path component at a time. Names compare through ICU
 * case folding, so the stored name keeps its spelling while lookups ignore case. split_key_path
 * applies the registry's limits before any lookup or change sees a path.
 */
#include "platform/linux/registry_keys.h"

#include <unicode/unistr.h>

#include "util/text.h"

namespace launcher::platform::registry {
namespace {

// The registry's own limits: a key name of at most 255 characters (UTF-16
// units), a tree at most 512 levels deep.
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxKeyDepth = 512;

// Counts UTF-16 units, the unit the 255 limit is stated in, not UTF-8 bytes. For example, a name
// of 255 "é" is 510 bytes but 255 units, and passes.
std::size_t utf16_length(std::string_view text) {
  return static_cast<std::size_t>(
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).length());
}

}  // namespace

// Both the stored folded name and every lookup go through this, so "Software" and "SOFTWARE" fold
// to the same text and find the same key.
std::string fold(std::string_view name) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

// The plain comparison first spares the two foldings when the names already match exactly.
bool same_name(std::string_view a, std::string_view b) { return a == b || fold(a) == fold(b); }

// The root is its own parent (0). find_child scans only positions after the parent, so the root is
// never found as its own child.
Hive empty_hive() { return Hive{{StoredKey{kRootName, fold(kRootName), 0, {}}}}; }

// Tracing "Software\Game" gives "Software" and "Game". A leading, trailing or doubled backslash,
// or an empty path, yields an empty component and fails.
util::Result<std::vector<std::string>> split_key_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('\\', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty()) return util::fail("invalid registry key path: " + util::debug_quote(path));
    // Checked before the component is added, so 512 components pass and the 513th is refused.
    if (parts.size() == kMaxKeyDepth) return util::fail("invalid registry key path: more than 512 levels");
    if (utf16_length(part) > kMaxKeyNameLength) {
      return util::fail("invalid registry key path: a key name longer than 255 characters");
    }
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The scan starts after the parent because a child is always stored after it. The first match is
// returned.
std::optional<std::size_t> find_child(const Hive& hive, std::size_t parent, const std::string& folded) {
  for (std::size_t i = parent + 1; i < hive.keys.size(); ++i) {
    if (hive.keys[i].parent == parent && hive.keys[i].folded == folded) return i;
  }
  return std::nullopt;
}

// An empty list of parts yields 0, the root.
std::optional<std::size_t> find_key(const Hive& hive, const std::vector<std::string>& parts) {
  std::size_t key = 0;
  for (const auto& part : parts) {
    auto child = find_child(hive, key, fold(part));
    if (!child) return std::nullopt;
    key = *child;
  }
  return key;
}

}  // namespace launcher::platform::registry
