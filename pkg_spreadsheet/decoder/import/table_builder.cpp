/*
 * Enforces the limits that a workbook's tables share and brackets each table's life at the sink. A
 * table is counted before the sink starts it, and its filled rectangle is checked before the sink
 * may end it; passing a limit throws, so the sink is not told of that step. The budget outlives
 * the single table, so its counts and its deadline run across the whole reading.
 */
#include "pkg_spreadsheet/decoder/import/table_sink.h"

#include <algorithm>

namespace duvo::detail {

void TableBuilder::fail(const std::string& where, const std::string& what) {
  throw DecodeError(SpreadsheetError::Kind::overLimit, where + ": " + what);
}

void TableBuilder::failText(const std::string& where) const {
  // A bound of whole mebibytes is named as such: 268435456 reads "256 MiB", while 1500000 reads
  // "1500000 bytes".
  const std::int64_t bound = _budget.limits.textBytes;
  fail(where, "the cells hold more than " +
                  (bound % (1 << 20) == 0 ? std::to_string(bound >> 20) + " MiB" : std::to_string(bound) + " bytes") +
                  " of text");
}

// A time limit of zero or less switches the clock off; the deadline is still computed but not
// consulted.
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

void TableBuilder::countTables(WorkbookBudget& budget, std::size_t count) {
  budget.tables += static_cast<std::int64_t>(count);
  if (budget.tables > budget.limits.sheets) {
    throw DecodeError(SpreadsheetError::Kind::overLimit,
                      "the workbook has more than " + std::to_string(budget.limits.sheets) + " sheets");
  }
}

std::size_t TableBuilder::started(TableSink& sink, const std::string& name, WorkbookBudget& budget) {
  countTables(budget, 1);
  return sink.startTable(name);
}

std::size_t TableBuilder::passed(TableSink& sink, std::size_t count,
                                 const std::function<const std::string&(std::size_t)>& nameAt,
                                 WorkbookBudget& budget) {
  // The sink's answer is capped at `count`, so a larger one cannot skip tables that do not exist
  // or inflate the sheet count.
  const std::size_t n = count == 0 ? 0 : std::min(count, sink.passTables(count, nameAt));
  countTables(budget, n);
  return n;
}

void TableBuilder::finish() {
  // The rectangle can be too large though few cells were counted: one value in row 1,000,000 and
  // another in column 1,000 span 1,000,000,000 cells.
  if (_maxRows > 0 && _maxCols > 0 && _maxRows * _maxCols > _budget.limits.cells) {
    throw DecodeError(SpreadsheetError::Kind::overLimit, "table of " + std::to_string(_maxRows) + " rows and " +
                      std::to_string(_maxCols) + " columns exceeds the limit of " +
                      std::to_string(_budget.limits.cells) + " cells");
  }
  _sink.endTable(_id, _maxRows, _maxCols);
}

}  // namespace duvo::detail
