/*
 * Reads ETag and Last-Modified header lines into an answer's validators and decides whether an
 * answer may belong to the version a plan kept, comparing only validators of the same kind.
 */
#include "download/package_version.h"

#include "net/header_line.h"

namespace launcher::download {
namespace {

bool is_weak(std::string_view etag) { return etag.starts_with("W/"); }

// A value starting with a quote or the weak mark W/ counts as an ETag; anything else is compared
// as a Last-Modified date.
bool is_entity_tag(std::string_view validator) { return validator.starts_with('"') || is_weak(validator); }

std::string_view opaque_tag(std::string_view etag) { return is_weak(etag) ? etag.substr(2) : etag; }

}  // namespace

void read_validator_header(std::string_view line, AnswerValidators& validators) {
  std::string_view value;
  if (net::header_value(line, "etag:", value)) {
    validators.etag = std::string(value);
  } else if (net::header_value(line, "last-modified:", value)) {
    validators.last_modified = std::string(value);
  }
}

const std::string& same_kind_validator(std::string_view kept, const AnswerValidators& answer) {
  return is_entity_tag(kept) ? answer.etag : answer.last_modified;
}

bool matches_validator(std::string_view kept, const AnswerValidators& answer) {
  const std::string& other = same_kind_validator(kept, answer);
  // With nothing to compare (no kept validator, or none of that kind in the answer), the answer is
  // not rejected.
  if (kept.empty() || other.empty()) return true;
  // W/"abc" and "abc" match, because both become "abc" once the weak mark is dropped.
  return is_entity_tag(kept) ? opaque_tag(other) == opaque_tag(kept) : other == kept;
}

}  // namespace launcher::download
