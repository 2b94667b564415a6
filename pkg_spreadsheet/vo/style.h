#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include "pkg_spreadsheet/export.h"

namespace duvo {

/// How a cell looks. Colours are eight hexadecimal digits, alpha first (ARGB), as the
/// decoders give them.
struct DUVO_SPREADSHEET_EXPORT Style {
  std::string fontColor = "FF000000";
  std::string backgroundColor = "FFFFFFFF";
  bool bold = false;
  bool italic = false;

  bool operator==(const Style& o) const {
    return fontColor == o.fontColor && backgroundColor == o.backgroundColor && bold == o.bold &&
           italic == o.italic;
  }
  bool operator!=(const Style& o) const { return !(*this == o); }

  /// "Style(fontColor=FF000000, backgroundColor=FFFFFFFF, bold=false, italic=false)"
  std::string toString() const;

  /// The shared default: opaque black on opaque white, neither bold nor italic.
  static const Style& defaultStyle();
};

}  // namespace duvo

namespace std {
/// Hashes a Style by all its fields, so that styles can key unordered containers.
template <>
struct hash<duvo::Style> {
  std::size_t operator()(const duvo::Style& s) const noexcept;
};
}  // namespace std
