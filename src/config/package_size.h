#pragma once
// package_size of the configuration: a JSON integer or a string of decimal digits.

#include <cstdint>

#include "json/reader.h"

namespace launcher::config {

// Reads the value; a value of another kind, or a string that is no unsigned
// decimal number, throws json::FieldFailure with the text of an integer parse.
std::uint64_t read_package_size(json::Reader& reader);

}  // namespace launcher::config
