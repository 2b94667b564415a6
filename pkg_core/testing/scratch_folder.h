#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace duvo::testing {

/// A new folder in the system's temporary folder for one test, removed with all it holds
/// when the test is over.
struct ScratchFolder {
  std::filesystem::path path;

  explicit ScratchFolder(const std::string& prefix = "duvo-test-") {
    std::random_device random;
    path = std::filesystem::temp_directory_path() /
           (prefix + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  /// Writes `bytes` to the file `name` in the folder; returns its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
    return (path / name).string();
  }
};

}  // namespace duvo::testing
