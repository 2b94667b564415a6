#pragma once

#include <string>

#include "pkg_core/platform/platform.h"

namespace duvo {

/// Freezes the heading row of the copies' first sheet, so that it stays in sight while the
/// list scrolls in Excel or LibreOffice: in the xlsx a frozen pane below row 1 in the first
/// sheet's view, in the ods the same in its view settings (LibreOffice, run without a window,
/// keeps no view of its own to store one). In the xlsx, the number formats 41 to 44 that
/// LibreOffice's named styles refer to without defining them become General, so that readers
/// without Excel's built-in table (Gnumeric) open it without a warning. Nothing else of the
/// copies changes; a file that
/// is not a ZIP archive is left as it is. Throws std::runtime_error naming the copy when an
/// archive is not what LibreOffice writes.
void freezeHeading(Files& files, const std::string& xlsx, const std::string& ods,
                   const std::string& sheetName);

}  // namespace duvo
