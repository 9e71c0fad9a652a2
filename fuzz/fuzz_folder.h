// The folder a fuzz target writes its inputs into: made once per fuzzing
// process, under the system's temporary folder, and removed at its exit (the
// name is kept alive until then on purpose).
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport {

inline const std::string& workFolder() {
  static const std::string& folder = *new std::string([] {
    std::string name = (std::filesystem::temp_directory_path() / "tapvue-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(workFolder(), ignored);
    });
    return name;
  }());
  return folder;
}

}  // namespace fuzzsupport
