#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

struct zip;

namespace duvo::detail {

/// A ZIP archive opened over bytes held in memory (libzip). Members are found by their exact
/// name; a backslash in a stored name is read as a forward slash. Move-only.
class ZipArchive {
 public:
  /// Reads the central directory. Throws DecodeError with libzip's text for non-ZIP input.
  explicit ZipArchive(std::string bytes);
  ~ZipArchive();
  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;

  bool has(const std::string& name) const;
  /// Inflated content of a member, or nothing when there is no such member. Throws
  /// DecodeError naming the member when it is damaged or inflates beyond the size bound.
  std::optional<std::string> read(const std::string& name) const;

 private:
  std::unique_ptr<std::string> _bytes;
  zip* _zip = nullptr;
  std::unordered_map<std::string, std::uint64_t> _index;
};

}  // namespace duvo::detail
