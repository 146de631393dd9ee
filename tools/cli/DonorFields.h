// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "UsageError.h"
#include "donivera/api/DonorInfo.h"

#include <map>
#include <string>

namespace CLI {
class App;
}

namespace donivera::cli {

/// The donor data of a certificate request, from flags (--name, --email, ...) or from a JSON file
/// (`--from FILE.json`, or `--from -` for standard input; at most 64 KiB) whose members are the
/// request's own names (donor_name, donor_email, ...). A flag given on the command line wins over
/// the file.
class DonorFields {
public:
  /// Declares --from and one flag per donor field on `command`.
  void addOptions(CLI::App& command);

  /// The donor record: the file's values, then the flags'. Throws UsageError for a file that
  /// cannot be read, is no regular file, is too large, is not a JSON object, or holds an unknown
  /// member or one that is not text.
  DonorInfo donor() const;

  /// The flag that gives a request member ("--document-number" for donor_documentNumber); the
  /// member itself when no flag gives it.
  static std::string optionFor(const std::string& member);

  /// The members of `text` (a JSON object of donor texts) applied to `donor`.
  static void applyJson(const std::string& text, DonorInfo& donor);

private:
  std::string fromFile_;
  std::map<std::string, std::string> flags_; // JSON member name -> value given
};

} // namespace donivera::cli
