#include "pkg_spreadsheet/decoder/import/table_sink.h"

namespace duvo::detail {

void TableBuilder::fail(const std::string& where, const std::string& what) {
  throw DecodeError(SpreadsheetError::Kind::overLimit, where + ": " + what);
}

void TableBuilder::failText(const std::string& where) const {
  const std::int64_t bound = _budget.limits.textBytes;
  fail(where, "the cells hold more than " +
                  (bound % (1 << 20) == 0 ? std::to_string(bound >> 20) + " MiB" : std::to_string(bound) + " bytes") +
                  " of text");
}

WorkbookBudget::WorkbookBudget(const ReadLimits& limits)
    : limits(limits), _timed(limits.time.count() > 0),
      _deadline(std::chrono::steady_clock::now() + limits.time) {}

void WorkbookBudget::failStopped() {
  throw DecodeError(SpreadsheetError::Kind::stopped, "the reading was stopped");
}

void WorkbookBudget::checkTime() const {
  if (std::chrono::steady_clock::now() > _deadline) {
    throw DecodeError(SpreadsheetError::Kind::overLimit, "the reading took longer than its limit of " +
                                                            std::to_string(limits.time.count()) + " ms");
  }
}

std::size_t TableBuilder::started(TableSink& sink, const std::string& name, WorkbookBudget& budget) {
  if (++budget.tables > budget.limits.sheets) {
    throw DecodeError(SpreadsheetError::Kind::overLimit,
                      "the workbook has more than " + std::to_string(budget.limits.sheets) + " sheets");
  }
  return sink.startTable(name);
}

void TableBuilder::finish() {
  if (_maxRows > 0 && _maxCols > 0 && _maxRows * _maxCols > _budget.limits.cells) {
    throw DecodeError(SpreadsheetError::Kind::overLimit, "table of " + std::to_string(_maxRows) + " rows and " +
                      std::to_string(_maxCols) + " columns exceeds the limit of " +
                      std::to_string(_budget.limits.cells) + " cells");
  }
  _sink.endTable(_id, _maxRows, _maxCols);
}

}  // namespace duvo::detail
