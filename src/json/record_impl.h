/*
 * Field names and required flags are taken from a RecordSpec into FieldNames. That goes to
 * read_record_fields with a callback that runs spec.fields[i].read on the value being filled.
 * read_whole wraps a reading in run_reading so failures become a Result. parse_record reads text
 * and checks for trailing characters. record_from_value writes a Value to compact text and reads
 * it again with the ParsedValue origin.
 */
#pragma once
// Templates of record.h. The walking of both record forms, with every check and
// failure text, is shared code in record.cpp; the templates only bind a
// record's fields to it.

#include <cstddef>
#include <functional>
#include <utility>

namespace launcher::json {
namespace detail {

// names and required run in parallel with spec.fields, so index i means the same field in all
// three.
struct FieldNames {
  std::string_view record;
  std::vector<std::string_view> names;
  std::vector<bool> required;
};

// Reads one record in object or array form; read_field(i) reads the value of the
// i-th field at the reader's position.
void read_record_fields(Reader& reader, const FieldNames& fields, const std::function<void(std::size_t)>& read_field);

// Runs a whole reading and turns its failure into the error text.
util::Status run_reading(const std::function<void()>& read);

template <class T>
FieldNames field_names(const RecordSpec<T>& spec) {
  // Built again on every read_record call, including for each element of a list or map.
  FieldNames fields{spec.name, {}, {}};
  for (const Field<T>& field : spec.fields) {
    fields.names.push_back(field.name);
    fields.required.push_back(field.required);
  }
  return fields;
}

template <class T>
util::Result<T> read_whole(Reader& reader, const RecordSpec<T>& spec, bool check_trailing) {
  // T must be default-constructible; optional fields that are absent keep their default.
  T value{};
  const util::Status status = run_reading([&] {
    value = read_record(reader, spec);
    // Trailing characters are checked only after the whole record was read, so a bad record
    // reports its own failure first.
    if (check_trailing) reader.finish();
  });
  if (!status) return util::failure_of(status);
  return value;
}

}  // namespace detail

template <class T>
T read_record(Reader& reader, const RecordSpec<T>& spec) {
  T value{};
  // The index i is the field's place in spec.fields, in both the object form and the array form.
  detail::read_record_fields(reader, detail::field_names(spec),
                             [&](std::size_t i) { spec.fields[i].read(reader, value); });
  return value;
}

template <class T>
std::vector<T> read_list(Reader& reader, const RecordSpec<T>& spec) {
  // Checked before begin_array so that a value of another kind fails as "expected a sequence" and
  // not as a record.
  if (reader.peek_value_start() != '[') reader.fail_invalid_type("a sequence");
  std::vector<T> values;
  reader.begin_array();
  while (reader.next_element()) values.push_back(read_record(reader, spec));
  reader.end_array();
  return values;
}

template <class T>
std::map<std::string, T> read_map(Reader& reader, const RecordSpec<T>& spec) {
  if (reader.peek_value_start() != '{') reader.fail_invalid_type("a map");
  std::map<std::string, T> values;
  reader.begin_object();
  while (auto key = reader.next_key()) values.insert_or_assign(std::move(*key), read_record(reader, spec));
  reader.end_object();
  return values;
}

template <class T>
void write_record(Writer& writer, const RecordSpec<T>& spec, const T& value) {
  writer.begin_object();
  for (const Field<T>& field : spec.fields) {
    // A field without a present test is always written.
    if (field.present && !field.present(value)) continue;
    writer.key(field.name);
    field.write(writer, value);
  }
  writer.end_object();
}

template <class T>
void write_list(Writer& writer, const RecordSpec<T>& spec, const std::vector<T>& values) {
  writer.begin_array();
  for (const T& value : values) write_record(writer, spec, value);
  writer.end_array();
}

template <class T>
void write_map(Writer& writer, const RecordSpec<T>& spec, const std::map<std::string, T>& values) {
  writer.begin_object();
  for (const auto& [key, value] : values) {
    writer.key(key);
    write_record(writer, spec, value);
  }
  writer.end_object();
}

template <class T>
util::Result<T> parse_record(std::string_view text, const RecordSpec<T>& spec) {
  Reader reader(text);
  return detail::read_whole(reader, spec, true);
}

template <class T>
std::string to_json(const RecordSpec<T>& spec, const T& value, Writer::Style style) {
  Writer writer(style);
  write_record(writer, spec, value);
  return writer.take();
}

template <class T>
util::Result<T> record_from_value(const Value& value, const RecordSpec<T>& spec) {
  // The compact text holds exactly one value, so no trailing check is needed.
  const std::string text = value.to_json();
  Reader reader(text, Reader::Origin::ParsedValue);
  return detail::read_whole(reader, spec, false);
}

}  // namespace launcher::json
