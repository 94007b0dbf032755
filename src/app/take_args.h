#pragma once
// take_args(command, params...) calls a command with its parameters in the
// command's own order. A parameter given as a Result (a JSON argument read from
// the call) is unwrapped; the first one that failed, in parameter order, is the
// answer instead and the command does not run. Other parameters (the app
// handle, the state) are passed as they are.
//
//   {"get_disk_info", [](CommandCall& c) { return take_args(get_disk_info, c.args.string("path")); }},

#include <string>
#include <type_traits>
#include <utility>

#include "app/invoke.h"
#include "util/result.h"

namespace launcher::app {
namespace take_args_detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<util::Result<T>> : std::true_type {};

template <class P>
const std::string* error_of(const P& param) {
  if constexpr (IsResult<std::remove_cvref_t<P>>::value) {
    return param.ok() ? nullptr : &param.error();
  } else {
    return nullptr;
  }
}

template <class P>
decltype(auto) value_of(P&& param) {
  if constexpr (IsResult<std::remove_cvref_t<P>>::value) {
    return std::forward<P>(param).value();
  } else {
    return std::forward<P>(param);
  }
}

}  // namespace take_args_detail

template <class Command, class... Params>
command::CommandOutcome take_args(Command&& command, Params&&... params) {
  const std::string* first_error = nullptr;
  ((first_error = first_error != nullptr ? first_error : take_args_detail::error_of(params)), ...);
  if (first_error != nullptr) return util::fail(*first_error);
  return command(take_args_detail::value_of(std::forward<Params>(params))...);
}

}  // namespace launcher::app
