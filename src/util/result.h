#pragma once
// A value or one human-readable error text. Failures travel through the native
// side as a single message (never a code or a chain of causes).

#include <string>
#include <utility>
#include <variant>

namespace launcher::util {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(data_).message; }

 private:
  std::variant<T, Error> data_;
};

// Success without a value.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

inline Error fail(std::string message) { return Error{std::move(message)}; }

// The error of a failed result, handed on from a function with another result
// type: `if (!file) return failure_of(file);`
template <class U>
Error failure_of(const Result<U>& failed) {
  return Error{failed.error()};
}

}  // namespace launcher::util
