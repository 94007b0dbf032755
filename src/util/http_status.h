#pragma once

#include <string>

namespace launcher::util {

// The standard reason phrase of an HTTP status code, or "<unknown status code>".
const char* http_reason_phrase(long code);

// "404 Not Found": the code, a blank and its reason phrase.
std::string http_status_text(long code);

}  // namespace launcher::util
