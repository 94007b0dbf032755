/*
 * Decides what the URL opener may do with a text. A text holding a NUL is refused first. A text
 * that starts with a scheme other than file goes to the default handler. Anything without a scheme
 * must name an existing folder, which is passed on as an absolute, lexically normalised path.
 */
#include "shell/url_target.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "util/ascii_text.h"
#include "util/path_check.h"

namespace launcher::shell {

std::string_view url_scheme(std::string_view text) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return {};
  std::size_t i = 1;
  while (i < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  // The i == 1 test rejects one-letter schemes, so "C:\dir" counts as a path. A text such as
  // "abc", with no colon after the scheme characters, also yields an empty scheme.
  if (i >= text.size() || text[i] != ':' || i == 1) return {};
  return text.substr(0, i);
}

util::Result<UrlTarget> classify_url_target(std::string_view text) {
  if (util::Status usable = util::check_path_text(text); !usable) return util::failure_of(usable);
  std::string_view scheme = url_scheme(text);
  if (!scheme.empty()) {
    if (util::equals_ignoring_ascii_case(scheme, "file"))
      return util::fail("拒绝打开本地文件链接: " + std::string(text));
    return UrlTarget{OpenWithDefaultHandler{std::string(text)}};
  }
  std::error_code ec;
  std::filesystem::path path(text);
  if (text.empty() || !std::filesystem::is_directory(path, ec)) {
    return util::fail("拒绝打开: " + std::string(text) + " 不是已存在的文件夹");
  }
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return util::fail("拒绝打开: " + std::string(text) + " 不是已存在的文件夹");
  return UrlTarget{OpenInFileManager{absolute.lexically_normal().string()}};
}

}  // namespace launcher::shell
