#pragma once
// What tells one version of the package on the server from another: its size
// and its validator (the ETag of an answer, else its Last-Modified). A download
// that meets another version than its plan was made for must not mix the two.

#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::download {

// The validator headers of one answer; empty when absent.
struct AnswerValidators {
  std::string etag;
  std::string last_modified;

  // The one a plan keeps: the ETag, else the Last-Modified date, else empty.
  const std::string& preferred() const { return etag.empty() ? last_modified : etag; }
};

// Keeps the header line's value when it is an ETag or Last-Modified header.
void read_validator_header(std::string_view line, AnswerValidators& validators);

// The package as the size request found it.
struct PackageVersion {
  std::uint64_t size = 0;
  AnswerValidators validators;
};

// The answer's validator of the kept one's kind (ETag or date); empty when the
// answer has none of that kind.
const std::string& same_kind_validator(std::string_view kept, const AnswerValidators& answer);

// Whether an answer may belong to the version whose validator a plan kept:
// false only when the answer carries a validator of the same kind (ETag or
// date) and it differs. ETags are compared without their weak mark.
bool matches_validator(std::string_view kept, const AnswerValidators& answer);

}  // namespace launcher::download
