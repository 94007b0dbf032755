/*
 * Reads a record in either of its forms: an object whose keys are matched to field names, or an
 * array whose elements are taken as fields in order. A field reader's FieldFailure is caught
 * inside the container, the container's closing is stepped over, and then the reason is reported
 * with the position reached. run_reading turns both kinds of failure into a Status.
 */
#include "json/record.h"

#include <algorithm>

namespace launcher::json::detail {
namespace {

// Returns names.size() when the key is not a field, which callers treat as an unknown key; if a
// name is listed twice, the first match wins.
std::size_t field_index(const FieldNames& fields, std::string_view key) {
  const auto it = std::find(fields.names.begin(), fields.names.end(), key);
  return static_cast<std::size_t>(it - fields.names.begin());
}

// seen[i] records which fields were read, so the code can find repeats and, after the closing
// brace, missing required fields.
void read_object_form(Reader& reader, const FieldNames& fields, const std::function<void(std::size_t)>& read_field) {
  std::vector<bool> seen(fields.names.size(), false);
  reader.begin_object();
  try {
    while (auto key = reader.next_key_before_colon()) {
      const std::size_t i = field_index(fields, *key);
      if (i == fields.names.size()) {
        reader.expect_colon();
        // An unknown key is allowed: its value is read for grammar only and then dropped.
        reader.skip_value();
        continue;
      }
      // A repeat is caught before its colon, so the second value is never read; the catch then
      // steps over the rest of the object.
      if (seen[i]) throw FieldFailure{"duplicate field `" + *key + "`"};
      reader.expect_colon();
      read_field(i);
      seen[i] = true;
    }
    for (std::size_t i = 0; i < fields.names.size(); ++i) {
      if (fields.required[i] && !seen[i]) throw FieldFailure{"missing field `" + std::string(fields.names[i]) + "`"};
    }
  } catch (const FieldFailure& failure) {
    reader.end_object_after_failure();
    // fail never returns, so end_object below runs only when no FieldFailure was thrown.
    reader.fail(failure.reason);
  }
  reader.end_object();
}

void read_array_form(Reader& reader, const FieldNames& fields, const std::function<void(std::size_t)>& read_field) {
  const std::size_t count = fields.names.size();
  reader.begin_array();
  try {
    for (std::size_t i = 0; i < count; ++i) {
      if (!reader.next_element()) {
        // For example, a record with 3 fields given as [1] fails with "invalid length 1, expected
        // struct X with 3 elements".
        throw FieldFailure{"invalid length " + std::to_string(i) + ", expected struct " + std::string(fields.record) +
                           " with " + std::to_string(count) + " elements"};
      }
      read_field(i);
    }
    // A parsed value knows its whole length: a longer array fails as such.
    if (reader.from_parsed_value() && reader.next_element()) {
      std::size_t length = count;
      do {
        reader.skip_value();
        ++length;
      } while (reader.next_element());
      throw FieldFailure{"invalid length " + std::to_string(length) + ", expected fewer elements in array"};
    }
  } catch (const FieldFailure& failure) {
    reader.end_array_after_failure();
    reader.fail(failure.reason);
  }
  reader.end_array();
}

}  // namespace

void read_record_fields(Reader& reader, const FieldNames& fields, const std::function<void(std::size_t)>& read_field) {
  // Fails with the end-of-value text when nothing is left to read.
  const char start = reader.peek_value_start();
  if (start == '{') {
    read_object_form(reader, fields, read_field);
  } else if (start == '[') {
    read_array_form(reader, fields, read_field);
  } else {
    reader.fail_invalid_type("struct " + std::string(fields.record));
  }
}

// The Status is ok only if read returned without throwing.
util::Status run_reading(const std::function<void()>& read) {
  try {
    read();
    return util::ok_status();
  } catch (const ReadFailure& failure) {
    return util::fail(failure.message);
  } catch (const FieldFailure& failure) {
    // Only a field value read outside any record gets here; it has no position.
    return util::fail(failure.reason);
  }
}

}  // namespace launcher::json::detail
