/*
 * Holds the out-of-line parts of TableBuilder: the limit errors its inline checks throw, and the
 * closing step that hands the table's extent to the sink.
 */
#include "pkg_spreadsheet/decoder/import/table_sink.h"

namespace duvo::detail {

void TableBuilder::fail(const std::string& where, const std::string& what) {
  throw DecodeError(SpreadsheetError::Kind::overLimit, where + ": " + what);
}

void TableBuilder::failText(const std::string& where) {
  fail(where, "the cells hold more than " + std::to_string(kMaxTextBytes >> 20) + " MiB of text");
}

void TableBuilder::finish() {
  // Cells counted one by one can stay within the bound while two far-apart values still span too
  // large a rectangle.
  if (_maxRows > 0 && _maxCols > 0 && _maxRows * _maxCols > kMaxCells) {
    throw DecodeError(SpreadsheetError::Kind::overLimit, "table of " + std::to_string(_maxRows) + " rows and " +
                      std::to_string(_maxCols) + " columns exceeds the limit of " +
                      std::to_string(kMaxCells) + " cells");
  }
  _sink.endTable(_id, _maxRows, _maxCols);
}

}  // namespace duvo::detail
