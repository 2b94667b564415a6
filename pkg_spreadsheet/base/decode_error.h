#pragma once

#include <string>

#include "pkg_spreadsheet/base/spreadsheet_error.h"
#include "pkg_spreadsheet/export.h"

namespace duvo {

/// A workbook that cannot be decoded: damaged ZIP, malformed UTF-8 or XML, a missing part or
/// attribute, a value that is no number (kind damaged), a file beyond the size bounds
/// (overLimit), or an encrypted one (encrypted). The message says what is wrong and where
/// (member, row, cell).
class DUVO_SPREADSHEET_EXPORT DecodeError : public SpreadsheetError {
 public:
  explicit DecodeError(const std::string& message) : SpreadsheetError(Kind::damaged, message) {}
  DecodeError(Kind kind, const std::string& message) : SpreadsheetError(kind, message) {}
};

}  // namespace duvo
