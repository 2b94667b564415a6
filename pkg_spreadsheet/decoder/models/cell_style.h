#pragma once

#include <string>
#include "pkg_spreadsheet/export.h"

namespace duvo {

/// Colours of a decoded cell: `foreground` (text) and `background` (fill), as the decoders give
/// them, normally eight hexadecimal digits alpha first ("FFFFFF00").
struct DUVO_SPREADSHEET_EXPORT CellStyle {
  std::string foreground = "FF000000";
  std::string background = "FFFFFFFF";

  bool operator==(const CellStyle& o) const {
    return foreground == o.foreground && background == o.background;
  }
  bool operator!=(const CellStyle& o) const { return !(*this == o); }

  /// "CellStyle(foreground: FF000000, background: FFFFFFFF)"
  std::string toString() const {
    return "CellStyle(foreground: " + foreground + ", background: " + background + ")";
  }

  /// The shared default: black on white.
  static const CellStyle& defaultStyle() {
    static const CellStyle instance{};
    return instance;
  }
};

}  // namespace duvo
