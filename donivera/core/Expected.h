// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <utility>
#include <variant>

namespace donivera {

/// The error side of an `Expected`, as in `return Unexpected{SDKError::ReadPlistError};`.
template <class E> struct Unexpected {
  /// The error the operation gives back.
  E error;
};
template <class E> Unexpected(E) -> Unexpected<E>;

/// A value or an error, whichever an operation produced (a small stand-in for C++23
/// std::expected; same member names, so it can be swapped later).
template <class T, class E> class Expected {
public:
  /// Holds a value (implicit, so that an operation can `return value;`).
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  /// Holds the error that `e` carries.
  Expected(Unexpected<E> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  /// Whether this holds a value rather than an error.
  bool has_value() const noexcept { return v_.index() == 0; }
  /// The same as `has_value()`, for `if (auto key = ...)`.
  explicit operator bool() const noexcept { return has_value(); }

  /// The value; throws std::bad_variant_access when this holds an error.
  const T& value() const& { return std::get<0>(v_); }
  /// The value, moved out of a temporary; throws as the other `value()`.
  T&& value() && { return std::get<0>(std::move(v_)); }
  /// The same as `value()`.
  const T& operator*() const& { return value(); }

  /// The error; throws std::bad_variant_access when this holds a value.
  const E& error() const { return std::get<1>(v_); }

private:
  std::variant<T, E> v_;
};

} // namespace donivera
