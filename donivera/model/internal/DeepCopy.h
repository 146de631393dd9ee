// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <vector>

namespace donivera::internal {

// Copies of records must not share nested records with the original. A null nested record (a
// host may assign one) copies as a fresh default, so the copy keeps the never-null promise.
template <class T> std::shared_ptr<T> deepCopy(const std::shared_ptr<T>& from) {
  return from ? std::make_shared<T>(*from) : std::make_shared<T>();
}

template <class T>
std::vector<std::shared_ptr<T>> deepCopy(const std::vector<std::shared_ptr<T>>& from) {
  std::vector<std::shared_ptr<T>> out;
  out.reserve(from.size());
  for (const auto& item : from) {
    out.push_back(deepCopy(item));
  }
  return out;
}

} // namespace donivera::internal
