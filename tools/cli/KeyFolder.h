// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <filesystem>
#include <string>

namespace donivera::cli {

/// The folder to give the library for a key file: the library reads "ApiKeys.plist" from its
/// resource folder, so a file of another name is copied under that name into a private temporary
/// folder (mode 0700), removed with this object once the keys are loaded.
class KeyFolder {
public:
  /// Throws UsageError for what is no regular file or is over 64 KiB (before anything is
  /// copied), std::filesystem::filesystem_error when the copy cannot be written.
  explicit KeyFolder(const std::string& file);
  ~KeyFolder();
  KeyFolder(const KeyFolder&) = delete;
  KeyFolder& operator=(const KeyFolder&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

private:
  std::filesystem::path folder_;
  std::filesystem::path owned_;
};

} // namespace donivera::cli
