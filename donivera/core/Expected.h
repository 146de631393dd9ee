// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <utility>
#include <variant>

namespace donivera {

/// The error side of an `Expected`, as in `return Unexpected{SDKError::ReadPlistError};`.
template <class E> struct Unexpected { E error; };
template <class E> Unexpected(E) -> Unexpected<E>;

/// A value or an error, whichever an operation produced (a small stand-in for C++23
/// std::expected; same member names, so it can be swapped later).
template <class T, class E> class Expected {
public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Expected(Unexpected<E> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  /// The value; throws std::bad_variant_access when this holds an error.
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& operator*() const& { return value(); }

  /// The error; throws std::bad_variant_access when this holds a value.
  const E& error() const { return std::get<1>(v_); }

private:
  std::variant<T, E> v_;
};

} // namespace donivera
