// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdexcept>

namespace donivera::cli {

/// Input the CLI cannot use (a file, a flag); the message names what is wrong. Exits 2.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

} // namespace donivera::cli
