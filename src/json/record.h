#pragma once
// Typed records declared once: name, fields in declaration order, and for each
// field how it is read and written. The same declaration serves the object form,
// the array form, the error texts ("struct X", "struct X with N elements",
// "missing field", "duplicate field") and the writer (declaration order).
//
// Ready-made fields for plain members are in json/fields.h. A hand-written
// field reader reads exactly one value with the Reader's primitives; when the
// value is well formed but not acceptable it throws FieldFailure{reason}, and the
// record reports the reason with the position where it stops reading.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "util/result.h"

namespace launcher::json {

template <class T>
struct Field {
  std::string_view name;
  bool required;  // false: missing in the object form means "none"
  std::function<void(Reader&, T&)> read;
  std::function<void(Writer&, const T&)> write;
  // When set and false for a value, the writer leaves the member out.
  std::function<bool(const T&)> present = nullptr;
};

template <class T>
struct RecordSpec {
  std::string_view name;  // "GameConfig": appears as "struct GameConfig"
  std::vector<Field<T>> fields;
};

// Reads one record (object or array form) at the reader's position.
template <class T>
T read_record(Reader& reader, const RecordSpec<T>& spec);

// A JSON array of records ("a sequence").
template <class T>
std::vector<T> read_list(Reader& reader, const RecordSpec<T>& spec);

// A JSON object of string keys to records ("a map"); a repeated key keeps the last value.
template <class T>
std::map<std::string, T> read_map(Reader& reader, const RecordSpec<T>& spec);

// Writes a record as an object, members in declaration order.
template <class T>
void write_record(Writer& writer, const RecordSpec<T>& spec, const T& value);

// Writes records as an array, in list order.
template <class T>
void write_list(Writer& writer, const RecordSpec<T>& spec, const std::vector<T>& values);

// Writes a map of records as an object, one member per entry, in the map's order.
template <class T>
void write_map(Writer& writer, const RecordSpec<T>& spec, const std::map<std::string, T>& values);

// The whole text must be exactly one record followed by whitespace only.
template <class T>
util::Result<T> parse_record(std::string_view text, const RecordSpec<T>& spec);

// Compact or pretty text of one record.
template <class T>
std::string to_json(const RecordSpec<T>& spec, const T& value, Writer::Style style = Writer::Style::Compact);

// A record from an already parsed value (command arguments): the same rules with
// the members taken in the byte order of their keys and no position in the text;
// an array that is too long fails with "invalid length {}, expected fewer elements in array".
template <class T>
util::Result<T> record_from_value(const Value& value, const RecordSpec<T>& spec);

}  // namespace launcher::json

#include "json/record_impl.h"
