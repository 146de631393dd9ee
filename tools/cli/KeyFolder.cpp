// SPDX-License-Identifier: Apache-2.0
#include "KeyFolder.h"

#include "SmallFile.h"
#include "UsageError.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace donivera::cli {

namespace fs = std::filesystem;

// A file already named ApiKeys.plist is used where it lies and owned_ stays empty. Another name
// leads to a copy in a new folder, which owned_ marks for removal.
KeyFolder::KeyFolder(const std::string& file) {
  // Made absolute first, since a bare "ApiKeys.plist" has an empty parent path.
  fs::path path = fs::absolute(file);
  if (path.filename() == "ApiKeys.plist") {
    if (auto why = SmallFile::problem(file); !why.empty()) {
      throw UsageError("the key file " + file + " " + why);
    }
    folder_ = path.parent_path();
    return;
  }
  // Read before any folder is made: what cannot be a key file is refused without a copy.
  std::string keys;
  try {
    keys = SmallFile::read(file);
  } catch (const UsageError& e) {
    throw UsageError("the key file " + file + " " + e.what());
  }
  std::string pattern = (fs::temp_directory_path() / "donivera-cli-keys-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw fs::filesystem_error("cannot make a folder for the key file", pattern,
                               std::error_code(errno, std::generic_category()));
  }
  folder_ = owned_ = pattern;
  try {
    std::ofstream out(folder_ / "ApiKeys.plist", std::ios::binary);
    out << keys;
    // Closed before the check, so that a write failing only at the final flush is seen too.
    out.close();
    if (!out) {
      throw fs::filesystem_error("cannot write the key file's copy", folder_,
                                 std::make_error_code(std::errc::io_error));
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the folder is removed
    // here.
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
