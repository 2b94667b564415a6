#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duvo::detail {

/// An OLE2 compound file (the container of legacy Office files and of encrypted Office Open
/// XML packages) over bytes in memory, for reading its streams by name. Every sector number,
/// chain and size is checked against the file: a damaged file fails with DecodeError
/// ("the file is a damaged OLE compound file: …"), never reads beyond its bytes or loops.
class CompoundFile {
 public:
  /// Reads the header, the sector allocation tables and the directory.
  explicit CompoundFile(std::string_view bytes);

  /// The stream of this name (any storage, ASCII case ignored), or nothing.
  std::optional<std::string> stream(std::string_view name) const;
  bool has(std::string_view name) const;

 private:
  struct Entry {
    std::string name;  ///< UTF-8
    std::uint8_t type = 0;
    std::uint32_t start = 0;
    std::uint64_t size = 0;
  };
  std::string _chain(std::uint32_t start, std::uint64_t size, bool mini) const;
  std::string_view _sector(std::uint32_t n) const;
  const Entry* _find(std::string_view name) const;

  std::string_view _bytes;
  std::uint32_t _sectorSize = 512;
  std::uint32_t _miniSectorSize = 64;
  std::uint32_t _miniCutoff = 4096;
  std::uint32_t _sectors = 0;  ///< whole sectors in the file after the header
  std::vector<std::uint32_t> _fat;
  std::vector<std::uint32_t> _miniFat;
  std::string _miniStream;
  std::vector<Entry> _entries;
};

}  // namespace duvo::detail
