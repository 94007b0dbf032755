#include "installer/link_check.h"

#include <string_view>
#include <vector>

namespace launcher::installer {
namespace {

constexpr int kMostLinksFollowed = 40;  // the system's own limit for one path

// Puts the parts of a link's text before the parts still to walk (`todo` is
// walked from its back).
void push_parts(std::vector<std::string>& todo, std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

}  // namespace

bool link_stays_inside(const TargetTree& tree, const PackageLink& link, std::span<const std::string> root) {
  if (link.text.starts_with('/')) return false;
  PathParts at(link.parts.begin(), link.parts.end() - 1);  // the folder the text starts from
  std::vector<std::string> todo;
  push_parts(todo, link.text);
  int followed = 0;
  while (!todo.empty()) {
    const std::string part = std::move(todo.back());
    todo.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (at.size() <= root.size() || tree.kind_of(at) != TargetKind::Folder) return false;
      at.pop_back();
      continue;
    }
    at.push_back(part);
    if (tree.kind_of(at) != TargetKind::Link) continue;
    if (++followed > kMostLinksFollowed) return true;
    const std::string& text = tree.link_text(at);
    if (text.starts_with('/')) return false;
    at.pop_back();
    push_parts(todo, text);
  }
  return true;
}

}  // namespace launcher::installer
