#pragma once

#include <stdexcept>

namespace duvo {

/// Failures of the spreadsheet model with the library's own messages: "Unhandled format
/// '.xls'.", "File not found!", "Invalid row!".
class SpreadsheetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace duvo
