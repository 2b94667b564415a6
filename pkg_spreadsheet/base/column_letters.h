#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include "pkg_spreadsheet/export.h"

namespace duvo {

/// "A" for column 0, "Z" for 25, "AA" for 26.
DUVO_SPREADSHEET_EXPORT std::string columnName(std::size_t column);
/// 0 for "A" (either case), 27 for "AB"; nothing for anything that is not column letters
/// within the 16,384 columns of a worksheet.
DUVO_SPREADSHEET_EXPORT std::optional<std::size_t> columnIndex(std::string_view letters);

}  // namespace duvo
