#pragma once

#include <array>
#include <string>
#include <vector>

namespace duvo {

/// One content line of a package: the text (cell K) and its distribution (cell P).
using ContentPair = std::array<std::string, 2>;

/// One package of the packing list.
struct RowData {
  /// The package name: cell I of the package's "pakket" row.
  std::string pakketnaam;
  /// Empty while the package is being filled; when it is closed its list of content pairs is
  /// appended as the single element.
  std::vector<std::vector<ContentPair>> inhoud;

  const std::string& getPakketnaam() const { return pakketnaam; }
  bool operator==(const RowData&) const = default;
};

}  // namespace duvo
