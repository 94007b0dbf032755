#pragma once
// Ready-made fields for records whose members map one to one to JSON values:
// json::string_field("id", &GameInfo::id) and so on. A record spec is then a
// list of these (plus hand-written fields where a member needs more).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"

namespace launcher::json {

template <class T>
Field<T> string_field(std::string_view name, std::string T::*member) {
  return {name, true, [member](Reader& r, T& v) { v.*member = r.read_string(); },
          [member](Writer& w, const T& v) { w.string(v.*member); }};
}

template <class T>
Field<T> bool_field(std::string_view name, bool T::*member) {
  return {name, true, [member](Reader& r, T& v) { v.*member = r.read_bool(); },
          [member](Writer& w, const T& v) { w.boolean(v.*member); }};
}

template <class T>
Field<T> u32_field(std::string_view name, std::uint32_t T::*member) {
  return {name, true, [member](Reader& r, T& v) { v.*member = r.read_u32(); },
          [member](Writer& w, const T& v) { w.u64(v.*member); }};
}

template <class T>
Field<T> u64_field(std::string_view name, std::uint64_t T::*member) {
  return {name, true, [member](Reader& r, T& v) { v.*member = r.read_u64(); },
          [member](Writer& w, const T& v) { w.u64(v.*member); }};
}

// How an optional member that holds nothing is written.
enum class WhenNone { Omit, WriteNull };

// Missing or null in the text gives none.
template <class T>
Field<T> optional_string_field(std::string_view name, std::optional<std::string> T::*member, WhenNone when_none) {
  Field<T> field{name, false, [member](Reader& r, T& v) { v.*member = r.read_optional_string(); },
                 [member](Writer& w, const T& v) {
                   if (v.*member) {
                     w.string(*(v.*member));
                   } else {
                     w.null();
                   }
                 }};
  if (when_none == WhenNone::Omit) field.present = [member](const T& v) { return (v.*member).has_value(); };
  return field;
}

template <class T, class R>
Field<T> record_field(std::string_view name, R T::*member, const RecordSpec<R>& spec) {
  return {name, true, [member, &spec](Reader& r, T& v) { v.*member = read_record(r, spec); },
          [member, &spec](Writer& w, const T& v) { write_record(w, spec, v.*member); }};
}

template <class T, class R>
Field<T> list_field(std::string_view name, std::vector<R> T::*member, const RecordSpec<R>& spec) {
  return {name, true, [member, &spec](Reader& r, T& v) { v.*member = read_list(r, spec); },
          [member, &spec](Writer& w, const T& v) { write_list(w, spec, v.*member); }};
}

template <class T, class R>
Field<T> map_field(std::string_view name, std::map<std::string, R> T::*member, const RecordSpec<R>& spec) {
  return {name, true, [member, &spec](Reader& r, T& v) { v.*member = read_map(r, spec); },
          [member, &spec](Writer& w, const T& v) { write_map(w, spec, v.*member); }};
}

}  // namespace launcher::json
