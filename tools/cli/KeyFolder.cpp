// SPDX-License-Identifier: Apache-2.0
#include "KeyFolder.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace donivera::cli {

namespace fs = std::filesystem;

// Settles which folder to hand out: the file's own when it is already named ApiKeys.plist,
// otherwise a new temporary one whose path in owned_ tells the destructor to delete it.
KeyFolder::KeyFolder(const std::string& file) {
  // Made absolute because a bare "ApiKeys.plist" has an empty parent path.
  fs::path path = fs::absolute(file);
  if (path.filename() == "ApiKeys.plist") {
    folder_ = path.parent_path();
    return;
  }
  std::string pattern = (fs::temp_directory_path() / "donivera-cli-keys-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw fs::filesystem_error("cannot make a folder for the key file", pattern,
                               std::error_code(errno, std::generic_category()));
  }
  folder_ = owned_ = pattern;
  try {
    fs::copy_file(path, folder_ / "ApiKeys.plist");
  } catch (...) {
    // The destructor does not run when the constructor throws, so the folder is removed here.
    std::error_code ignored;
    fs::remove_all(owned_, ignored);
    throw;
  }
}

KeyFolder::~KeyFolder() {
  if (!owned_.empty()) {
    std::error_code ignored;
    fs::remove_all(owned_, ignored);
  }
}

} // namespace donivera::cli
