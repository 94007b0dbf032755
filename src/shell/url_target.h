#pragma once
// What the URL opener does with a text. The text comes from the remote
// configuration, and handing a local file to the system's default handler can
// run it, so only URLs of a scheme other than "file" and existing folders are
// opened; everything else is refused with a message. A text holding a NUL is
// refused too ("Invalid argument (os error 22)"): cut at the NUL it would open
// another place than the one asked for.

#include <string>
#include <string_view>
#include <variant>

#include "util/result.h"

namespace launcher::shell {

struct OpenInFileManager {
  std::string folder;  // absolute path of an existing folder
};
struct OpenWithDefaultHandler {
  std::string uri;
};
using UrlTarget = std::variant<OpenInFileManager, OpenWithDefaultHandler>;

// A URL scheme ("https", "mailto", "steam") when the text starts with one; a
// one-letter scheme is a Windows drive ("C:\..."), which counts as a path.
std::string_view url_scheme(std::string_view text);

util::Result<UrlTarget> classify_url_target(std::string_view text);

}  // namespace launcher::shell
