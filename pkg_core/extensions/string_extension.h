#pragma once

#include <string>
#include <string_view>
#include "pkg_core/export.h"

namespace duvo {

/// Small string helpers shared by the libraries.
struct DUVO_CORE_EXPORT StringExtension {
  /// True when both strings are equal after lower-casing every code point with Unicode's
  /// simple lower-case mapping (the same on every machine, whatever the locale). Bytes that
  /// are not valid UTF-8 only equal the same bytes.
  static bool equalsIgnoreCase(std::string_view a, std::string_view b);
  /// True when the whole string is one or more ASCII digits: no sign, space or point.
  static bool isInteger(std::string_view s);
  /// ASCII lower-casing; other bytes (UTF-8 sequences included) are kept.
  static std::string toLower(std::string_view s);
};

}  // namespace duvo
